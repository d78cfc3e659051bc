// donnee/etats_commandes.txt sur disque : chaque changement d'état y est
// ajouté à la fin, sous le verrou de donnee/, et mis sur disque ; le fichier
// n'est jamais réécrit. Le premier changement le crée, avec le mode, le
// propriétaire et le groupe de donnee/commandes.txt, dont il est la suite.
#pragma once

#include "shell/texte/chemins.h"
#include "shell/texte/liens.h"

#include <cstddef>
#include <sys/types.h>

// Ce qu'un ajout laisse pour être défait.
struct AjoutEtat {
    char chemin[TAILLE_CHEMIN]; // le vrai fichier : un lien symbolique est suivi
    off_t tailleAvant;
    bool cree; // le fichier n'existait pas avant cet ajout
};

// Ajoute la ligne (saut de ligne compris) et la met sur disque ; une
// dernière ligne sans fin reçoit d'abord son saut de ligne. Faux avec
// « erreur » : le fichier reprend alors sa taille, ou disparaît s'il vient
// d'être créé (sinon « erreurRetrait » dit pourquoi). « modele » : l'état de
// donnee/commandes.txt, pour un fichier créé.
bool ajouterEtat(const char* ligne, std::size_t longueur, const struct stat& modele,
                 AjoutEtat& ajout, int& erreur, int& erreurRetrait);

// Défait l'ajout : le fichier reprend sa taille d'avant et est mis sur
// disque, ou il est enlevé s'il vient d'être créé.
bool retirerEtat(const AjoutEtat& ajout, int& erreur);
