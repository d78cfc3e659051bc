// Analyse des nombres sur une plage d'octets, sans état : la console et les
// chargeurs de fichiers partagent ainsi exactement les mêmes règles.
#pragma once

#include <cstddef>
#include <cstdint>

// Blancs du C : espace, \t, \n, \v, \f, \r.
bool estBlanc(char c);

// Longueur du nombre entier (signe facultatif, chiffres) en tête de
// [debut, fin), valeur dans « valeur ». 0 si aucun nombre ne se forme ou si
// la valeur sort des entiers signés 32 bits ; « valeur » n'est alors pas touchée.
std::size_t analyserEntier(const char* debut, const char* fin, std::int32_t& valeur);

// Même contrat pour un décimal : signe facultatif, chiffres avec point et
// partie décimale facultatifs (un chiffre au moins), exposant facultatif.
// La valeur est le float le plus proche ; un nombre dont ce float serait
// infini est refusé (0), un nombre minuscule devient 0 avec son signe.
std::size_t analyserDecimal(const char* debut, const char* fin, float& valeur);
