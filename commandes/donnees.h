// Ce que lit le comptoir, d'une demeure ou de l'autre : donnee/commandes.txt
// et donnee/etats_commandes.txt, ou les mêmes lignes rendues par la base
// (parcourirCommandesBase, parcourirEtatsBase) dans une transaction en
// lecture seule, un seul instantané pour tous les passages. Les commandes
// arrivent numérotées (une ligne d'avant la numérotation par son rang) et
// avec leur état, rejoué de leurs changements.
#pragma once

#include "commandes/liste.h"
#include "store/fichiers/ligne_commande.h"
#include "store/serveur/base.h"
#include "store/tables/suivi_etats.h"
#include "store/tables/tables.h"

#include <cstdint>

struct Donnees {
    SourceDonnees source;
    bool enBase;
    char serveur[512];     // « hôte H, port P, base B » sur la base
    char commandesOu[600]; // « donnee/commandes.txt » ou « la base (…) »
    char catalogueOu[600]; // « donnee/articles.txt » ou « base B »
    TableArticles articles;
    std::int32_t nbArticles;
    TableClients clients;
    TableSuivis suivis;
    // Un second passage ne redit rien et s'arrête où le premier s'est
    // arrêté : une commande ajoutée entre-temps par une caisse n'y est pas.
    bool second;
    long long fin; // la dernière ligne entière du premier passage
    CommandeEnregistree commande;
    char ligne[TAILLE_LIGNE_COMMANDE];
};

// Réserve les données et les ouvre ; avec « catalogue », le catalogue
// d'aujourd'hui est lu aussi. Rend nullptr après le message si rien n'a pu
// être ouvert (fichier des commandes absent ou illisible, base injoignable ou
// à migrer, mémoire) ; « echec » reçoit alors le statut à rendre.
Donnees* ouvrirLecture(bool catalogue, StatutCommandes& echec);

// Le statut d'une ouverture de « source » manquée : schéma à migrer, ou
// données illisibles.
StatutCommandes statutSansDonnees(const SourceDonnees& source);

// Les commandes que cette caisse garde faute de serveur (donnee/.attente-…),
// comme des commandes enregistrées sans numéro encore, leur déduction
// demandée : provisoires. Rien n'est changé.
void parcourirGardees(void (*traiter)(const CommandeEnregistree& commande, void* contexte),
                      void* contexte);
void fermerLecture(Donnees* d);

// Lit tous les changements d'état dans d.suivis, en signalant ceux qui sont
// ignorés ; faux après le message si la lecture échoue.
bool lireEtats(Donnees& d);

// Ce que « traiter » reçoit de chaque commande lisible, dans l'ordre : la
// commande, son état, son suivi (nullptr : jamais changée d'état ou
// antérieure à la numérotation).
using TraiterCommande = void (*)(const CommandeEnregistree& commande, EtatCommande etat,
                                 const SuiviEtat* suivi, void* contexte);

// Un passage sur toutes les commandes ; chaque ligne illisible est signalée
// avec son numéro et sautée. Faux après le message si la lecture échoue.
// Un second passage (d.second) prend les mêmes commandes, sans rien redire.
bool parcourirCommandes(Donnees& d, TraiterCommande traiter, void* contexte);

// Après le dernier passage : les changements d'état d'une commande
// qu'aucune ligne ne porte, signalés dans l'ordre où ils ont été lus.
void signalerEtatsSansCommande(Donnees& d);
