// Un texte bâti morceau par morceau dans un tampon de taille fixe.
#pragma once

#include <cstddef>

// Ajoute à « texte » (déjà « longueur » octets, « capacite » en tout) le
// morceau formaté comme par printf, suivi d'un zéro. Faux s'il n'y tient pas
// en entier : rien n'est alors compté, un texte tronqué n'est jamais écrit.
bool ajouterTexte(char* texte, std::size_t capacite, std::size_t& longueur, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
