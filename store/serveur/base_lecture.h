// Le chargement des tables d'une session quand les données sont sur le
// serveur (store/sauvegarde_base.h pour la sauvegarde).
#pragma once

#include "store/serveur/base.h"

#include "shell/texte/sortie.h"
#include "store/tables/tables.h"

#include <cstdint>

// Envoie, sur la connexion de « source », la vérification du schéma et la
// lecture des deux tables dans une seule transaction en lecture seule, en une
// seule attente du serveur ; les tables lues attendent dans
// source.tablesLues. Faux après le message si le schéma manque ou n'est pas
// le bon, ou si le serveur ne répond pas.
bool envoyerChargement(SourceDonnees& source);

// Les deux tables, dans cet ordre, au plus TAILLE_MAX lignes chacune : celles
// lues à l'ouverture, sinon lues maintenant. La connexion reste ouverte pour
// la sauvegarde. Faux après le message si le serveur ne les a pas données.
bool chargerDepuisBase(SourceDonnees& source, TableArticles& articles, std::int32_t& nbArticles,
                       TableClients& clients, std::int32_t& nbClients);

// Même lecture, dans la transaction que l'appelant a ouverte ; faux avec le
// texte du serveur dans « raison ».
bool lireTablesBase(pg_conn* connexion, TableArticles& articles, std::int32_t& nbArticles,
                    TableClients& clients, std::int32_t& nbClients, char (&raison)[TAILLE_RAISON]);
