/*
 * Computes what differs between two states of the article and client tables, and converts that
 * difference to text and back. Lines are matched by key and rank through a hash index, the rank
 * numbering the lines that share a key, so duplicates are compared one to one. calculerChangement
 * fills a Changement, ecrireChangement writes it, and lireChangement rebuilds it field by field in
 * the same order: a change of format must touch both, and the version number. Writing and reading
 * each carry a success flag that stays false after a failure, so it is tested at the end.
 */
#include "store/changement.h"

#include "shell/texte/ajout_texte.h"
#include "store/tables/etat_commande.h"
#include "store/tables/lignes.h"

#include <charconv>
#include <cstring>
#include <system_error>
#include <type_traits>

namespace {

// The pair is packed into 64 bits, the rank in the upper half: key 5 with rank 1 gives
// 0x100000005. The casts to unsigned keep a negative key from spreading its sign over the rank.
// masque must be a power of two minus 1 for the final AND to reach each slot.
std::size_t caseDe(std::int32_t cle, std::int32_t rang, std::size_t masque) {
    // Mélange de 64 bits : des clés qui se suivent ne tombent pas dans des
    // cases voisines.
    std::uint64_t x = static_cast<std::uint32_t>(cle) |
                      static_cast<std::uint64_t>(static_cast<std::uint32_t>(rang)) << 32;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x) & masque;
}

// Linear probing that wraps at the end: with masque 7, slot 7 is followed by slot 0.
std::size_t suivante(std::size_t c, std::size_t masque) {
    return (c + 1) & masque;
}

} // namespace

// Fills cases, which finds a line by key and rank, and, when no ranks are given, dernieres, which
// finds the latest line of a key. The index keeps the cles pointer, so that array must stay valid
// and unchanged while the index is used. The probing loops stop on an empty slot, so there must be
// more slots than lines.
void indexerCles(IndexCles& index, const std::int32_t cles[], std::int32_t n,
                 const std::int32_t* rangs) {
    // A count outside 0 to TAILLE_MAX is brought back to the nearest bound, and index.n holds the
    // count actually indexed.
    n = n < 0 ? 0 : n > TAILLE_MAX ? TAILLE_MAX : n;
    std::size_t cases = casesPourLignes(static_cast<std::size_t>(n));
    index.cles = cles;
    index.n = n;
    index.masque = cases - 1;
    for (std::size_t c = 0; c < cases; ++c) {
        index.cases[c] = -1;
        index.dernieres[c] = -1;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (rangs != nullptr) {
            index.rangs[i] = rangs[i];
        } else {
            // Le rang : un de plus que la dernière ligne de la même clé.
            std::size_t c = caseDe(cles[i], 0, index.masque);
            while (index.dernieres[c] >= 0 && cles[index.dernieres[c]] != cles[i]) {
                c = suivante(c, index.masque);
            }
            index.rangs[i] = index.dernieres[c] < 0 ? 0 : index.rangs[index.dernieres[c]] + 1;
            index.dernieres[c] = i;
        }
        // Chaque paire (clé, rang) n'apparaît qu'une fois : la première case libre.
        std::size_t c = caseDe(cles[i], index.rangs[i], index.masque);
        while (index.cases[c] >= 0) {
            c = suivante(c, index.masque);
        }
        index.cases[c] = i;
    }
}

std::int32_t ligneDeCle(const IndexCles& index, std::int32_t cle, std::int32_t rang) {
    // An empty slot proves absence, because lines are never removed from the index. Both key and
    // rank are compared, since different pairs can end up in the same run of slots.
    for (std::size_t c = caseDe(cle, rang, index.masque); index.cases[c] >= 0;
         c = suivante(c, index.masque)) {
        std::int32_t i = index.cases[c];
        if (index.cles[i] == cle && index.rangs[i] == rang) {
            return i;
        }
    }
    return -1;
}

