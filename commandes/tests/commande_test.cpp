// Lecture d'une ligne de donnee/commandes.txt : ce qu'une session écrit se
// relit exactement, et tout octet de travers rend la ligne illisible.
#include "commandes/commande.h"

#include "nom_de_cas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

Defaut analyser(const std::string& ligne, Commande& c) {
    return analyserCommande(ligne.data(), ligne.size(), c);
}

TEST(Commande, LesChampsSontLusTelsQuEcrits) {
    Commande c{};
    Defaut d = analyser("2026-12-24T09:15:02+0100\t2\t25.50\t5.00\t12:3\t45:10", c);
    ASSERT_EQ(d.raison, nullptr);
    EXPECT_EQ(c.date.jour.annee, 2026);
    EXPECT_EQ(c.date.jour.mois, 12);
    EXPECT_EQ(c.date.jour.jour, 24);
    EXPECT_EQ(c.date.heure, 9);
    EXPECT_EQ(c.date.minute, 15);
    EXPECT_EQ(c.date.seconde, 2);
    EXPECT_EQ(c.date.signeEcart, '+');
    EXPECT_EQ(c.date.heuresEcart, 1);
    EXPECT_EQ(c.date.minutesEcart, 0);
    EXPECT_EQ(c.client, 2);
    EXPECT_EQ(c.total, 2550);
    EXPECT_EQ(c.deduit, 500);
    ASSERT_EQ(c.nbLignes, 2);
    EXPECT_EQ(c.panier.ref[0], 12);
    EXPECT_EQ(c.panier.qte[0], 3);
    EXPECT_EQ(c.panier.ref[1], 45);
    EXPECT_EQ(c.panier.qte[1], 10);
}

// Les bornes : ce qu'une session peut écrire doit se relire à l'identique.
TEST(Commande, ValeursExtremes) {
    Commande c{};
    Defaut d = analyser("2028-02-29T23:59:60-0930\t-2147483648\t999999999999999.99\t-0.00\t"
                        "-2147483648:2147483647\t0:1",
                        c);
    ASSERT_EQ(d.raison, nullptr);
    EXPECT_EQ(c.date.signeEcart, '-');
    EXPECT_EQ(c.date.heuresEcart, 9);
    EXPECT_EQ(c.date.minutesEcart, 30);
    EXPECT_EQ(c.date.seconde, 60);
    EXPECT_EQ(c.client, INT32_MIN);
    EXPECT_EQ(c.total, 99999999999999999LL);
    EXPECT_EQ(c.deduit, 0);
    EXPECT_EQ(c.panier.ref[0], INT32_MIN);
    EXPECT_EQ(c.panier.qte[0], INT32_MAX);
    EXPECT_EQ(c.panier.ref[1], 0);

    ASSERT_EQ(analyser("2026-01-01T00:00:00+0000\t1\t-12.05\t0.10\t1:1", c).raison, nullptr);
    EXPECT_EQ(c.total, -1205);
    EXPECT_EQ(c.deduit, 10);
}

TEST(Commande, CentArticlesTiennentCentUnNon) {
    std::string ligne = "2026-12-24T09:15:02+0100\t2\t1.00\t0.00";
    for (int i = 0; i < 100; ++i) {
        ligne += "\t" + std::to_string(i) + ":1";
    }
    Commande c{};
    ASSERT_EQ(analyser(ligne, c).raison, nullptr);
    EXPECT_EQ(c.nbLignes, 100);
    EXPECT_EQ(c.panier.ref[99], 99);
    Defaut d = analyser(ligne + "\t100:1", c);
    ASSERT_NE(d.raison, nullptr);
    EXPECT_STREQ(d.raison, "plus d'articles qu'un panier n'en tient (100)");
    EXPECT_EQ(d.article, 0);
}

struct CasIllisible {
    const char* nom;
    std::string ligne;
    const char* raison;
    std::int32_t article;
};

void PrintTo(const CasIllisible& cas, std::ostream* os) {
    *os << cas.nom;
}

class Illisible : public ::testing::TestWithParam<CasIllisible> {};

