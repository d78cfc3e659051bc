// Analyse des nombres sur une plage d'octets, sans état : la console et les
// chargeurs de fichiers partagent ainsi exactement les mêmes règles.
#pragma once

#include <cstddef>
#include <cstdint>

// Blancs du C : espace, \t, \n, \v, \f, \r.
bool estBlanc(char c);

// Chiffres décimaux, de 0 à 9 seulement (quelle que soit la locale).
bool estChiffre(char c);

// Longueur du nombre entier (signe facultatif, chiffres) en tête de
// [debut, fin), valeur dans « valeur ». 0 si aucun nombre ne se forme, si la
// valeur sort des entiers signés 32 bits ou si les chiffres continuent par un
// point ou une virgule suivi d'un chiffre (2.5 n'est pas un entier ; « 2. »
// se lit 2) ; « valeur » n'est alors pas touchée.
std::size_t analyserEntier(const char* debut, const char* fin, std::int32_t& valeur);

// Même contrat pour un décimal : signe facultatif, chiffres avec point et
// partie décimale facultatifs (un chiffre au moins), exposant facultatif. Une
// virgule suivie d'un chiffre sépare comme le point (2,99) ; sinon elle
// termine le nombre. Un nombre suivi d'un point ou d'une virgule puis d'un
// chiffre (1.234,56) est refusé. La valeur est le float le plus proche ; un
// nombre dont ce float serait infini est refusé (0), un nombre minuscule
// devient 0 avec son signe.
std::size_t analyserDecimal(const char* debut, const char* fin, float& valeur);