// A view holds addresses inside c and copies no lines, so it must not outlive c. It lets the same
// code handle articles and clients.
VueChangements vueChangements(ChangementsArticles& c) {
    return {&DESCRIPTION_ARTICLES, &c, &c.ajouts, &c.avant, &c.apres, &c.retraits};
}
VueChangements vueChangements(ChangementsClients& c) {
    return {&DESCRIPTION_CLIENTS, &c, &c.ajouts, &c.avant, &c.apres, &c.retraits};
}
// Une vue ne change rien d'elle-même : celles des changements constants ne
// servent qu'à lire.
VueChangements vueChangements(const ChangementsArticles& c) {
    return vueChangements(const_cast<ChangementsArticles&>(c));
}
VueChangements vueChangements(const ChangementsClients& c) {
    return vueChangements(const_cast<ChangementsClients&>(c));
}

// Duplicates are paired by rank, not by content. If the base has key 7 twice, with values A then
// B, and the new table has it once with B, the result is a modification of rank 0 from A to B and
// a removal of rank 1.
void calculerChangements(const DescriptionTable& d, const void* base, std::int32_t nbBase,
                         const void* nos, std::int32_t nbNos, VueChangements vue,
                         IndexFusion& index) {
    EnTeteChangements& e = *vue.e;
    e.nbAjouts = e.nbModifs = e.nbRetraits = 0;
    indexerCles(index.un, clesDecrites(d, base), nbBase);
    indexerCles(index.autre, clesDecrites(d, nos), nbNos);
    // The loop runs to the count in the index, not to nbBase, because indexerCles may have reduced
    // it.
    for (std::int32_t b = 0; b < index.un.n; ++b) {
        std::int32_t rang = index.un.rangs[b];
        std::int32_t o = ligneDeCle(index.autre, index.un.cles[b], rang);
        if (o < 0) {
            // The rank and the copied line share one subscript, so the counter moves only once
            // both are stored.
            e.rangRetrait[e.nbRetraits] = rang;
            copierLigneDecrite(d, base, b, vue.retraits, e.nbRetraits++);
        } else if (!memesValeursDecrites(d, nos, o, base, b)) {
            e.rangModif[e.nbModifs] = rang;
            // avant and apres receive the old and the new line at the same subscript, and the
            // counter advances after the second copy.
            copierLigneDecrite(d, base, b, vue.avant, e.nbModifs);
            copierLigneDecrite(d, nos, o, vue.apres, e.nbModifs++);
        }
    }
    // Pairs present on both sides were settled by the first pass, so this one looks only for lines
    // that the base lacks.
    for (std::int32_t o = 0; o < index.autre.n; ++o) {
        std::int32_t rang = index.autre.rangs[o];
        if (ligneDeCle(index.un, index.autre.cles[o], rang) < 0) {
            e.rangAjout[e.nbAjouts] = rang;
            copierLigneDecrite(d, nos, o, vue.ajouts, e.nbAjouts++);
        }
    }
}

void calculerChangement(const TableArticles* articles, std::int32_t nbArticles,
                        const TableClients& clients, std::int32_t nbClients,
                        const DeductionSortie* deduction, const Commande* commande,
                        Changement& changement, IndexFusion& index) {
    // The presence of a deduction alone decides the kind; an order state change is not produced
    // here.
    changement.sorte =
        deduction != nullptr ? SorteSauvegarde::Client : SorteSauvegarde::Responsable;
    // The counts are cleared first because articles may be null, and counts left from an earlier
    // use would then pass for real changes.
    changement.articles.nbAjouts = changement.articles.nbModifs = changement.articles.nbRetraits =
        0;
    if (articles != nullptr) {
        calculerChangements(DESCRIPTION_ARTICLES, octetsLignes(articles->origine),
                            articles->origine.nb, octetsLignes(*articles), nbArticles,
                            vueChangements(changement.articles), index);
    }
    // The same index serves again and overwrites the articles' entries, which is possible because
    // the lines found were already copied into changement.
    calculerChangements(DESCRIPTION_CLIENTS, octetsLignes(clients.origine), clients.origine.nb,
                        octetsLignes(clients), nbClients, vueChangements(changement.clients),
                        index);
    changement.deduction = deduction != nullptr ? *deduction : DeductionSortie{0, 0.0f, 0.0f, 0.0f};
    changement.commande.nbLignes = 0;
    changement.commande.numero = 0;
    changement.commande.credit = 0.0L;
    if (commande != nullptr) {
        changement.commande = *commande;
    }
    changement.etat = {};
}