TEST_P(Illisible, RaisonEtArticle) {
    const CasIllisible& cas = GetParam();
    Commande c{};
    Defaut d = analyser(cas.ligne, c);
    ASSERT_NE(d.raison, nullptr) << cas.ligne;
    EXPECT_STREQ(d.raison, cas.raison) << cas.ligne;
    EXPECT_EQ(d.article, cas.article) << cas.ligne;
}

constexpr const char* DATE = "date illisible (attendu : AAAA-MM-JJTHH:MM:SS+HHMM)";
constexpr const char* ARTICLE = "illisible (attendu : référence:quantité)";
constexpr const char* TOTAL = "total illisible (attendu : euros.centimes)";
constexpr const char* DEDUIT = "montant déduit illisible (attendu : euros.centimes)";

// Chaque cas ne diffère d'une ligne lisible que par un défaut.
INSTANTIATE_TEST_SUITE_P(
    Table, Illisible,
    ::testing::Values(
        CasIllisible{"vide", "", "ligne vide", 0},
        CasIllisible{"dateSansEcart", "2026-12-24T09:15:02\t2\t1.00\t0.00\t12:3", DATE, 0},
        CasIllisible{"dateAvecEspace", "2026-12-24 09:15:02+0100\t2\t1.00\t0.00\t12:3", DATE, 0},
        CasIllisible{"trenteFevrier", "2026-02-30T09:15:02+0100\t2\t1.00\t0.00\t12:3", DATE, 0},
        CasIllisible{"vingtNeufFevrierNonBissextile",
                     "2100-02-29T09:15:02+0100\t2\t1.00\t0.00\t12:3", DATE, 0},
        CasIllisible{"moisTreize", "2026-13-01T09:15:02+0100\t2\t1.00\t0.00\t12:3", DATE, 0},
        CasIllisible{"heureVingtQuatre", "2026-12-24T24:00:00+0100\t2\t1.00\t0.00\t12:3", DATE, 0},
        CasIllisible{"secondeSoixanteEtUne", "2026-12-24T09:15:61+0100\t2\t1.00\t0.00\t12:3", DATE,
                     0},
        CasIllisible{"signeDansLaDate", "+026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3", DATE, 0},
        CasIllisible{"ecartSansSigne", "2026-12-24T09:15:02 0100\t2\t1.00\t0.00\t12:3", DATE, 0},
        CasIllisible{"octetApresLaDate", "2026-12-24T09:15:02+0100Z\t2\t1.00\t0.00\t12:3", DATE, 0},
        CasIllisible{"espacesAuLieuDeTabulations", "2026-12-24T09:15:02+0100 2 1.00 0.00 12:3",
                     DATE, 0},
        CasIllisible{"dateSeule", "2026-12-24T09:15:02+0100", "numéro de client manquant", 0},
        CasIllisible{"clientVide", "2026-12-24T09:15:02+0100\t\t1.00\t0.00\t12:3",
                     "numéro de client illisible", 0},
        CasIllisible{"clientLettres", "2026-12-24T09:15:02+0100\tdeux\t1.00\t0.00\t12:3",
                     "numéro de client illisible", 0},
        CasIllisible{"clientHorsLimites", "2026-12-24T09:15:02+0100\t2147483648\t1.00\t0.00\t12:3",
                     "numéro de client illisible", 0},
        CasIllisible{"clientSuiviDunBlanc", "2026-12-24T09:15:02+0100\t2 \t1.00\t0.00\t12:3",
                     "numéro de client illisible", 0},
        CasIllisible{"sansTotal", "2026-12-24T09:15:02+0100\t2", "total manquant", 0},
        CasIllisible{"totalSansCentimes", "2026-12-24T09:15:02+0100\t2\t1\t0.00\t12:3", TOTAL, 0},
        CasIllisible{"totalUnChiffreApresLePoint", "2026-12-24T09:15:02+0100\t2\t1.5\t0.00\t12:3",
                     TOTAL, 0},
        CasIllisible{"totalTroisChiffres", "2026-12-24T09:15:02+0100\t2\t1.500\t0.00\t12:3", TOTAL,
                     0},
        CasIllisible{"totalVirgule", "2026-12-24T09:15:02+0100\t2\t1,50\t0.00\t12:3", TOTAL, 0},
        CasIllisible{"totalPlus", "2026-12-24T09:15:02+0100\t2\t+1.50\t0.00\t12:3", TOTAL, 0},
        CasIllisible{"totalSansEuros", "2026-12-24T09:15:02+0100\t2\t.50\t0.00\t12:3", TOTAL, 0},
        CasIllisible{"totalInfini", "2026-12-24T09:15:02+0100\t2\tinf\t0.00\t12:3", TOTAL, 0},
        CasIllisible{"totalExposant", "2026-12-24T09:15:02+0100\t2\t1e3\t0.00\t12:3", TOTAL, 0},
        CasIllisible{"totalSeiziemeChiffre",
                     "2026-12-24T09:15:02+0100\t2\t1000000000000000.00\t0.00\t12:3",
                     "total trop grand", 0},
        CasIllisible{"sansDeduit", "2026-12-24T09:15:02+0100\t2\t1.00", "montant déduit manquant",
                     0},
        CasIllisible{"deduitVide", "2026-12-24T09:15:02+0100\t2\t1.00\t\t12:3", DEDUIT, 0},
        CasIllisible{"deduitSeiziemeChiffre",
                     "2026-12-24T09:15:02+0100\t2\t1.00\t1000000000000000.00\t12:3",
                     "montant déduit trop grand", 0},
        CasIllisible{"sansArticle", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00", "aucun article", 0},
        CasIllisible{"tabulationFinale", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3\t", ARTICLE,
                     2},
        CasIllisible{"articleSansQuantite", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3\t45",
                     ARTICLE, 2},
        CasIllisible{"articleSansReference", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t:3", ARTICLE,
                     1},
        CasIllisible{"articleTroisChamps", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3:4",
                     ARTICLE, 1},
        CasIllisible{"quantiteDecimale", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3.5", ARTICLE,
                     1},
        CasIllisible{"retourChariot", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3\r", ARTICLE,
                     1},
        CasIllisible{"octetNul", std::string("2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3\0", 42),
                     ARTICLE, 1},
        CasIllisible{"quantiteNulle", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3\t45:0",
                     "de quantité nulle ou négative", 2},
        CasIllisible{"quantiteNegative", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:-3",
                     "de quantité nulle ou négative", 1}),
    ParSonNom());

struct CasJour {
    const char* texte;
    bool lu;
};

class Jours : public ::testing::TestWithParam<CasJour> {};

TEST_P(Jours, DateAAAAMMJJQuiExiste) {
    const CasJour& cas = GetParam();
    Jour j{-1, -1, -1};
    EXPECT_EQ(analyserJour(cas.texte, cas.texte + std::strlen(cas.texte), j), cas.lu) << cas.texte;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Jours,
    ::testing::Values(CasJour{"2026-12-24", true}, CasJour{"2024-02-29", true},
                      CasJour{"2000-02-29", true}, CasJour{"1900-02-29", false},
                      CasJour{"2026-04-31", false}, CasJour{"2026-00-10", false},
                      CasJour{"2026-01-00", false}, CasJour{"2026-1-10", false},
                      CasJour{"26-01-10", false}, CasJour{"2026-01-10x", false},
                      CasJour{"2026/01/10", false}, CasJour{"", false}),
    ParSonTexte());

TEST(Jours, OrdreDuCalendrier) {
    EXPECT_TRUE(estAvant({2026, 12, 23}, {2026, 12, 24}));
    EXPECT_FALSE(estAvant({2026, 12, 24}, {2026, 12, 24}));
    EXPECT_TRUE(estAvant({2026, 11, 30}, {2026, 12, 1}));
    EXPECT_TRUE(estAvant({2025, 12, 31}, {2026, 1, 1}));
    EXPECT_FALSE(estAvant({2027, 1, 1}, {2026, 12, 31}));
}

} // namespace
