#include "customer/cagnotte.h"

#include "shell/texte/deux_decimales.h"
#include "shell/texte/sortie.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

float cagnotteCreditee(float cagnotte, float prixLigne) {
    return static_cast<float>(static_cast<double>(cagnotte) +
                              TAUX_CAGNOTTE * static_cast<double>(prixLigne));
}

float cagnotteReprise(float cagnotte, float prixLigne) {
    float reprise = static_cast<float>(static_cast<double>(cagnotte) +
                                       (-TAUX_CAGNOTTE) * static_cast<double>(prixLigne));
    if (std::isinf(reprise)) {
        // Jamais d'infini dans les tables : on s'arrête au plus grand float.
        const float plusGrand = std::numeric_limits<float>::max();
        return reprise > 0.0f ? plusGrand : -plusGrand;
    }
    return reprise;
}

namespace {

// a > b, comparés tels que « %.2f » les imprime (tous deux finis et positifs
// ou nuls) : 49.99 tapé pour un total affiché 49.99 lui est égal, quels que
// soient leurs float.
bool depasseADeuxDecimales(float a, float b) {
    char ta[64];
    char tb[64];
    int la = std::snprintf(ta, sizeof ta, "%.2f", deuxDecimales(a));
    int lb = std::snprintf(tb, sizeof tb, "%.2f", deuxDecimales(b));
    // Sans zéro de tête, le plus long est le plus grand.
    return la != lb ? la > lb : std::strcmp(ta, tb) > 0;
}

} // namespace

bool deduire_cagnotte(std::int32_t numClient, TableClients& clients, std::int32_t nbClients,
                      float montant, float totalPanier) {
    // « -0 » vaut 0 et passe ; NaN et les négatifs échouent à cette comparaison.
    if (!(montant >= 0.0f)) {
        ecrire("Montant invalide. Impossible de déduire la cagnotte.\n");
        return false;
    }
    std::int32_t i = trouver_index_client(numClient, clients.numClient, nbClients);
    if (i < 0) {
        ecrire("Client non trouvé. Impossible de déduire la cagnotte.\n");
        return false;
    }
    if (montant > clients.cagnotte[i]) {
        ecrire("Cagnotte insuffisante. Impossible de déduire la cagnotte.\n");
        return false;
    }
    // Un total infini (prix énormes) n'est jamais dépassé par un montant fini.
    float total = totalPanier > 0.0f ? totalPanier : 0.0f;
    if (std::isfinite(total) && depasseADeuxDecimales(montant, total)) {
        ecrire("Montant supérieur au total du panier. Impossible de déduire la cagnotte.\n");
        return false;
    }
    clients.cagnotte[i] = clients.cagnotte[i] - montant;
    return true;
}