namespace {

bool tableVide(const EnTeteChangements& e) {
    return e.nbAjouts == 0 && e.nbModifs == 0 && e.nbRetraits == 0;
}

// --- La forme écrite -------------------------------------------------------------

// Version 2 : la commande porte son numéro et son crédit.
constexpr int VERSION_CHANGEMENT = 2;

// The same words serve for writing and for reading, so both sides stay in step. A value outside
// the three kinds also gives "etat".
const char* nomSorte(SorteSauvegarde s) {
    switch (s) {
    case SorteSauvegarde::Responsable:
        return "responsable";
    case SorteSauvegarde::Client:
        return "client";
    case SorteSauvegarde::EtatCommande:
        break;
    }
    return "etat";
}

struct Ecriture {
    char* texte;
    std::size_t capacite;
    // A reference to the caller's counter: each addition moves it, and the caller has the total
    // without a copy back.
    std::size_t& longueur;
    bool tient;
};

// Each value is preceded by a blank, so it can follow the rank or another line's values directly.
// Nine significant digits are enough for a float to read back to the same value.
void champs(Ecriture& w, const DescriptionTable& d, const void* lignes, std::int32_t i) {
    for (int k = 0; w.tient && k < d.nbColonnes; ++k) {
        Valeur v = lireChamp(d, lignes, k, i);
        w.tient = d.colonnes[k].sorte == SorteColonne::Entier
                      ? ajouterTexte(w.texte, w.capacite, w.longueur, " %d", v.entier)
                      : ajouterTexte(w.texte, w.capacite, w.longueur, " %.9g",
                                     static_cast<double>(v.decimal));
    }
}

void ecrireTable(Ecriture& w, VueChangements v) {
    const EnTeteChangements& e = *v.e;
    // The three counts come before the lines, so that lireTable knows how many of each to expect
    // and can check them first.
    w.tient = w.tient && ajouterTexte(w.texte, w.capacite, w.longueur, "%s %d %d %d\n", v.d->table,
                                      e.nbAjouts, e.nbModifs, e.nbRetraits);
    for (std::int32_t i = 0; w.tient && i < e.nbAjouts; ++i) {
        w.tient = ajouterTexte(w.texte, w.capacite, w.longueur, "a %d", e.rangAjout[i]);
        champs(w, *v.d, v.ajouts, i);
        w.tient = w.tient && ajouterTexte(w.texte, w.capacite, w.longueur, "\n");
    }
    for (std::int32_t i = 0; w.tient && i < e.nbModifs; ++i) {
        w.tient = ajouterTexte(w.texte, w.capacite, w.longueur, "m %d", e.rangModif[i]);
        // A modified line carries both versions in a row, old then new: with 3 columns, 6 values
        // follow the rank. lireTable splits them by the number of columns.
        champs(w, *v.d, v.avant, i);
        champs(w, *v.d, v.apres, i);
        w.tient = w.tient && ajouterTexte(w.texte, w.capacite, w.longueur, "\n");
    }
    for (std::int32_t i = 0; w.tient && i < e.nbRetraits; ++i) {
        w.tient = ajouterTexte(w.texte, w.capacite, w.longueur, "r %d", e.rangRetrait[i]);
        champs(w, *v.d, v.retraits, i);
        w.tient = w.tient && ajouterTexte(w.texte, w.capacite, w.longueur, "\n");
    }
}

// La lecture, mot après mot : chaque mot est suivi d'un blanc ou d'un saut
// de ligne, que la lecture ne distingue pas.
struct Lecture {
    const char* p;
    const char* fin;
    bool lu;
};

void blancs(Lecture& l) {
    while (l.p < l.fin && (*l.p == ' ' || *l.p == '\n')) {
        ++l.p;
    }
}

template <typename T> T nombre(Lecture& l) {
    T valeur{};
    // from_chars does not skip leading blanks, so they are removed first. After an earlier failure
    // the result is zero and nothing is consumed.
    blancs(l);
    if (!l.lu) {
        return valeur;
    }
    std::from_chars_result r{};
    if constexpr (std::is_floating_point_v<T>) {
        // The general format accepts both notations that %g can produce: 0.5, but also 1e-05 for a
        // small value.
        r = std::from_chars(l.p, l.fin, valeur, std::chars_format::general);
    } else {
        r = std::from_chars(l.p, l.fin, valeur);
    }
    l.lu = r.ec == std::errc() && r.ptr > l.p;
    l.p = r.ptr;
    return valeur;
}

bool mot(Lecture& l, const char* attendu) {
    blancs(l);
    std::size_t n = std::strlen(attendu);
    // The word must end at a blank or at the end of the text, so "client" does not match the start
    // of "clients". On a failure only the leading blanks have been passed, and another word can be
    // tried from there.
    l.lu = l.lu && static_cast<std::size_t>(l.fin - l.p) >= n &&
           std::memcmp(l.p, attendu, n) == 0 &&
           (l.p + n == l.fin || l.p[n] == ' ' || l.p[n] == '\n');
    l.p += l.lu ? n : 0;
    return l.lu;
}

// Follows the column order used by champs. The field on which reading fails still receives a zero,
// so the line means nothing unless l.lu is true at the end.
void lireChamps(Lecture& l, const DescriptionTable& d, void* lignes, std::int32_t i) {
    for (int k = 0; l.lu && k < d.nbColonnes; ++k) {
        Valeur v;
        if (d.colonnes[k].sorte == SorteColonne::Entier) {
            v.entier = nombre<std::int32_t>(l);
        } else {
            v.decimal = nombre<float>(l);
        }
        ecrireChamp(d, lignes, k, i, v);
    }
}

// Un nombre de lignes lu : de 0 à la capacité.
std::int32_t compte(Lecture& l) {
    std::int32_t n = nombre<std::int32_t>(l);
    // The bound keeps the loops that use this count inside arrays of TAILLE_MAX lines. A refused
    // count becomes 0, so those loops do not run.
    l.lu = l.lu && n >= 0 && n <= TAILLE_MAX;
    return l.lu ? n : 0;
}

// The loops stop at the first failure, while the counts already read stay in e: a table whose
// reading failed must not be used.
void lireTable(Lecture& l, VueChangements v) {
    EnTeteChangements& e = *v.e;
    mot(l, v.d->table);
    e.nbAjouts = compte(l);
    e.nbModifs = compte(l);
    e.nbRetraits = compte(l);
    for (std::int32_t i = 0; l.lu && i < e.nbAjouts; ++i) {
        mot(l, "a");
        e.rangAjout[i] = nombre<std::int32_t>(l);
        lireChamps(l, *v.d, v.ajouts, i);
    }
    for (std::int32_t i = 0; l.lu && i < e.nbModifs; ++i) {
        mot(l, "m");
        e.rangModif[i] = nombre<std::int32_t>(l);
        lireChamps(l, *v.d, v.avant, i);
        lireChamps(l, *v.d, v.apres, i);
    }
    for (std::int32_t i = 0; l.lu && i < e.nbRetraits; ++i) {
        mot(l, "r");
        e.rangRetrait[i] = nombre<std::int32_t>(l);
        lireChamps(l, *v.d, v.retraits, i);
    }
}

} // namespace

