// Le parcours de donnee/commandes.txt, ligne à ligne, sans rien écrire.
#pragma once

#include "commandes/options.h"
#include "store/fichiers/ligne_commande.h"

#include <cstddef>

// Toute ligne qu'une session écrit tient, saut de ligne compris, dans
// LONGUEUR_MAX_LIGNE_COMMANDE (qui suit la capacité des tables) ; une ligne
// de cette longueur ou plus, saut de ligne non compris, n'a pas été écrite
// par une session. 8 Kio au moins, comme avant l'enregistrement des prix.
constexpr std::size_t TAILLE_LIGNE_COMMANDE =
    LONGUEUR_MAX_LIGNE_COMMANDE + 1 > 8192 ? LONGUEUR_MAX_LIGNE_COMMANDE + 1 : 8192;

enum StatutCommandes {
    COMMANDES_LISTEES = 0,
    COMMANDES_ILLISIBLES = 1, // donnee/commandes.txt absent ou illisible
    COMMANDES_USAGE = 2,
    COMMANDES_SCHEMA_ANCIEN = 5, // la base est à migrer (magasin-base migrer)
};

// Montre les commandes que le filtre retient, puis le bilan ; chaque ligne
// illisible est signalée avec son numéro et sautée.
StatutCommandes listerCommandes(const Filtre& filtre);
