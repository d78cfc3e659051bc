/*
 * Validates and reads the quantity of a cart line, then totals and prints the cart. A typed
 * quantity is accepted only if the values computed for that line stay finite, and the totals are
 * later rebuilt from the stored references and quantities.
 */
#include "customer/ligne_panier.h"

#include "customer/cagnotte.h"
#include "shell/dialogue/console.h"
#include "shell/texte/deux_decimales.h"
#include "shell/texte/sortie.h"

#include <cmath>

namespace {

const char* const ERREUR_QUANTITE = "ERREUR : Veuillez entrer une quantité valide (nombre) : ";

} // namespace

bool estQuantiteAdmise(const TableArticles& articles, std::int32_t indexArticle, std::int32_t qte,
                       const float* cagnotte) {
    if (qte <= 0) {
        return false;
    }
    ValeursLigne v = valeursLigne(articles, indexArticle, qte);
    // One infinite or NaN value is enough to refuse the quantity, so it cannot spread into the
    // sums.
    if (!std::isfinite(v.poids) || !std::isfinite(v.volume) || !std::isfinite(v.prix)) {
        return false;
    }
    // A null cagnotte skips this check. The credit can overflow even when the price is finite:
    // 3.4e38 plus 10% of 1e38 gives 3.5e38, above the largest float.
    return cagnotte == nullptr || std::isfinite(cagnotteCreditee(*cagnotte, v.prix));
}

bool saisirQuantite(const TableArticles& articles, std::int32_t indexArticle, const float* cagnotte,
                    std::int32_t& qte) {
    // La condition dépend de l'article : elle est vérifiée ici, après une
    // lecture qui a déjà ignoré le reste de la ligne.
    RegleSaisie regle = {
        .invite = "Entrez la quantité : ", .erreur = ERREUR_QUANTITE, .viderApres = true};
    for (;;) {
        // Read into a local so that qte changes only once a quantity is accepted.
        std::int32_t lu = 0;
        if (!saisirEntierControle(regle, nullptr, lu)) {
            return false;
        }
        if (estQuantiteAdmise(articles, indexArticle, lu, cagnotte)) {
            qte = lu;
            return true;
        }
        ecrire(ERREUR_QUANTITE);
        // The error text already asks again, so the first prompt is not repeated.
        regle.invite = nullptr;
    }
}

TotauxPanier totauxPanier(const Panier& panier, std::int32_t nbLignes,
                          const TableArticles& articles, std::int32_t nbArticles) {
    TotauxPanier t{0.0f, 0.0f, 0.0f};
    // An empty cart gives three zeros. Each line may be finite and the sum still reach infinity,
    // as nothing here caps it.
    for (std::int32_t i = 0; i < nbLignes; ++i) {
        ValeursLigne v = valeursLigneRef(articles, nbArticles, panier.ref[i], panier.qte[i]);
        t.poids += v.poids;
        t.volume += v.volume;
        t.prix += v.prix;
    }
    return t;
}

void afficherTotaux(const TotauxPanier& totaux, float cagnotte, float volumeDisponible,
                    float chargeMax) {
    ecriref("Prix total à payer: %.2f euros\n", deuxDecimales(totaux.prix));
    ecriref("Cagnotte totale : %.2f euros\n", deuxDecimales(cagnotte));
    ecriref("Volume utilise : %.2f litres\n", deuxDecimales(totaux.volume));
    // Not clamped at zero: 50 litres available and 60 used gives -10, which shows the overrun. The
    // remaining load below works the same way.
    ecriref("Volume restant : %.2f litres\n", deuxDecimales(volumeDisponible - totaux.volume));
    ecriref("Charge Actuelle: %.2f kg\n", deuxDecimales(totaux.poids));
    ecriref("Charge restante: %.2f kg\n", deuxDecimales(chargeMax - totaux.poids));
}

void afficherContenuPanier(const Panier& panier, std::int32_t nbLignes) {
    ecrire("Contenu du panier : ");
    for (std::int32_t i = 0; i < nbLignes; ++i) {
        ecriref("%d ", panier.ref[i]);
    }
    ecrire("\n");
}
