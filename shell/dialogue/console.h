// Saisies du dialogue sur l'entrée standard, à travers un seul tampon
// partagé par tous les dialogues : ce qui reste sur une ligne est pris par la
// lecture suivante, quel que soit le dialogue qui la fait.
#pragma once

#include "shell/texte/flux.h"

#include <cstddef>
#include <cstdint>

Lecture saisirEntier(std::int32_t& valeur);
Lecture saisirDecimal(float& valeur);
Lecture saisirLigne(char* ligne, std::size_t capacite, std::size_t& longueur);

// Ce que prend la saisie d'un secret : un mot (le reste de la ligne reste à
// lire, pour la question suivante) ou la ligne entière, blancs compris.
enum class FormeSecret { Mot, Ligne };

// La seule lecture d'un mot de passe : sans écho sur un terminal (voir
// terminal.h), le terminal rendu aussitôt lu, puis chaque octet tapé effacé
// du tampon de l'entrée, là où il a été lu comme de ses restes. Le secret
// n'existe plus qu'en « secret » (mêmes règles que saisirLigne) : à
// l'appelant de l'effacer (explicit_bzero) après usage.
Lecture saisirSecret(FormeSecret forme, char* secret, std::size_t capacite, std::size_t& longueur);
void ignorerReste();

// Vrai dès qu'une lecture n'a plus trouvé aucun caractère : la session doit
// alors s'interrompre sans rien enregistrer.
bool saisieTerminee();

// Sur l'erreur standard : « \nFin de l'entrée : session interrompue, » puis
// « suite » (ce qui a été enregistré ou non) et un saut de ligne.
void annoncerFinEntree(const char* suite);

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
