// Les commandes à préparer : à la sortie d'un client, son panier est ajouté
// à donnee/commandes.txt, si le magasin a créé ce fichier (sans lui, rien
// n'est enregistré ni créé). Une ligne par commande :
//   date \t client \t total \t déduit ( \t réf:qté )… \n
// la date en heure locale (2026-12-24T09:15:02+0100), total et déduit en
// euros avec deux décimales.
#pragma once

#include "store/tables.h"

#include <cstdint>

// À appeler sous le verrou de donnee/. Un panier vide n'est pas une commande.
// Faux si la commande n'a pas pu être enregistrée (message déjà écrit sur
// l'erreur standard).
bool enregistrerCommande(const Panier& panier, std::int32_t nbLignes, const TableArticles& articles,
                         std::int32_t nbArticles, std::int32_t numClient, float deduit);
