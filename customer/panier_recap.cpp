/*
 * Prints the whole cart, line by line and then as totals, without changing anything. Weights,
 * volumes and prices are recomputed from the catalogue on each call, because the cart holds only
 * references and quantities.
 */
#include "customer/panier_recap.h"

#include "customer/ligne_panier.h"
#include "shell/texte/deux_decimales.h"
#include "shell/texte/sortie.h"

void affiche_recap_panier(const Panier& panier, std::int32_t nbLignes,
                          const TableArticles& articles, std::int32_t nbArticles,
                          const TableClients& clients, std::int32_t nbClients,
                          std::int32_t numClient, float volumeDisponible, float chargeMax) {
    afficherContenuPanier(panier, nbLignes);
    ecrire("Récap :\n");
    ecrire("Réf   Qté   Poids   Vol     PrixU   PoidsTot   VolTot   PrixTot\n");
    for (std::int32_t i = 0; i < nbLignes; ++i) {
        ValeursLigne v = valeursLigneRef(articles, nbArticles, panier.ref[i], panier.qte[i]);
        ecriref("%d\t %d\t %.2f\t %.2f\t %.2f\t %.2f\t %.2f\t %.2f\n", panier.ref[i], panier.qte[i],
                deuxDecimales(v.poidsUnitaire), deuxDecimales(v.volumeUnitaire),
                deuxDecimales(v.prixUnitaire), deuxDecimales(v.poids), deuxDecimales(v.volume),
                deuxDecimales(v.prix));
    }
    // Sums the lines separately from the loop above, using the unrounded values rather than the
    // two-decimal figures just printed.
    TotauxPanier totaux = totauxPanier(panier, nbLignes, articles, nbArticles);
    // Client absent de la table (impossible après l'accueil) : cagnotte nulle.
    std::int32_t indexClient = trouver_index_client(numClient, clients.numClient, nbClients);
    // The balance shown already includes the credits of the lines in the cart, which are made when
    // a line is added.
    float cagnotte = indexClient >= 0 ? clients.cagnotte[indexClient] : 0.0f;
    afficherTotaux(totaux, cagnotte, volumeDisponible, chargeMax);
}
