// Le parcours d'un fichier de lignes (donnee/commandes.txt,
// donnee/etats_commandes.txt), ligne à ligne, avec leur numéro : le même pour
// magasin-commandes et pour le changement d'état sous le verrou, qui voient
// ainsi les mêmes lignes entières.
#pragma once

#include <cstddef>

enum class SorteLigne {
    Entiere,         // la ligne, sans son saut de ligne
    TropLongue,      // aussi longue que le tampon ou plus : jamais coupée en deux
    SansSautDeLigne, // la dernière, peut-être coupée : jamais prise pour entière
};

// Appelle « traiter » pour chaque ligne du fichier ouvert « fd » (qui est
// fermé ensuite), jusqu'à ce qu'il rende faux ; « numero » compte depuis 1.
// Faux avec « erreur » si la lecture échoue.
bool parcourirLignes(int fd, char* ligne, std::size_t capacite,
                     bool (*traiter)(SorteLigne sorte, const char* ligne, std::size_t longueur,
                                     long long numero, void* contexte),
                     void* contexte, int& erreur);
