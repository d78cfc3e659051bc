/*
 * Maps order states to their displayed names and stored words through one table, and computes the
 * balance a cancellation leaves.
 */
#include "store/tables/etat_commande.h"

#include <cstring>

namespace {

struct Noms {
    EtatCommande etat;
    const char* nom;
    const char* mot;
};

// Indexed directly by the enum value, so the rows must keep the order of EtatCommande.
constexpr Noms NOMS[] = {
    {EtatCommande::APreparer, "à préparer", nullptr},
    {EtatCommande::Prete, "prête", "prete"},
    {EtatCommande::Retiree, "retirée", "retiree"},
    {EtatCommande::Annulee, "annulée", "annulee"},
};

} // namespace

const char* nomEtat(EtatCommande etat) {
    return NOMS[static_cast<int>(etat)].nom;
}

const char* motEtat(EtatCommande etat) {
    return NOMS[static_cast<int>(etat)].mot;
}

bool lireMotEtat(const char* debut, const char* fin, EtatCommande& etat) {
    std::size_t n = static_cast<std::size_t>(fin - debut);
    for (const Noms& e : NOMS) {
        // Comparing lengths first rejects prefixes and keeps memcmp inside the range, which needs
        // no terminator.
        if (e.mot != nullptr && std::strlen(e.mot) == n && std::memcmp(e.mot, debut, n) == 0) {
            etat = e.etat;
            return true;
        }
    }
    return false;
}

// Balance 5.00, deducted 300, credited 120: 5.00 + 180 / 100 = 6.80.
float cagnotteAnnulee(float cagnotte, long double deduit, long double credit) {
    return static_cast<float>(static_cast<double>(cagnotte) +
                              static_cast<double>(deduit - credit) / 100.0);
}
