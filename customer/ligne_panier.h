// Une ligne du panier : ses valeurs (store/tables/valeurs_ligne.h), recalculées
// depuis le catalogue à chaque besoin, et la saisie de sa quantité.
#pragma once

#include "store/tables/tables.h"
#include "store/tables/valeurs_ligne.h"

#include <cstdint>

// Quantité admise pour cet article : au moins un exemplaire, et poids, volume
// et prix de la ligne finis. Avec « cagnotte », la cagnotte créditée de la
// ligne doit rester finie elle aussi.
bool estQuantiteAdmise(const TableArticles& articles, std::int32_t indexArticle, std::int32_t qte,
                       const float* cagnotte);

// Invite « Entrez la quantité : », puis une quantité admise ; le reste de la
// ligne est ignoré. Faux si l'entrée s'est terminée avant.
bool saisirQuantite(const TableArticles& articles, std::int32_t indexArticle, const float* cagnotte,
                    std::int32_t& qte);

// Poids, volume et prix du panier entier : la somme en float des lignes,
// dans l'ordre du panier (le récapitulatif et la commande enregistrée
// montrent ainsi le même total).
struct TotauxPanier {
    float poids;
    float volume;
    float prix;
};
TotauxPanier totauxPanier(const Panier& panier, std::int32_t nbLignes,
                          const TableArticles& articles, std::int32_t nbArticles);

// Les six lignes de bilan sous un récapitulatif : prix à payer, cagnotte,
// volume utilisé et restant, charge et charge restante (restes en float).
void afficherTotaux(const TotauxPanier& totaux, float cagnotte, float volumeDisponible,
                    float chargeMax);

// « Contenu du panier : » suivi des références des lignes, dans l'ordre.
void afficherContenuPanier(const Panier& panier, std::int32_t nbLignes);
