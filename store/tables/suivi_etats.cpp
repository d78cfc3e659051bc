/*
 * Replays state changes onto per-order records kept in a hash table, then answers what state an
 * order had on a given day.
 */
#include "store/tables/suivi_etats.h"

#include <cmath>
#include <limits>

// The pointer holds only until another new number makes the table grow, which moves the cases.
SuiviEtat* suiviPour(TableSuivis& table, std::int64_t numero, std::int64_t ou) {
    bool neuve = false;
    SuiviEtat* s = prendreCase(table, numero, neuve);
    // A new case arrives zeroed, so both days already read as never.
    if (s != nullptr && neuve) {
        s->premiere = ou;
        s->etat = EtatCommande::APreparer;
    }
    return s;
}

SuiviEtat* trouverSuivi(const TableSuivis& table, std::int64_t numero) {
    return trouverCase(table, numero);
}

bool rejouerChangement(EtatCommande& etat, EtatCommande vers) {
    if (!transitionPermise(etat, vers)) {
        return false;
    }
    etat = vers;
    return true;
}

bool rejouerSuivi(SuiviEtat& suivi, EtatCommande vers, std::int32_t jour) {
    if (!rejouerChangement(suivi.etat, vers)) {
        return false;
    }
    (vers == EtatCommande::Prete ? suivi.jourPrete : suivi.jourFin) = jour;
    return true;
}

// Ready on 20260310 and collected on 20260312: the 11th gives Prete, the 12th Retiree. The end day
// is tested first because it supersedes the ready day.
EtatCommande etatFinDuJour(const SuiviEtat& suivi, std::int32_t jour) {
    if (suivi.jourFin != 0 && suivi.jourFin <= jour) {
        return suivi.etat;
    }
    if (suivi.jourPrete != 0 && suivi.jourPrete <= jour) {
        return EtatCommande::Prete;
    }
    return EtatCommande::APreparer;
}

float cagnotteApresAnnulation(float cagnotte, long double deduit, long double credit) {
    double ecart = static_cast<double>(deduit - credit) / 100.0;
    float apres = static_cast<float>(static_cast<double>(cagnotte) + ecart);
    // An overflow to infinity is brought back to the largest finite float, keeping its sign.
    if (std::isinf(apres)) {
        const float plusGrand = std::numeric_limits<float>::max();
        return apres > 0.0f ? plusGrand : -plusGrand;
    }
    return apres;
}