// An order state change is never empty: what it does lies in c.etat, which the other tests do not
// look at.
bool changementVide(const Changement& c) {
    return tableVide(c.articles) && tableVide(c.clients) && c.deduction.montant == 0.0f &&
           c.commande.nbLignes == 0 && c.sorte != SorteSauvegarde::EtatCommande;
}

// The text is complete only if the result is true; otherwise longueur covers at most a beginning.
// Each step is skipped once something did not fit.
bool ecrireChangement(const Changement& c, char* texte, std::size_t capacite,
                      std::size_t& longueur) {
    longueur = 0;
    Ecriture w{texte, capacite, longueur, true};
    w.tient = ajouterTexte(texte, capacite, longueur, "magasin-changement %d\nsorte %s\n",
                           VERSION_CHANGEMENT, nomSorte(c.sorte));
    ecrireTable(w, vueChangements(c.articles));
    ecrireTable(w, vueChangements(c.clients));
    w.tient = w.tient && ajouterTexte(texte, capacite, longueur, "deduction %d %.9g %.9g %.9g\n",
                                      c.deduction.client, static_cast<double>(c.deduction.montant),
                                      static_cast<double>(c.deduction.cagnotteAvant),
                                      static_cast<double>(c.deduction.cagnotteApres));
    // The total is a double and is written with 17 significant digits, enough to read back the
    // same value, where the floats need 9.
    const Commande& k = c.commande;
    // Le crédit en centimes entiers, tous ses chiffres : il se relit exactement.
    w.tient =
        w.tient && ajouterTexte(texte, capacite, longueur, "commande %d %d %.17g %lld %lld %.0Lf\n",
                                k.numClient, k.nbLignes, k.total, static_cast<long long>(k.quand),
                                static_cast<long long>(k.numero), k.credit);
    for (std::int32_t i = 0; w.tient && i < k.nbLignes; ++i) {
        w.tient = ajouterTexte(texte, capacite, longueur, "l %d %d %.9g\n", k.ref[i], k.qte[i],
                               static_cast<double>(k.prixUnitaire[i]));
    }
    // The last word marks the end of the text: a record cut before it is refused by
    // lireChangement.
    w.tient = w.tient && ajouterTexte(texte, capacite, longueur, "etat %lld %d %u %.9g\nfin\n",
                                      static_cast<long long>(c.etat.numero), c.etat.client,
                                      static_cast<unsigned>(c.etat.etat),
                                      static_cast<double>(c.etat.ecartCagnotte));
    return w.tient;
}

