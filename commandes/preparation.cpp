// La feuille de préparation : d'abord ce qu'il faut sortir des rayons pour
// toutes les commandes à préparer (par article, la quantité, le poids et le
// volume), puis chaque commande, ses lignes, son poids et son volume, pour
// charger chaque voiture. Deux passages sur les commandes, le second sur les
// mêmes lignes que le premier.
#include "commandes/affichage.h"
#include "commandes/donnees.h"
#include "commandes/liste.h"
#include "shell/texte/deux_decimales.h"
#include "shell/texte/sortie.h"
#include "store/tables/table_hachee.h"
#include "store/tables/valeurs_ligne.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Une référence à sortir, toutes commandes ensemble.
struct ASortir {
    std::int64_t cle; // la référence décalée pour n'être jamais nulle
    std::int32_t ref;
    std::int64_t qte;
};

// Shifts the 32-bit range so that INT32_MIN gives 1, 0 gives 2147483649 and INT32_MAX gives
// 4294967296. The cast comes first: in 32 bits the subtraction would overflow.
std::int64_t cleDeRef(std::int32_t ref) {
    return static_cast<std::int64_t>(ref) - INT32_MIN + 1;
}

bool avantParRef(const ASortir& a, const ASortir& b) {
    return a.ref < b.ref;
}

// State carried by the void* ctx of both traversals: additionner fills it, ecrireCommande only
// reads filtre and d from it. The two references must outlive it, so preparerCommandes builds it
// after the opening and is done with it before fermerLecture.
struct Feuille {
    const Filtre& filtre;
    Donnees& d;
    TableHachee<ASortir> articles;
    std::int64_t nbCommandes;
    bool memoire; // vrai tant que la mémoire n'a pas manqué
};

// The state is required on top of the filter, so a filter asking for another state keeps nothing.
// Both traversals use this same test; if they differed, the announced count and the first table
// would no longer match the orders printed below.
bool aPreparer(const CommandeEnregistree& k, EtatCommande etat, const Filtre& filtre) {
    return etat == EtatCommande::APreparer && estRetenue(k, etat, filtre);
}

void additionner(const CommandeEnregistree& k, EtatCommande etat, const SuiviEtat*, void* ctx) {
    Feuille& f = *static_cast<Feuille*>(ctx);
    // The callback returns nothing and so cannot stop the traversal; once memory has run out, the
    // remaining orders are skipped here one by one.
    if (!f.memoire || !aPreparer(k, etat, f.filtre)) {
        return;
    }
    ++f.nbCommandes;
    for (std::int32_t i = 0; i < k.nbLignes; ++i) {
        bool neuve = false;
        // One cell per reference: 3 of reference 12 in one order and 2 in another end up as a
        // single cell with qte 5. The += below counts on a new cell arriving with qte at zero.
        ASortir* a = prendreCase(f.articles, cleDeRef(k.panier.ref[i]), neuve);
        if (a == nullptr) {
            f.memoire = false;
            return;
        }
        a->ref = k.panier.ref[i];
        a->qte += k.panier.qte[i];
    }
}

// Poids et volume d'une référence sortie en « qte » exemplaires : les
// valeurs unitaires du catalogue multipliées en double.
struct Sortie {
    std::int32_t index; // dans le catalogue, -1 : absente
    double poids;
    double volume;
};

// A reference missing from the catalogue gets index -1 with zero weight and volume; callers test
// the sign of index before reading the catalogue with it.
Sortie sortieDe(const ASortir& a, const TableArticles& articles, std::int32_t nbArticles) {
    std::int32_t i = trouver_index_article(a.ref, articles.ref, nbArticles);
    if (i < 0) {
        return Sortie{-1, 0.0, 0.0};
    }
    double q = static_cast<double>(a.qte);
    return Sortie{i, static_cast<double>(articles.poids[i]) * q,
                  static_cast<double>(articles.volume[i]) * q};
}

struct Colonnes {
    int ref, qte, poidsUnitaire, volumeUnitaire, poids, volume;
};

