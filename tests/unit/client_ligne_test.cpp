/*
 * Checks what a basket line is worth and which quantities may enter it. Both parts use one small
 * catalogue, whose huge price and weight make a product overflow float at a chosen quantity. A
 * quantity is admitted when it is positive and the amounts it leads to stay finite, including the
 * customer's balance when one is given.
 */
#include "customer/ligne_panier.h"

#include "tests/outils/nom_de_cas.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TableArticles catalogue() {
    TableArticles a{};
    a.ref[0] = 12; // 1.5 kg, 2 l, 4.25 euros
    a.poids[0] = 1.5f;
    a.volume[0] = 2.0f;
    a.prix[0] = 4.25f;
    a.ref[1] = 99; // prix démesuré
    a.poids[1] = 0.01f;
    a.volume[1] = 0.01f;
    a.prix[1] = 1e38f;
    a.ref[2] = 98; // poids démesuré
    a.poids[2] = 2e38f;
    a.volume[2] = 1.0f;
    a.prix[2] = 1.0f;
    return a;
}

TEST(ClientLigne, ValeursDepuisLeCatalogue) {
    TableArticles a = catalogue();
    // Looked up by reference, not by row: 3 × 1.5 = 4.5 kg, 3 × 2 = 6 l and 3 × 4.25 = 12.75
    // euros.
    ValeursLigne v = valeursLigneRef(a, 3, 12, 3);
    EXPECT_EQ(v.prixUnitaire, 4.25f);
    EXPECT_EQ(v.poids, 4.5f);
    EXPECT_EQ(v.volume, 6.0f);
    EXPECT_EQ(v.prix, 12.75f);
    // Hors des nbArticles lignes, l'article compte pour nul.
    ValeursLigne absent = valeursLigneRef(a, 1, 99, 3);
    // Reference 99 sits in row 1, but only one row is declared.
    EXPECT_EQ(absent.prix, 0.0f);
    EXPECT_EQ(absent.poids, 0.0f);
}

struct CasQuantite {
    const char* nom;
    std::int32_t indexArticle;
    std::int32_t qte;
    bool avecCagnotte;
    float cagnotte;
    bool admise;
};

class Quantites : public ::testing::TestWithParam<CasQuantite> {};

TEST_P(Quantites, PositiveEtFinie) {
    const CasQuantite& c = GetParam();
    TableArticles a = catalogue();
    // A null pointer stands for a line without a balance to credit, so only the line's own amounts
    // can then cause a refusal.
    const float* cagnotte = c.avecCagnotte ? &c.cagnotte : nullptr;
    EXPECT_EQ(estQuantiteAdmise(a, c.indexArticle, c.qte, cagnotte), c.admise);
}

// At 1e38 each, three articles cost 3e38, which is finite, while four exceed the largest float,
// about 3.4028e38. For the balance, one article credits 1e37: 3.3e38 ends at 3.4e38 and passes,
// 3.35e38 would end at 3.45e38 and is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Quantites,
    ::testing::Values(CasQuantite{"une", 0, 1, true, 0.0f, true},
                      CasQuantite{"zero", 0, 0, true, 0.0f, false},
                      CasQuantite{"negative", 0, -3, false, 0.0f, false},
                      CasQuantite{"grandeMaisFinie", 0, INT32_MAX, true, 0.0f, true},
                      CasQuantite{"prixInfini", 1, 4, false, 0.0f, false},
                      CasQuantite{"prixFini", 1, 3, false, 0.0f, true},
                      CasQuantite{"poidsInfini", 2, 2, false, 0.0f, false},
                      // Le crédit de 10 % ferait passer la cagnotte à l'infini.
                      CasQuantite{"cagnotteInfinie", 1, 1, true, 3.35e38f, false},
                      CasQuantite{"cagnotteFinie", 1, 1, true, 3.3e38f, true}),
    ParSonNom());

} // namespace
