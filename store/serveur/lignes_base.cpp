/*
 * Moves table rows between their in-memory columns and the text exchanged with the server, with
 * the DescriptionTable giving the order and kind of the columns. Single-row parameters and column
 * arrays both go through texteValeur, so a value is written alike on either route.
 */
#include "store/serveur/lignes_base.h"

#include <cstdio>

namespace {

void texteValeur(SorteColonne sorte, Valeur v, char (&texte)[64]) {
    if (sorte == SorteColonne::Entier) {
        std::snprintf(texte, sizeof texte, "%d", v.entier);
    } else {
        texteDecimal(v.decimal, texte);
    }
}

} // namespace

bool lireLigneBase(const PGresult* r, int i, const DescriptionTable& d, void* lignes,
                   std::int32_t j) {
    for (int k = 0; k < d.nbColonnes; ++k) {
        const char* texte = PQgetvalue(r, i, k);
        Valeur v;
        bool lue = d.colonnes[k].sorte == SorteColonne::Entier ? lireEntierTexte(texte, v.entier)
                                                               : lireDecimalTexte(texte, v.decimal);
        if (!lue) {
            // Columns before k are already stored in row j, so the caller must not count that row;
            // lireLignes raises nb only on success.
            return false;
        }
        ecrireChamp(d, lignes, k, j, v);
    }
    return true;
}

void parametresLigne(const DescriptionTable& d, const void* lignes, std::int32_t j, Parametres& p) {
    for (int k = 0; k < d.nbColonnes; ++k) {
        texteValeur(d.colonnes[k].sorte, lireChamp(d, lignes, k, j), p.texte[k]);
        // Points into p itself: p must outlive the sending of the query, and a copy of it would
        // still point at the original.
        p.valeurs[k] = p.texte[k];
    }
}

void parametresLus(const DescriptionTable& d, const Enregistrement& e, Parametres& p) {
    for (int k = 0; k < d.nbColonnes; ++k) {
        texteValeur(d.colonnes[k].sorte, e.valeurs[k], p.texte[k]);
        p.valeurs[k] = p.texte[k];
    }
}

bool tableauxColonnes(const DescriptionTable& d, const void* lignes, const std::int32_t* indices,
                      std::int32_t n, char* texte, std::size_t taille, Tableaux& t) {
    std::size_t l = 0;
    for (int k = 0; k < d.nbColonnes; ++k) {
        t.valeurs[k] = texte + l;
        for (std::int32_t i = 0; i <= n; ++i) {
            char element[64] = "";
            if (i < n) {
                texteValeur(d.colonnes[k].sorte, lireChamp(d, lignes, k, indices[i]), element);
            }
            if (!elementTableau(texte, taille, l, i, n, element)) {
                return false;
            }
        }
        // For "{1,2}" l is 5, on the final zero, and the next array starts at 6. The test also
        // follows the last column, so the buffer needs one spare byte.
        if (l + 1 >= taille) {
            return false;
        }
        ++l; // après le zéro qui ferme ce tableau
    }
    return true;
}
