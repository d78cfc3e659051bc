// Récapitulatif du panier entier : lignes, totaux, capacité restante.
#pragma once

#include "store/tables/tables.h"

#include <cstdint>

// Read-only view: cart, catalogue and clients are const, and the limits are those of the whole
// trip, not of one line.
void affiche_recap_panier(const Panier& panier, std::int32_t nbLignes,
                          const TableArticles& articles, std::int32_t nbArticles,
                          const TableClients& clients, std::int32_t nbClients,
                          std::int32_t numClient, float volumeDisponible, float chargeMax);
