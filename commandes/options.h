// La ligne de commande de magasin-commandes.
#pragma once

#include "store/fichiers/ligne_commande.h"

#include <cstdint>

// Les commandes à montrer : toutes, ou celles d'un client, d'un jour et
// après, ou les deux à la fois.
struct Filtre {
    bool parClient;
    std::int32_t client;
    bool parJour;
    Jour depuis; // jour écrit dans la ligne enregistrée
};

enum class Demande { Lister, Aide, Version, Usage };

// Lit les arguments de gauche à droite, à la manière GNU
// (shell/texte/lecture_options.h) ; --help et --version l'emportent sur ce qui suit. Usage : une
// erreur déjà signalée sur l'erreur standard.
Demande lireOptions(int argc, char** argv, Filtre& filtre);

bool estRetenue(const CommandeEnregistree& commande, const Filtre& filtre);

void afficherAide();
void afficherVersion();
