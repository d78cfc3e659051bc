/*
 * Finds rows by key and removes them from parallel columns, where one index designates the same
 * row throughout. The row count is kept outside the tables, so removals receive it by reference
 * and lower it after shifting.
 */
#include "store/tables.h"

namespace {

// Scans from the front, so the keys need not be sorted; with n = 0 the column is not read.
std::int32_t premierIndex(std::int32_t cle, const std::int32_t colonne[], std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        if (colonne[i] == cle) {
            return i;
        }
    }
    return -1;
}

} // namespace

std::int32_t trouver_index_article(std::int32_t ref, const std::int32_t refs[], std::int32_t n) {
    return premierIndex(ref, refs, n);
}

std::int32_t trouver_index_client(std::int32_t numClient, const std::int32_t numeros[],
                                  std::int32_t n) {
    return premierIndex(numClient, numeros, n);
}

void retirerArticle(TableArticles& articles, std::int32_t& nbArticles, std::int32_t i) {
    // With 4 rows and i = 1, rows 2 and 3 move to 1 and 2; removing the last row copies nothing.
    for (; i + 1 < nbArticles; ++i) {
        articles.ref[i] = articles.ref[i + 1];
        articles.poids[i] = articles.poids[i + 1];
        articles.volume[i] = articles.volume[i + 1];
        articles.prix[i] = articles.prix[i + 1];
    }
    // origine is left alone: it still describes the rows as loaded.
    --nbArticles;
}

// A column added to the table must be shifted here too, or its values would end up beside other
// clients.
void retirerClient(TableClients& clients, std::int32_t& nbClients, std::int32_t i) {
    for (; i + 1 < nbClients; ++i) {
        clients.numClient[i] = clients.numClient[i + 1];
        clients.cagnotte[i] = clients.cagnotte[i + 1];
        clients.etat[i] = clients.etat[i + 1];
    }
    --nbClients;
}

void retirerLignePanier(Panier& panier, std::int32_t& nbLignes, std::int32_t i) {
    for (; i + 1 < nbLignes; ++i) {
        panier.ref[i] = panier.ref[i + 1];
        panier.qte[i] = panier.qte[i + 1];
    }
    --nbLignes;
}