// Goes through the cells twice, first for the column widths and totals, then to write, because an
// aligned table needs its widest value before the first row.
void ecrireASortir(const ASortir* cases, std::size_t n, const Donnees& d) {
    const TableArticles& cat = d.articles;
    // These starting widths are minimums; the last four are the character counts of their
    // headings, such as 11 for « Poids unit. ».
    Colonnes l{5, 5, 11, 12, 10, 10};
    double poids = 0.0, volume = 0.0;
    bool absentes = false;
    for (std::size_t i = 0; i < n; ++i) {
        Sortie s = sortieDe(cases[i], cat, d.nbArticles);
        l.ref = plusGrand(l.ref, largeurEntier(cases[i].ref));
        l.qte = plusGrand(l.qte, largeurEntier(cases[i].qte));
        if (s.index >= 0) {
            l.poidsUnitaire = plusGrand(l.poidsUnitaire, largeurDecimal(cat.poids[s.index]));
            l.volumeUnitaire = plusGrand(l.volumeUnitaire, largeurDecimal(cat.volume[s.index]));
            poids += s.poids;
            volume += s.volume;
        }
        absentes = absentes || s.index < 0;
    }
    // Only the total is measured for these two columns: with weights and volumes that are not
    // negative, no row exceeds the sum.
    l.poids = plusGrand(l.poids, largeurDecimal(poids));
    l.volume = plusGrand(l.volume, largeurDecimal(volume));
    const Colonne colonnes[] = {{"Réf", 3, l.ref},
                                {"Qté", 3, l.qte},
                                {"Poids unit.", 11, l.poidsUnitaire},
                                {"Volume unit.", 12, l.volumeUnitaire},
                                {"Poids (kg)", 10, l.poids},
                                {"Volume (l)", 10, l.volume}};
    ecrireEnTetes(colonnes, 6);
    for (std::size_t i = 0; i < n; ++i) {
        Sortie s = sortieDe(cases[i], cat, d.nbArticles);
        ecriref("%*s%*d%*s%*lld", ECART, "", l.ref, cases[i].ref, ECART, "", l.qte,
                static_cast<long long>(cases[i].qte));
        // The row of an absent reference ends here, after its reference and quantity; it has no
        // share in the totals.
        if (s.index < 0) {
            ecriref("%*sréférence absente du catalogue\n", ECART, "");
            continue;
        }
        ecriref("%*s%*.2f%*s%*.2f%*s%*.2f%*s%*.2f\n", ECART, "", l.poidsUnitaire,
                deuxDecimales(cat.poids[s.index]), ECART, "", l.volumeUnitaire,
                deuxDecimales(cat.volume[s.index]), ECART, "", l.poids, deuxDecimales(s.poids),
                ECART, "", l.volume, deuxDecimales(s.volume));
    }
    // The label is padded over the first four columns and the three gaps between them, which puts
    // the sums right under the weight and volume columns.
    ecriref("%*s%-*s%*s%*.2f%*s%*.2f\n", ECART, "",
            l.ref + ECART + l.qte + ECART + l.poidsUnitaire + ECART + l.volumeUnitaire, "Total",
            ECART, "", l.poids, deuxDecimales(poids), ECART, "", l.volume, deuxDecimales(volume));
    if (absentes) {
        ecriref("%*s(sans les références absentes du catalogue)\n", ECART, "");
    }
    ecrire("\n");
}

