// La ligne de commande de magasin-commandes : une sous-commande (liste par
// défaut), puis ses options ou ses numéros de commande.
#pragma once

#include "store/fichiers/ligne_commande.h"
#include "store/tables/etat_commande.h"

#include <cstdint>

// Les commandes à montrer : toutes, ou celles que chaque filtre donné retient.
struct Filtre {
    bool parClient;
    std::int32_t client;
    bool parJour;
    Jour depuis; // jour écrit dans la ligne enregistrée
    bool parJourFin;
    Jour jusquAu;
    bool parEtat;
    EtatCommande etat;
    bool parNumero;
    std::int64_t numero;
};

enum class Action { Liste, Preparer, Prete, Retiree, Annuler, Bilan };

struct Appel {
    Action action;
    Filtre filtre;  // liste, preparer
    bool jourDonne; // bilan : --jour, sinon aujourd'hui
    Jour jour;      //
    char** numeros; // prete, retiree, annuler : les numéros, déjà vérifiés
    int nbNumeros;  //
};

enum class Demande { Executer, Aide, Version, Usage };

// Lit les arguments de gauche à droite, à la manière GNU
// (shell/texte/lecture_options.h) : d'abord la sous-commande, si le premier
// argument en nomme une, puis ses options ; --help et --version l'emportent
// sur ce qui suit. Usage : une erreur déjà signalée sur l'erreur standard.
Demande lireOptions(int argc, char** argv, Appel& appel);

// Vrai si la commande, dans l'état « etat », passe le filtre.
bool estRetenue(const CommandeEnregistree& commande, EtatCommande etat, const Filtre& filtre);

void afficherAide();
void afficherVersion();
