// Les commandes à préparer : à la sortie d'un client, son panier est ajouté
// à donnee/commandes.txt, si le magasin a créé ce fichier (sans lui, rien
// n'est enregistré ni créé). Une ligne par commande, au format de
// store/fichiers/ligne_commande.h.
#pragma once

#include "shell/texte/chemins.h"
#include "store/fichiers/ligne_commande.h"
#include "store/tables/tables.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Toute ligne de commande, saut de ligne et zéro final compris.
constexpr std::size_t TAILLE_COMMANDE = LONGUEUR_MAX_LIGNE_COMMANDE + 1;

// Hors de la pile : un grand panier fait une ligne de plusieurs Mio.
struct LigneCommande {
    char octets[TAILLE_COMMANDE];
};

// La ligne de la commande, avec le montant vraiment déduit ; faux si elle ne
// tient pas (EOVERFLOW).
bool formaterCommande(const Commande& commande, float deduit, char (&ligne)[TAILLE_COMMANDE],
                      std::size_t& longueur);

// Ajoute la ligne à la fin de donnee/commandes.txt et la met sur disque ; un
// dernier octet qui n'est pas un saut de ligne en reçoit un d'abord. En cas
// d'échec le fichier reprend sa taille (sinon « erreurRetrait » dit pourquoi).
// « tailleAvant » reçoit la taille d'avant, pour retirerCommande. Faux avec
// « erreur » : ENOENT si le fichier n'existe pas, EINVAL si ce n'est pas un
// fichier ordinaire. Le fsync réussi est le moment où la commande compte.
bool ajouterCommande(const char* ligne, std::size_t longueur, off_t& tailleAvant, int& erreur,
                     int& erreurRetrait);

// Faux si donnee/commandes.txt n'existe pas : le magasin n'enregistre pas
// les commandes.
bool commandesDemandees();

// Ramène donnee/commandes.txt à « tailleAvant » et le met sur disque.
bool retirerCommande(off_t tailleAvant, int& erreur);

// La taille de donnee/commandes.txt ; faux avec « erreur » (ENOENT s'il
// n'existe pas).
bool tailleCommandes(off_t& taille, int& erreur);

// Vrai dans « presente » si donnee/commandes.txt finit par ces octets : une
// commande déjà ajoutée. Faux avec « erreur » s'il ne se lit pas.
bool commandeEnFin(const char* ligne, std::size_t longueur, bool& presente, int& erreur);