// Une commande à charger : ses lignes, puis son poids et son volume, calculés
// comme le récapitulatif du panier.
void ecrireCommande(const CommandeEnregistree& k, EtatCommande etat, const SuiviEtat*, void* ctx) {
    Feuille& f = *static_cast<Feuille*>(ctx);
    if (!aPreparer(k, etat, f.filtre)) {
        return;
    }
    const TableArticles& cat = f.d.articles;
    Colonnes l{5, 5, 0, 0, 10, 10};
    // Sums in float, where ecrireASortir adds in double: with large amounts the order totals need
    // not add up to exactly the figures of the first table.
    float poids = 0.0f, volume = 0.0f;
    bool absentes = false;
    for (std::int32_t i = 0; i < k.nbLignes; ++i) {
        std::int32_t index = trouver_index_article(k.panier.ref[i], cat.ref, f.d.nbArticles);
        ValeursLigne v = valeursLigne(cat, index, k.panier.qte[i]);
        l.ref = plusGrand(l.ref, largeurEntier(k.panier.ref[i]));
        l.qte = plusGrand(l.qte, largeurEntier(k.panier.qte[i]));
        if (index >= 0) {
            poids += v.poids;
            volume += v.volume;
            l.poids = plusGrand(l.poids, largeurDecimal(v.poids));
            l.volume = plusGrand(l.volume, largeurDecimal(v.volume));
        }
        absentes = absentes || index < 0;
    }
    l.poids = plusGrand(l.poids, largeurDecimal(poids));
    l.volume = plusGrand(l.volume, largeurDecimal(volume));
    ecrireEnTeteCommande(k, etat);
    const Colonne colonnes[] = {{"Réf", 3, l.ref},
                                {"Qté", 3, l.qte},
                                {"Poids (kg)", 10, l.poids},
                                {"Volume (l)", 10, l.volume}};
    ecrireEnTetes(colonnes, 4);
    for (std::int32_t i = 0; i < k.nbLignes; ++i) {
        std::int32_t index = trouver_index_article(k.panier.ref[i], cat.ref, f.d.nbArticles);
        ValeursLigne v = valeursLigne(cat, index, k.panier.qte[i]);
        ecriref("%*s%*d%*s%*d", ECART, "", l.ref, k.panier.ref[i], ECART, "", l.qte,
                k.panier.qte[i]);
        if (index < 0) {
            ecriref("%*sréférence absente du catalogue\n", ECART, "");
        } else {
            ecriref("%*s%*.2f%*s%*.2f\n", ECART, "", l.poids, deuxDecimales(v.poids), ECART, "",
                    l.volume, deuxDecimales(v.volume));
        }
    }
    ecriref("%*s%-*s%*s%*.2f%*s%*.2f\n", ECART, "", l.ref + ECART + l.qte, "Total", ECART, "",
            l.poids, deuxDecimales(poids), ECART, "", l.volume, deuxDecimales(volume));
    if (absentes) {
        ecriref("%*s(sans les références absentes du catalogue)\n", ECART, "");
    }
    ecrire("\n");
}

// French usage: 0 and 1 take no s, 2 does.
const char* pluriel(std::int64_t n) {
    return n > 1 ? "s" : "";
}

} // namespace

// Once the opening has succeeded, nothing returns early: a failed step sets lu to false, which
// skips the later steps, still reaches the common release at the end and gives
// COMMANDES_ILLISIBLES.
StatutCommandes preparerCommandes(const Filtre& filtre) {
    StatutCommandes echec = COMMANDES_ILLISIBLES;
    Donnees* d = ouvrirLecture(true, echec);
    if (d == nullptr) {
        return echec;
    }
    afficherEntete(filtre, d->commandesOu, d->catalogueOu,
                   "Feuille de préparation : les commandes à préparer.\n");
    Feuille f = {filtre, *d, {nullptr, 0, 0}, 0, true};
    bool lu = lireEtats(*d) && parcourirCommandes(*d, additionner, &f);
    // The traversal can succeed although additionner gave up, so the flag is checked apart;
    // partial quantities are then not printed.
    if (lu && !f.memoire) {
        avertirf("Attention : la mémoire de la feuille de préparation n'a pas pu être "
                 "réservée : %s.\n",
                 std::strerror(ENOMEM));
        lu = false;
    }
    if (lu && f.nbCommandes == 0) {
        ecrire("Aucune commande à préparer.\n");
    } else if (lu) {
        ecriref("À sortir pour %lld commande%s :\n", static_cast<long long>(f.nbCommandes),
                pluriel(f.nbCommandes));
        // The n occupied cells come to the front of the array and are then sorted by reference.
        // Sorting undoes the placement by key, so prendreCase must not be used on this table from
        // here on.
        std::size_t n = tasserCases(f.articles);
        std::sort(f.articles.cases, f.articles.cases + n, avantParRef);
        ecrireASortir(f.articles.cases, n, *d);
        // Has to be set between the two traversals: it marks the one below as the repeat of the
        // first.
        d->second = true;
        lu = parcourirCommandes(*d, ecrireCommande, &f);
    }
    if (lu) {
        signalerEtatsSansCommande(*d);
    }
    rendreTable(f.articles);
    fermerLecture(d);
    return lu ? COMMANDES_LISTEES : COMMANDES_ILLISIBLES;
}
