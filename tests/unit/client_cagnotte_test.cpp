#include "customer/cagnotte.h"

#include "tests/outils/nom_de_cas.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Les valeurs attendues sont celles du calcul en double arrondi une seule
// fois en float ; le même calcul fait en float donne le float voisin.
TEST(ClientCagnotte, CreditCalculeEnDouble) {
    // Ten per cent of 60 is 6, so 1 becomes 7. A negative amount takes away: 2 - 1 = 1.
    EXPECT_EQ(cagnotteCreditee(1.0f, 60.0f), 7.0f);
    EXPECT_EQ(cagnotteCreditee(0.07f, 10.02f), 0x1.126e98p+0f); // en float : 0x1.126e9ap+0
    EXPECT_EQ(cagnotteCreditee(2.0f, -10.0f), 1.0f);
}

TEST(ClientCagnotte, CreditInfiniLaisseAuRefusDeLAppelant) {
    // 3.35e38 plus a tenth of 1e38 is 3.45e38, above the largest float (about 3.4028e38), so the
    // result is infinite and not clamped.
    EXPECT_TRUE(std::isinf(cagnotteCreditee(3.35e38f, 1e38f)));
}

TEST(ClientCagnotte, RepriseCalculeeEnDouble) {
    EXPECT_EQ(cagnotteReprise(7.0f, 60.0f), 1.0f);
    EXPECT_EQ(cagnotteReprise(1.0f, 2.61f), 0x1.7a5e36p-1f); // en float : 0x1.7a5e34p-1
}

TEST(ClientCagnotte, RepriseBorneeAuPlusGrandFloat) {
    // Unlike the credit, the reversal is clamped: 3.3e38 + 3e37 = 3.6e38 comes back as FLT_MAX,
    // and the mirrored case as -FLT_MAX.
    EXPECT_EQ(cagnotteReprise(3.3e38f, -3e38f), FLT_MAX);
    EXPECT_EQ(cagnotteReprise(-3.3e38f, 3e38f), -FLT_MAX);
    EXPECT_EQ(cagnotteReprise(FLT_MAX, 0.0f), FLT_MAX);
}

struct CasDeduction {
    const char* nom;
    std::int32_t numClient;
    float cagnotte; // du client 7, la première de ses deux lignes
    float montant;
    bool deduit;
    float cagnotteApres;
    const char* message;
    // Large enough that the basket does not limit the cases which leave it out.
    float totalPanier = 1000.0f;
};

class Deductions : public ::testing::TestWithParam<CasDeduction> {};

TEST_P(Deductions, RefusOuSoustraction) {
    const CasDeduction& c = GetParam();
    TableClients clients{};
    clients.numClient[0] = 3;
    clients.cagnotte[0] = 50.0f;
    clients.numClient[1] = 7;
    clients.cagnotte[1] = c.cagnotte;
    clients.numClient[2] = 7;
    clients.cagnotte[2] = 50.0f;
    testing::internal::CaptureStdout();
    bool deduit = deduire_cagnotte(c.numClient, clients, 3, c.montant, c.totalPanier);
    std::string sortie = testing::internal::GetCapturedStdout();
    EXPECT_EQ(deduit, c.deduit);
    EXPECT_EQ(clients.cagnotte[1], c.cagnotteApres);
    EXPECT_EQ(std::signbit(clients.cagnotte[1]), std::signbit(c.cagnotteApres)); // jamais -0.00
    EXPECT_EQ(clients.cagnotte[0], 50.0f);
    EXPECT_EQ(clients.cagnotte[2], 50.0f);
    EXPECT_EQ(sortie, c.message);
}

const char* const INVALIDE = "Montant invalide. Impossible de déduire la cagnotte.\n";
const char* const INSUFFISANTE = "Cagnotte insuffisante. Impossible de déduire la cagnotte.\n";
const float NAN_F = std::numeric_limits<float>::quiet_NaN();
const char* const AU_DELA_DU_PANIER =
    "Montant supérieur au total du panier. Impossible de déduire la cagnotte.\n";
