#include "store/tables/lignes.h"
#include "store/tables/tables.h"

#include "tests/outils/nom_de_cas.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Colonne commune : doublons de 5 et de 7, et une clé (9) rangée au-delà
// des lignes utilisées dans certains cas.
constexpr std::int32_t COLONNE[5] = {5, 7, 5, 9, 7};

struct CasRecherche {
    std::int32_t cle;
    std::int32_t n;
    std::int32_t attendu;
};

class Recherches : public ::testing::TestWithParam<CasRecherche> {};

TEST_P(Recherches, PlusPetitIndiceParmiLesNPremieresLignes) {
    const CasRecherche& c = GetParam();
    EXPECT_EQ(trouver_index_article(c.cle, COLONNE, c.n), c.attendu);
    EXPECT_EQ(trouver_index_client(c.cle, COLONNE, c.n), c.attendu);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Recherches,
    ::testing::Values(CasRecherche{5, 0, -1},  // table vide, la clé est pourtant en 0
                      CasRecherche{5, -3, -1}, // nombre négatif : rien n'est lu
                      CasRecherche{5, 5, 0},   // doublon : le premier gagne
                      CasRecherche{7, 5, 1}, CasRecherche{9, 3, -1}, // clé à l'indice n ou au-delà
                      CasRecherche{9, 4, 3},                         // dernière ligne utilisée
                      CasRecherche{4, 5, -1}),
    [](const auto& info) {
        return "cle_" + nomDeNombre(info.param.cle) + "_sur_" + nomDeNombre(info.param.n) +
               "_lignes";
    });

TEST(Recherches, ColonneDuPanierVideeOuAvecDeuxLignesDeLaMemeReference) {
    Panier panier;
    panier.ref[0] = 12;
    panier.qte[0] = 1;
    panier.ref[1] = 12;
    panier.qte[1] = 4;
    EXPECT_EQ(trouver_index_article(12, panier.ref, 2), 0);
    // Panier vidé : le nombre de lignes repasse à 0, le stockage reste.
    EXPECT_EQ(trouver_index_article(12, panier.ref, 0), -1);
}

// Retirer la ligne i de trois lignes (clés 10, 20, 30) : les suivantes
// descendent dans leur ordre, toutes colonnes ensemble.
struct CasRetrait {
    std::int32_t i;
    std::int32_t restent[2];
};

class Retrait : public ::testing::TestWithParam<CasRetrait> {};

TEST_P(Retrait, LesLignesSuivantesDescendentDansLeurOrdre) {
    const CasRetrait& c = GetParam();
    TableArticles a{};
    TableClients cl{};
    Panier p{};
    for (std::int32_t k = 0; k < 3; ++k) {
        a.ref[k] = cl.numClient[k] = p.ref[k] = 10 * (k + 1);
        a.poids[k] = a.volume[k] = a.prix[k] = cl.cagnotte[k] = static_cast<float>(k + 1);
        cl.etat[k] = p.qte[k] = k + 1;
    }
    std::int32_t na = 3, nc = 3, np = 3;
    retirerArticle(a, na, c.i);
    retirerClient(cl, nc, c.i);
    retirerLignePanier(p, np, c.i);
    ASSERT_EQ(na, 2);
    ASSERT_EQ(nc, 2);
    ASSERT_EQ(np, 2);
    for (std::int32_t k = 0; k < 2; ++k) {
        std::int32_t cle = c.restent[k];
        float valeur = static_cast<float>(cle / 10);
        EXPECT_EQ(a.ref[k], cle);
        EXPECT_EQ(a.poids[k], valeur);
        EXPECT_EQ(a.volume[k], valeur);
        EXPECT_EQ(a.prix[k], valeur);
        EXPECT_EQ(cl.numClient[k], cle);
        EXPECT_EQ(cl.cagnotte[k], valeur);
        EXPECT_EQ(cl.etat[k], cle / 10);
        EXPECT_EQ(p.ref[k], cle);
        EXPECT_EQ(p.qte[k], cle / 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Retrait,
                         ::testing::Values(CasRetrait{0, {20, 30}}, CasRetrait{1, {10, 30}},
                                           CasRetrait{2, {10, 20}}),
                         [](const auto& info) { return "ligne" + std::to_string(info.param.i); });

TEST(Retrait, LeSecondDoublonSeTrouveApresLeRetraitDuPremier) {
    TableArticles a{};
    a.ref[0] = 5;
    a.ref[1] = 5;
    std::int32_t n = 2;
    retirerArticle(a, n, trouver_index_article(5, a.ref, n));
    EXPECT_EQ(trouver_index_article(5, a.ref, n), 0);
    retirerArticle(a, n, 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(trouver_index_article(5, a.ref, n), -1);
}

} // namespace
