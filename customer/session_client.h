// Session du client : identification, limites du trajet, panier, cagnotte.
#pragma once

#include "shell/texte/statut.h"
#include "store/serveur/base.h"

// Charge les tables, accueille le client, tient le menu jusqu'à « Quitter »,
// puis propose de dépenser la cagnotte et réécrit le fichier des clients.
// SORTIE_CLIENT_SUSPENDU et SORTIE_SAISIE_INTERROMPUE : rien n'est écrit ;
// SORTIE_SAUVEGARDE_ECHOUEE : le fichier des clients n'a pas pu être réécrit ;
// SORTIE_BASE_INDISPONIBLE : la base n'a pas donné ses tables.
StatutSortie global_client(SourceDonnees& source);