// Juste sous 49.99 : s'affiche 49.99, comme le montant tapé.
const float SOUS_49_99 = std::nextafter(49.99f, 0.0f);

INSTANTIATE_TEST_SUITE_P(
    Table, Deductions,
    ::testing::Values(
        CasDeduction{"partielle", 7, 2.5f, 1.0f, true, 1.5f, ""},
        CasDeduction{"egale", 7, 2.5f, 2.5f, true, 0.0f, ""},
        CasDeduction{"zero", 7, 2.5f, 0.0f, true, 2.5f, ""},
        CasDeduction{"moinsZero", 7, 2.5f, -0.0f, true, 2.5f, ""},
        CasDeduction{"superieure", 7, 2.5f, 2.51f, false, 2.5f, INSUFFISANTE},
        CasDeduction{"zeroSurNegative", 7, -1.0f, 0.0f, false, -1.0f, INSUFFISANTE},
        CasDeduction{"negative", 7, 2.5f, -1.0f, false, 2.5f, INVALIDE},
        CasDeduction{"illisible", 7, 2.5f, NAN_F, false, 2.5f, INVALIDE},
        // Le montant est jugé avant la recherche du client.
        CasDeduction{"negativeClientAbsent", 8, 2.5f, -1.0f, false, 2.5f, INVALIDE},
        CasDeduction{"clientAbsent", 8, 2.5f, 1.0f, false, 2.5f,
                     "Client non trouvé. Impossible de déduire la cagnotte.\n"},
        // La déduction ne paie pas plus que le panier.
        CasDeduction{"auDelaDuPanier", 7, 10.0f, 2.01f, false, 10.0f, AU_DELA_DU_PANIER, 2.0f},
        CasDeduction{"egaleAuPanier", 7, 10.0f, 2.0f, true, 8.0f, "", 2.0f},
        CasDeduction{"egaleAuPanierAffiche", 7, 60.0f, 49.99f, true, 60.0f - 49.99f, "",
                     SOUS_49_99},
        CasDeduction{"panierVide", 7, 10.0f, 5.0f, false, 10.0f, AU_DELA_DU_PANIER, 0.0f},
        CasDeduction{"zeroPanierVide", 7, 10.0f, 0.0f, true, 10.0f, "", 0.0f},
        CasDeduction{"totalNegatifCompteZero", 7, 10.0f, 0.01f, false, 10.0f, AU_DELA_DU_PANIER,
                     -5.0f},
        CasDeduction{"panierInfini", 7, 10.0f, 5.0f, true, 5.0f, "",
                     std::numeric_limits<float>::infinity()},
        // La cagnotte est jugée avant le panier.
        CasDeduction{"cagnotteAvantPanier", 7, 2.5f, 3.0f, false, 2.5f, INSUFFISANTE, 1.0f},
        // Jugée telle qu'affichée : 0.425 (un crédit de 4.25) s'affiche 0.43 et
        // se dépense entière, sans reste sous le centime ; un centime de plus
        // est de trop.
        CasDeduction{"afficheeDepenseeEntiere", 7, 0.425f, 0.43f, true, 0.0f, ""},
        CasDeduction{"afficheeUnCentimeDeTrop", 7, 0.425f, 0.44f, false, 0.425f, INSUFFISANTE},
        CasDeduction{"resteSousLeCentime", 7, 2.504f, 2.5f, true, 0.0f, ""},
        CasDeduction{"negativeAfficheeZero", 7, -0.004f, 0.0f, true, 0.0f, ""},
        // Une cagnotte énorme ne bouge pas de 4.25 : la déduction passe, la
        // sauvegarde enregistre ce qu'elle a vraiment perdu (rien).
        CasDeduction{"enormeQuiNeBougePas", 7, 8568459776.0f, 4.25f, true, 8568459776.0f, ""}),
    ParSonNom());

} // namespace
