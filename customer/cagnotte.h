// Cagnotte de fidélité du client : crédit d'une ligne ajoutée, reprise d'une
// ligne retirée, dépense à la sortie.
#pragma once

#include "store/tables/tables.h"

#include <cstdint>

// Part du prix d'une ligne créditée à la cagnotte.
constexpr double TAUX_CAGNOTTE = 0.1;

// Cagnotte après le crédit d'une ligne de ce prix, calculée en double et
// rangée en float ; peut être infinie, l'appelant refuse alors la ligne.
float cagnotteCreditee(float cagnotte, float prixLigne);

// Cagnotte après la reprise du crédit d'une ligne de ce prix ; un résultat
// qui serait infini devient le plus grand float fini de même signe.
float cagnotteReprise(float cagnotte, float prixLigne);

// Retire « montant » de la cagnotte du client si elle suffit et s'il ne
// dépasse pas le total du panier ; imprime le refus sinon. Un montant négatif
// ou NaN (montant illisible) est refusé avant tout. Le montant, la cagnotte
// et le total (compté 0 s'il est négatif) se comparent tels qu'ils
// s'impriment, en centimes ; un montant égal à la cagnotte affichée la met
// exactement à 0. Vrai si la déduction a eu lieu.
bool deduire_cagnotte(std::int32_t numClient, TableClients& clients, std::int32_t nbClients,
                      float montant, float totalPanier);