// Fills c as it goes, so after a false result its content is partial and must be dropped.
bool lireChangement(const char* texte, std::size_t longueur, Changement& c) {
    Lecture l{texte, texte + longueur, true};
    mot(l, "magasin-changement");
    // Another version number is refused outright, because the fields that follow would not be in
    // the expected order.
    l.lu = l.lu && nombre<int>(l) == VERSION_CHANGEMENT;
    if (!mot(l, "sorte")) {
        return false;
    }
    // Une des trois sortes, essayées l'une après l'autre.
    const SorteSauvegarde sortes[] = {SorteSauvegarde::Responsable, SorteSauvegarde::Client,
                                      SorteSauvegarde::EtatCommande};
    bool sorteLue = false;
    for (SorteSauvegarde s : sortes) {
        // A failed try clears the flag, so it is set again before the next word; the real result
        // is put back after the loop. Once a kind is found, sorteLue prevents further tries.
        l.lu = true;
        if (!sorteLue && mot(l, nomSorte(s))) {
            c.sorte = s;
            sorteLue = true;
        }
    }
    l.lu = sorteLue;
    lireTable(l, vueChangements(c.articles));
    lireTable(l, vueChangements(c.clients));
    mot(l, "deduction");
    c.deduction.client = nombre<std::int32_t>(l);
    c.deduction.montant = nombre<float>(l);
    c.deduction.cagnotteAvant = nombre<float>(l);
    c.deduction.cagnotteApres = nombre<float>(l);
    Commande& k = c.commande;
    mot(l, "commande");
    k.numClient = nombre<std::int32_t>(l);
    // The number of order lines goes through compte, so the loop below cannot go past TAILLE_MAX
    // entries.
    k.nbLignes = compte(l);
    k.total = nombre<double>(l);
    k.quand = static_cast<std::time_t>(nombre<long long>(l));
    k.numero = nombre<std::int64_t>(l);
    k.credit = nombre<long double>(l);
    for (std::int32_t i = 0; l.lu && i < k.nbLignes; ++i) {
        mot(l, "l");
        k.ref[i] = nombre<std::int32_t>(l);
        k.qte[i] = nombre<std::int32_t>(l);
        k.prixUnitaire[i] = nombre<float>(l);
    }
    mot(l, "etat");
    c.etat.numero = nombre<std::int64_t>(l);
    c.etat.client = nombre<std::int32_t>(l);
    // The state is read as a wide number and checked before it is narrowed to 8 bits: 256 would
    // otherwise become 0 and pass for a valid state.
    unsigned etat = nombre<unsigned>(l);
    // Un état que le comptoir ne connaît pas ne se relit pas.
    l.lu = l.lu && etat <= static_cast<unsigned>(EtatCommande::Annulee);
    c.etat.etat = static_cast<std::uint8_t>(etat);
    c.etat.ecartCagnotte = nombre<float>(l);
    mot(l, "fin");
    blancs(l);
    // Apart from blanks, nothing may follow the last word. The change must therefore come last in
    // the record, as formaterAttente places it.
    return l.lu && l.p == l.fin;
}
