// Fichiers de données donnee/articles.txt et donnee/client.txt.
#pragma once

#include "store/tables.h"

#include <cstdint>

// Nombre de lignes chargées (0 à capacite), ou -1 si le fichier ne s'ouvre pas.
std::int32_t chargementArticles(TableArticles& articles, std::int32_t capacite);
std::int32_t charger_clients(TableClients& clients, std::int32_t capacite);

// Réécrivent le fichier en entier ; faux en cas d'échec, déjà signalé sur
// l'erreur standard (l'ancien fichier reste alors intact).
bool sauvegardArticles(TableArticles& articles, std::int32_t nbArticles);
bool sauvegarde_clients(TableClients& clients, std::int32_t nbClients);

// Vrai si la valeur est positive et le reste une fois écrite dans un fichier
// de données, à deux décimales : 0.004 s'y écrirait 0.00.
bool positifUneFoisEcrit(float valeur);
