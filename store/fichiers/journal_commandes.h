// Les commandes à préparer : à la sortie d'un client, son panier est ajouté
// à donnee/commandes.txt, si le magasin a créé ce fichier (sans lui, rien
// n'est enregistré ni créé). Une ligne par commande, au format de
// store/fichiers/ligne_commande.h, qui commence par son numéro.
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

// La ligne de la commande numéro « numero », avec les centimes vraiment
// déduits ; faux si elle ne tient pas (EOVERFLOW).
bool formaterCommande(const Commande& commande, std::int64_t numero, long double deduit,
                      char (&ligne)[TAILLE_COMMANDE], std::size_t& longueur);

// Le numéro de la commande qui suivra les « taille » octets du fichier
// ouvert « fd », lu depuis sa fin : 1 + celui de la dernière ligne
// numérotée, plus un par ligne qui la suit ; sans ligne numérotée (des
// lignes d'avant la numérotation, numérotées par leur rang), 1 + le nombre
// de lignes. Le fichier n'est parcouru que jusqu'à sa dernière ligne
// numérotée. Faux avec « erreur » (EOVERFLOW, ou celle de la lecture).
bool numeroSuivant(int fd, off_t taille, std::int64_t& numero, int& erreur);

// Ajoute la commande, numérotée sous le verrou par numeroSuivant (rendu dans
// « numero »), à la fin de donnee/commandes.txt, dans « ligne », et la met
// sur disque ; un dernier octet qui n'est pas un saut de ligne en reçoit un
// d'abord. En cas d'échec le fichier reprend sa taille (sinon
// « erreurRetrait » dit pourquoi). « tailleAvant » reçoit la taille d'avant,
// pour retirerCommande. Faux avec « erreur » : ENOENT si le fichier n'existe
// pas, EINVAL si ce n'est pas un fichier ordinaire, EOVERFLOW si la ligne ne
// tient pas. Le fsync réussi est le moment où la commande compte.
bool ajouterCommande(const Commande& commande, long double deduit, LigneCommande& ligne,
                     std::int64_t& numero, off_t& tailleAvant, int& erreur, int& erreurRetrait);

// Les deux temps d'ajouterCommande, pour écrire la ligne d'avance entre eux
// (store/attente.h) : numérotée et formée dans « ligne » (« longueur »
// octets), avec la taille du fichier d'avant (« taille ») ; puis ces octets
// ajoutés, mis sur disque, ou rien. Mêmes erreurs.
bool preparerCommande(const Commande& commande, long double deduit, LigneCommande& ligne,
                      std::size_t& longueur, std::int64_t& numero, off_t& taille, int& erreur);
bool ajouterLigneCommande(const char* ligne, std::size_t longueur, off_t& tailleAvant, int& erreur,
                          int& erreurRetrait);

// Faux si donnee/commandes.txt n'existe pas : le magasin n'enregistre pas
// les commandes.
bool commandesDemandees();

// Ramène donnee/commandes.txt à « tailleAvant » et le met sur disque.
bool retirerCommande(off_t tailleAvant, int& erreur);

// La taille de donnee/commandes.txt (ou de « chemin », un autre fichier où
// l'on ne fait qu'ajouter) ; faux avec « erreur » (ENOENT s'il n'existe pas).
bool tailleCommandes(off_t& taille, int& erreur, const char* chemin = CHEMIN_COMMANDES);

// Vrai dans « presente » si le fichier finit par ces octets : une ligne déjà
// ajoutée. Faux avec « erreur » s'il ne se lit pas.
bool commandeEnFin(const char* ligne, std::size_t longueur, bool& presente, int& erreur,
                   const char* chemin = CHEMIN_COMMANDES);
