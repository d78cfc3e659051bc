#include "store/tables/lignes.h"

void retirerArticle(TableArticles& articles, std::int32_t& nbArticles, std::int32_t i) {
    retirerLigne(articles, nbArticles, i);
}

void retirerClient(TableClients& clients, std::int32_t& nbClients, std::int32_t i) {
    retirerLigne(clients, nbClients, i);
}

void retirerLignePanier(Panier& panier, std::int32_t& nbLignes, std::int32_t i) {
    retirerLigne(panier, nbLignes, i);
}
