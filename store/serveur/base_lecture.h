// Le chargement des tables d'une session quand les données sont sur le
// serveur (voir store/serveur/base_tables.h pour la sauvegarde).
#pragma once

#include "store/serveur/base.h"

#include "shell/texte/sortie.h"
#include "store/tables/tables.h"

#include <cstdint>

// Les deux tables, dans cet ordre, en lecture seule, au plus TAILLE_MAX
// lignes chacune ; ferme ensuite la connexion du démarrage. Faux après le
// message si le serveur ne les a pas données.
bool chargerDepuisBase(SourceDonnees& source, TableArticles& articles, std::int32_t& nbArticles,
                       TableClients& clients, std::int32_t& nbClients);

// Même lecture, dans la transaction que l'appelant a ouverte ; faux avec le
// texte du serveur dans « raison ».
bool lireTablesBase(pg_conn* connexion, TableArticles& articles, std::int32_t& nbArticles,
                    TableClients& clients, std::int32_t& nbClients, char (&raison)[TAILLE_RAISON]);
