// Le parcours de donnee/commandes.txt, ligne à ligne, sans rien écrire.
#pragma once

#include "commandes/options.h"
#include "store/fichiers/ligne_commande.h"

#include <cstddef>

enum StatutCommandes {
    COMMANDES_LISTEES = 0,
    COMMANDES_ILLISIBLES = 1, // donnee/commandes.txt absent ou illisible
    COMMANDES_USAGE = 2,
};

// Montre les commandes que le filtre retient, puis le bilan ; chaque ligne
// illisible est signalée avec son numéro et sautée.
StatutCommandes listerCommandes(const Filtre& filtre);
