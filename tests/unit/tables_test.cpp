#include "store/tables.h"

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

} // namespace
