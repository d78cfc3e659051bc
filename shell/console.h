// Saisies du dialogue sur l'entrée standard, à travers un seul tampon
// partagé par tous les dialogues : ce qui reste sur une ligne est pris par la
// lecture suivante, quel que soit le dialogue qui la fait.
#pragma once

#include "shell/flux.h"

#include <cstddef>
#include <cstdint>

Lecture saisirEntier(std::int32_t& valeur);
Lecture saisirDecimal(float& valeur);
Lecture saisirMot(char* mot, std::size_t capacite, std::size_t& longueur);
Lecture saisirLigne(char* ligne, std::size_t capacite, std::size_t& longueur);
void ignorerReste();

// Vrai dès qu'une lecture n'a plus trouvé aucun caractère : la session doit
// alors s'interrompre sans rien enregistrer.
bool saisieTerminee();

// Une saisie contrôlée : invite, valeur, condition, message d'erreur. Écrite
// avec ses noms ({.invite = …, .erreur = …, .viderApres = true}) ; ce qui
// n'est pas nommé garde la règle ordinaire : l'invite une seule fois, rien
// d'ignoré après une valeur acceptée, le reste de la ligne ignoré avant l'erreur.
struct RegleSaisie {
    const char* invite = nullptr;   // imprimée avant la première lecture (nullptr : rien)
    const char* erreur = nullptr;   // imprimé à chaque refus
    bool reinviter = false;         // réimprimer l'invite après chaque message d'erreur
    bool viderApres = false;        // ignorer le reste de la ligne après une valeur acceptée
    bool erreurAvantVidage = false; // imprimer l'erreur avant d'ignorer le reste de la ligne
};

// Répète la lecture jusqu'à une valeur qui remplit la condition (nullptr :
// toute valeur lue). Faux quand l'entrée s'est terminée avant.
bool saisirEntierControle(const RegleSaisie& regle, bool (*condition)(std::int32_t),
                          std::int32_t& valeur);
bool saisirDecimalControle(const RegleSaisie& regle, bool (*condition)(float), float& valeur);

// Conditions usuelles.
bool estPositif(std::int32_t valeur);
bool estPositifDecimal(float valeur);
bool estZeroOuUn(std::int32_t valeur);
