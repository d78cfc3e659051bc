/*
 * Builds an order from the basket and the catalogue, and formats its date. Prices are copied into
 * the order, so later catalogue changes do not reach it. numero and credit are not written here.
 */
#include "store/tables/commande.h"

#include "store/tables/valeurs_ligne.h"

#include <cmath>

// nbLignes must not exceed TAILLE_MAX; a negative count becomes 0.
void construireCommande(Commande& commande, std::int32_t numClient, float total,
                        const Panier& panier, std::int32_t nbLignes, const TableArticles& articles,
                        std::int32_t nbArticles, std::time_t quand) {
    commande.numClient = numClient;
    commande.nbLignes = nbLignes < 0 ? 0 : nbLignes;
    commande.quand = quand;
    double somme = 0.0;
    for (std::int32_t i = 0; i < commande.nbLignes; ++i) {
        commande.ref[i] = panier.ref[i];
        commande.qte[i] = panier.qte[i];
        ValeursLigne v = valeursLigneRef(articles, nbArticles, panier.ref[i], panier.qte[i]);
        commande.prixUnitaire[i] = v.prixUnitaire;
        // Summed in double as a fallback for a float total that overflowed.
        somme += static_cast<double>(v.prix);
    }
    // Cent lignes de prix fini ne débordent jamais en double.
    commande.total = std::isfinite(total) ? static_cast<double>(total) : somme;
}

bool texteDateCommande(std::time_t quand, char (&texte)[TAILLE_DATE_COMMANDE]) {
    std::tm local;
    // strftime reads local only once localtime_r has filled it.
    return ::localtime_r(&quand, &local) != nullptr &&
           std::strftime(texte, sizeof texte, "%Y-%m-%dT%H:%M:%S%z", &local) != 0;
}
