#include "store/tables/suivi_etats.h"

#include "store/disque/zone.h"

#include <cmath>
#include <limits>

namespace {

constexpr std::size_t CASES_DEPART = 1024;

std::size_t caseDe(std::int64_t numero, std::size_t nbCases) {
    // Hachage de Fibonacci : des numéros qui se suivent se dispersent.
    std::uint64_t h = static_cast<std::uint64_t>(numero) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h >> 20) & (nbCases - 1);
}

SuiviEtat* chercher(SuiviEtat* cases, std::size_t nbCases, std::int64_t numero) {
    std::size_t i = caseDe(numero, nbCases);
    while (cases[i].numero != 0 && cases[i].numero != numero) {
        i = (i + 1) & (nbCases - 1);
    }
    return &cases[i];
}

// Deux fois plus de cases, les suivis rangés à nouveau ; faux si la mémoire
// manque (la table reste telle quelle).
bool agrandir(TableSuivis& table) {
    std::size_t nbCases = table.nbCases == 0 ? CASES_DEPART : 2 * table.nbCases;
    auto* cases = static_cast<SuiviEtat*>(reserverZone(nbCases * sizeof(SuiviEtat)));
    if (cases == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < table.nbCases; ++i) {
        if (table.cases[i].numero != 0) {
            *chercher(cases, nbCases, table.cases[i].numero) = table.cases[i];
        }
    }
    rendreZone(table.cases, table.nbCases * sizeof(SuiviEtat));
    table.cases = cases;
    table.nbCases = nbCases;
    return true;
}

} // namespace

void commencerSuivis(TableSuivis& table) {
    table = TableSuivis{nullptr, 0, 0};
}

void rendreSuivis(TableSuivis& table) {
    rendreZone(table.cases, table.nbCases * sizeof(SuiviEtat));
    commencerSuivis(table);
}

SuiviEtat* suiviPour(TableSuivis& table, std::int64_t numero, std::int64_t ou) {
    if (table.nbCases != 0) {
        SuiviEtat* s = chercher(table.cases, table.nbCases, numero);
        if (s->numero == numero) {
            return s;
        }
    }
    // Au plus à moitié pleine : les recherches restent courtes.
    if (2 * (table.nb + 1) > table.nbCases && !agrandir(table)) {
        return nullptr;
    }
    SuiviEtat* s = chercher(table.cases, table.nbCases, numero);
    *s = SuiviEtat{numero, ou, 0, 0, EtatCommande::APreparer, false};
    ++table.nb;
    return s;
}

SuiviEtat* trouverSuivi(const TableSuivis& table, std::int64_t numero) {
    if (table.nbCases == 0) {
        return nullptr;
    }
    SuiviEtat* s = chercher(table.cases, table.nbCases, numero);
    return s->numero == numero ? s : nullptr;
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
    if (std::isinf(apres)) {
        const float plusGrand = std::numeric_limits<float>::max();
        return apres > 0.0f ? plusGrand : -plusGrand;
    }
    return apres;
}
