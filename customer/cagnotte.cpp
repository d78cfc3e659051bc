#include "customer/cagnotte.h"

#include "shell/texte/centimes.h"
#include "shell/texte/sortie.h"

#include <cmath>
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
    // Tels qu'affichés : une cagnotte montrée 0.43 paie 0.43, quel que soit son float.
    long double demande = centimesAffiches(montant);
    long double cagnotte = centimesAffiches(clients.cagnotte[i]);
    if (demande > cagnotte) {
        ecrire("Cagnotte insuffisante. Impossible de déduire la cagnotte.\n");
        return false;
    }
    // Un total infini (prix énormes) n'est jamais dépassé par un montant fini.
    float total = totalPanier > 0.0f ? totalPanier : 0.0f;
    if (std::isfinite(total) && demande > centimesAffiches(total)) {
        ecrire("Montant supérieur au total du panier. Impossible de déduire la cagnotte.\n");
        return false;
    }
    // Toute la cagnotte affichée : il n'en reste rien, ni un reste sous le centime.
    clients.cagnotte[i] = demande == cagnotte ? 0.0f : clients.cagnotte[i] - montant;
    return true;
}
