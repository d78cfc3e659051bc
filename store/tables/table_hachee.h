// Une table de hachage hors de la pile, pour ce qui n'a pas de capacité
// fixe (les commandes ne font que s'ajouter) : des cases de type Case, qui
// ont chacune une clé « cle » (0 : case libre), cherchées par sondage
// linéaire. Elle double quand elle est à moitié pleine : ranger et chercher
// coûtent un temps constant en moyenne, et seules les pages écrites comptent
// dans la mémoire du programme.
#pragma once

#include "store/disque/zone.h"

#include <cstddef>
#include <cstdint>

template <typename Case> struct TableHachee {
    Case* cases;
    std::size_t nbCases; // une puissance de deux, 0 avant la première case
    std::size_t nb;
};

namespace hachage {

constexpr std::size_t CASES_DEPART = 1024;

inline std::size_t caseDe(std::int64_t cle, std::size_t nbCases) {
    // Hachage de Fibonacci : des clés qui se suivent se dispersent.
    std::uint64_t h = static_cast<std::uint64_t>(cle) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h >> 20) & (nbCases - 1);
}

template <typename Case> Case* chercher(Case* cases, std::size_t nbCases, std::int64_t cle) {
    std::size_t i = caseDe(cle, nbCases);
    while (cases[i].cle != 0 && cases[i].cle != cle) {
        i = (i + 1) & (nbCases - 1);
    }
    return &cases[i];
}

// Deux fois plus de cases, rangées à nouveau ; faux si la mémoire manque (la
// table reste telle quelle).
template <typename Case> bool agrandir(TableHachee<Case>& table) {
    std::size_t nbCases = table.nbCases == 0 ? CASES_DEPART : 2 * table.nbCases;
    auto* cases = static_cast<Case*>(reserverZone(nbCases * sizeof(Case)));
    if (cases == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < table.nbCases; ++i) {
        if (table.cases[i].cle != 0) {
            *chercher(cases, nbCases, table.cases[i].cle) = table.cases[i];
        }
    }
    rendreZone(table.cases, table.nbCases * sizeof(Case));
    table.cases = cases;
    table.nbCases = nbCases;
    return true;
}

} // namespace hachage

template <typename Case> void commencerTable(TableHachee<Case>& table) {
    table = TableHachee<Case>{nullptr, 0, 0};
}

template <typename Case> void rendreTable(TableHachee<Case>& table) {
    rendreZone(table.cases, table.nbCases * sizeof(Case));
    commencerTable(table);
}

// La case de la clé (non nulle), nullptr s'il n'y en a pas.
template <typename Case> Case* trouverCase(const TableHachee<Case>& table, std::int64_t cle) {
    if (table.nbCases == 0) {
        return nullptr;
    }
    Case* c = hachage::chercher(table.cases, table.nbCases, cle);
    return c->cle == cle ? c : nullptr;
}

// La case de la clé, prise à zéro (sa clé posée) s'il n'y en avait pas ;
// « neuve » le dit. nullptr si la mémoire manque.
template <typename Case>
Case* prendreCase(TableHachee<Case>& table, std::int64_t cle, bool& neuve) {
    neuve = false;
    if (Case* c = trouverCase(table, cle); c != nullptr) {
        return c;
    }
    // Au plus à moitié pleine : les recherches restent courtes.
    if (2 * (table.nb + 1) > table.nbCases && !hachage::agrandir(table)) {
        return nullptr;
    }
    Case* c = hachage::chercher(table.cases, table.nbCases, cle);
    *c = Case{};
    c->cle = cle;
    ++table.nb;
    neuve = true;
    return c;
}

// Les cases prises rangées au début du tableau, dans un ordre quelconque ;
// leur nombre. La table n'est plus ensuite qu'un tableau : à rendre.
template <typename Case> std::size_t tasserCases(TableHachee<Case>& table) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < table.nbCases; ++i) {
        if (table.cases[i].cle != 0) {
            table.cases[n++] = table.cases[i];
        }
    }
    return n;
}
