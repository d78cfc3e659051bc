// Accueil du client : identification, puis limites du trajet.
#pragma once

#include "shell/texte/statut.h"
#include "store/tables/tables.h"

#include <cstdint>

// Remplit numClient, budget (seulement s'il en demande un), volumeDisponible
// et chargeMax ; « admis » dit si la session peut commencer. Rend
// SORTIE_NORMALE quand le client est admis ou qu'il est parti en tapant 0 à
// l'identification (« Au revoir ! » imprimé, admis faux), SORTIE_CLIENT_SUSPENDU
// (message imprimé) pour un client dont l'état vaut exactement 1 ou quand la
// table des clients est vide, SORTIE_SAISIE_INTERROMPUE si l'entrée s'est
// terminée.
StatutSortie configurer_session_client(const TableClients& clients, std::int32_t nbClients,
                                       SessionClient& session, bool& admis);
