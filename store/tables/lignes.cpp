/*
 * Handles table rows generically: a description gives each column's offset, kind and merge rule,
 * and rows are reached as raw bytes from the start of the struct. Reading, writing, copying,
 * comparing, removing and merging all rest on that one address computation. The typed functions at
 * the end only supply the right description. Row indexes are not checked here, so callers must
 * keep them within capacity.
 */
#include "store/tables/lignes.h"

#include <cstring>

namespace {

// Le champ i de la colonne k : 4 octets au décalage de la colonne.
const char* champ(const DescriptionTable& d, const void* lignes, int k, std::int32_t i) {
    // With a column offset of 400, row 3 starts at byte 400 + 4 * 3 = 412.
    return static_cast<const char*>(lignes) + d.colonnes[k].decalage +
           4 * static_cast<std::size_t>(i);
}

char* champ(const DescriptionTable& d, void* lignes, int k, std::int32_t i) {
    return static_cast<char*>(lignes) + d.colonnes[k].decalage + 4 * static_cast<std::size_t>(i);
}

} // namespace

// Only the union member matching the column's kind is filled; read the other and the value is
// meaningless.
Valeur lireChamp(const DescriptionTable& d, const void* lignes, int k, std::int32_t i) {
    Valeur v;
    if (d.colonnes[k].sorte == SorteColonne::Entier) {
        std::memcpy(&v.entier, champ(d, lignes, k, i), 4);
    } else {
        std::memcpy(&v.decimal, champ(d, lignes, k, i), 4);
    }
    return v;
}

void ecrireChamp(const DescriptionTable& d, void* lignes, int k, std::int32_t i, Valeur v) {
    if (d.colonnes[k].sorte == SorteColonne::Entier) {
        std::memcpy(champ(d, lignes, k, i), &v.entier, 4);
    } else {
        std::memcpy(champ(d, lignes, k, i), &v.decimal, 4);
    }
}

bool memeValeur(SorteColonne sorte, Valeur a, Valeur b) {
    return sorte == SorteColonne::Entier ? a.entier == b.entier : a.decimal == b.decimal;
}

void copierLigneDecrite(const DescriptionTable& d, const void* de, std::int32_t i, void* vers,
                        std::int32_t j) {
    for (int k = 0; k < d.nbColonnes; ++k) {
        // memmove allows source and destination to be the same field; the bits are copied whatever
        // the column's kind.
        std::memmove(champ(d, vers, k, j), champ(d, de, k, i), 4);
    }
}

bool memesValeursDecrites(const DescriptionTable& d, const void* a, std::int32_t i, const void* b,
                          std::int32_t j) {
    for (int k = 0; k < d.nbColonnes; ++k) {
        // Keys are skipped, so two rows with different keys can still compare equal.
        if (d.colonnes[k].regle != RegleFusion::Cle &&
            !memeValeur(d.colonnes[k].sorte, lireChamp(d, a, k, i), lireChamp(d, b, k, j))) {
            return false;
        }
    }
    return true;
}

// With nb = 4 and i = 1, rows 2 and 3 move to 1 and 2, and nb becomes 3. The old last row keeps
// its bytes beyond the new count.
void retirerLigneDecrite(const DescriptionTable& d, void* lignes, std::int32_t& nb,
                         std::int32_t i) {
    for (; i + 1 < nb; ++i) {
        copierLigneDecrite(d, lignes, i + 1, lignes, i);
    }
    --nb;
}

void rangerEnregistrement(const DescriptionTable& d, void* lignes, std::int32_t i,
                          const Enregistrement& e) {
    for (int k = 0; k < d.nbColonnes; ++k) {
        ecrireChamp(d, lignes, k, i, e.valeurs[k]);
    }
}

void fusionnerLigneDecrite(const DescriptionTable& d, const void* leurs, std::int32_t t,
                           const void* base, std::int32_t b, const void* nos, std::int32_t o,
                           void* resultat, std::int32_t j, Cumuler cumuler, void* contexte) {
    for (int k = 0; k < d.nbColonnes; ++k) {
        Valeur l = lireChamp(d, leurs, k, t);
        // Starting from the file's value settles the key column, which neither branch below
        // touches.
        Valeur r = l;
        if (d.colonnes[k].regle == RegleFusion::Valeur) {
            // Base 2.0, ours 2.5, theirs 3.0 gives 2.5; with ours still at 2.0, the result is 3.0.
            Valeur n = lireChamp(d, nos, k, o);
            // Un champ que cette session n'a pas touché garde la valeur du fichier.
            if (!memeValeur(d.colonnes[k].sorte, n, lireChamp(d, base, k, b))) {
                r = n;
            }
        } else if (d.colonnes[k].regle == RegleFusion::Cumul) {
            // Passes the decimal member without looking at the kind, so a Cumul column must hold
            // floats.
            r.decimal = cumuler(l.decimal, lireChamp(d, base, k, b).decimal,
                                lireChamp(d, nos, k, o).decimal, contexte);
        }
        // Written after the column's inputs are read, which is what lets resultat share the row of
        // leurs.
        ecrireChamp(d, resultat, k, j, r);
    }
}

void retirerArticle(TableArticles& articles, std::int32_t& nbArticles, std::int32_t i) {
    retirerLigneDecrite(DESCRIPTION_ARTICLES, octetsLignes(articles), nbArticles, i);
}

void retirerClient(TableClients& clients, std::int32_t& nbClients, std::int32_t i) {
    retirerLigneDecrite(DESCRIPTION_CLIENTS, octetsLignes(clients), nbClients, i);
}

void retirerLignePanier(Panier& panier, std::int32_t& nbLignes, std::int32_t i) {
    retirerLigneDecrite(DESCRIPTION_PANIER, octetsLignes(panier), nbLignes, i);
}

// Copies the rows into the table's own origine, the base against which later changes are measured;
// n must not exceed TAILLE_MAX.
void retenirOrigine(TableArticles& t, std::int32_t n) {
    t.origine.nb = n;
    for (std::int32_t i = 0; i < n; ++i) {
        copierLigne(t, i, t.origine, i);
    }
}

void retenirOrigine(TableClients& t, std::int32_t n) {
    t.origine.nb = n;
    for (std::int32_t i = 0; i < n; ++i) {
        copierLigne(t, i, t.origine, i);
    }
}
