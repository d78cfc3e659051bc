// Lecture d'une ligne de donnee/commandes.txt : ce qu'une session écrit se
// relit exactement, et tout octet de travers rend la ligne illisible.
#include "store/fichiers/ligne_commande.h"

#include "shell/texte/analyse.h"
#include "shell/texte/centimes.h"

#include "nom_de_cas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <random>
#include <string>

namespace {

// Hands over data and size rather than a C string, so a NUL inside the text counts as a byte of
// the line; the octetNul case depends on it.
Defaut analyser(const std::string& ligne, CommandeEnregistree& c) {
    return analyserCommande(ligne.data(), ligne.size(), c);
}

TEST(CommandeEnregistree, LesChampsSontLusTelsQuEcrits) {
    CommandeEnregistree c{};
    Defaut d = analyser("2026-12-24T09:15:02+0100\t2\t25.50\t5.00\t12:3:4.25\t45:10", c);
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
    // Le prix unitaire annoncé ; une ligne ancienne <réf>:<qté> n'en a pas.
    EXPECT_TRUE(c.prixEnregistre[0]);
    EXPECT_EQ(c.prixUnitaire[0], 4.25f);
    EXPECT_FALSE(c.prixEnregistre[1]);
}

// Les bornes : ce qu'une session peut écrire doit se relire à l'identique.
TEST(CommandeEnregistree, ValeursExtremes) {
    // 2028 is a leap year, so February 29 exists, and second 60 is accepted, as for a leap second.
    // The largest quantity goes with price 0.00 and the largest negative price with quantity 1:
    // each line price stays finite, which the reading demands (see prixTropGrandPourLaQuantite).
    CommandeEnregistree c{};
    Defaut d =
        analyser("2028-02-29T23:59:60-0930\t-2147483648\t999999999999999.99\t-0.00\t"
                 "-2147483648:2147483647:0.00\t0:1:-340282346638528859811704183484516925440.00",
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
    EXPECT_EQ(c.prixUnitaire[1], -3.4028235e38f);

    // The sign covers the cents too: -12.05 is -1205, not -1195. c is reused from one call to the
    // next, so each reading must overwrite the earlier values.
    ASSERT_EQ(analyser("2026-01-01T00:00:00+0000\t1\t-12.05\t0.10\t1:1", c).raison, nullptr);
    EXPECT_EQ(c.total, -1205);
    EXPECT_EQ(c.deduit, 10);

    // Les fuseaux de TZ vont jusqu'à 24:59 de part et d'autre.
    for (const char* ecart : {"+2459", "-2459"}) {
        std::string ligne = std::string("2026-01-01T00:00:00") + ecart + "\t1\t1.00\t0.00\t1:1";
        ASSERT_EQ(analyser(ligne, c).raison, nullptr) << ligne;
        EXPECT_EQ(c.date.heuresEcart, 24);
        EXPECT_EQ(c.date.minutesEcart, 59);
    }
}

// Au-delà des centimes exacts sur 64 bits, un montant se lit encore, au plus
// près : un total en double de 309 chiffres est une commande comme une autre.
TEST(CommandeEnregistree, GrandsMontantsLusAuPlusPres) {
    CommandeEnregistree c{};
    ASSERT_EQ(analyser("2026-01-01T00:00:00+0000\t1\t1000000000000000.00\t0.00\t1:1", c).raison,
              nullptr);
    EXPECT_EQ(c.total, 100000000000000000.0L);
    ASSERT_EQ(analyser("2026-01-01T00:00:00+0000\t1\t99999999999999999999.99\t0.00\t1:1", c).raison,
              nullptr);
    // The amount has 22 digits in cents, more than a 64-bit mantissa holds; the expected literal
    // is rounded to the nearest value in the same way, which lets EXPECT_EQ apply.
    EXPECT_EQ(c.total, 9999999999999999999999.0L);
    char enorme[400];
    std::snprintf(enorme, sizeof enorme, "%.2f", 1.7976931348623157e308);
    std::string ligne =
        std::string("2026-01-01T00:00:00+0000\t1\t") + enorme + "\t" + enorme + "\t1:1";
    ASSERT_EQ(analyser(ligne, c).raison, nullptr);
    // In cents the value is about 1.8e310, beyond what a double holds: it is scaled down in long
    // double before the cast, which would otherwise overflow.
    EXPECT_NEAR(static_cast<double>(c.total / 1e310L), 1.7976931348623157, 1e-15);
    EXPECT_EQ(c.total, c.deduit);
}

// 100 articles tiennent, pas 101, dans un magasin de 100 lignes.
TEST(CommandeEnregistree, UnPanierPleinTientUnArticleDePlusNon) {
    std::string ligne = "2026-12-24T09:15:02+0100\t2\t1.00\t0.00";
    for (int i = 0; i < TAILLE_MAX; ++i) {
        // The tab is put before each article and not after, since a tab at the end of the line
        // would announce an empty article and be refused (see tabulationFinale).
        ligne += "\t" + std::to_string(i) + ":1";
    }
    CommandeEnregistree c{};
    ASSERT_EQ(analyser(ligne, c).raison, nullptr);
    EXPECT_EQ(c.nbLignes, TAILLE_MAX);
    EXPECT_EQ(c.panier.ref[TAILLE_MAX - 1], TAILLE_MAX - 1);
    Defaut d = analyser(ligne + "\t" + std::to_string(TAILLE_MAX) + ":1", c);
    ASSERT_NE(d.raison, nullptr);
    EXPECT_EQ(std::string(d.raison),
              "plus d'articles qu'un panier n'en tient (" + std::to_string(TAILLE_MAX) + ")");
    // 0 and not the rank of the extra article: having too many is a defect of the line as a whole.
    EXPECT_EQ(d.article, 0);
}

struct CasIllisible {
    const char* nom;
    // A std::string rather than a char pointer keeps an inner NUL: octetNul gives its length, 42,
    // that is 41 bytes up to the end of « 12:3 » plus the NUL.
    std::string ligne;
    const char* raison;
    // Rank of the faulty article counted from 1, or 0 when the defect lies before the articles or
    // concerns the whole line: « 12:3 » followed by « 45:0 » gives 2.
    std::int32_t article;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of CasIllisible; without it, a failure would show the raw bytes of the structure.
void PrintTo(const CasIllisible& cas, std::ostream* os) {
    *os << cas.nom;
}

class Illisible : public ::testing::TestWithParam<CasIllisible> {};

TEST_P(Illisible, RaisonEtArticle) {
    const CasIllisible& cas = GetParam();
    CommandeEnregistree c{};
    Defaut d = analyser(cas.ligne, c);
    ASSERT_NE(d.raison, nullptr) << cas.ligne;
    EXPECT_STREQ(d.raison, cas.raison) << cas.ligne;
    EXPECT_EQ(d.article, cas.article) << cas.ligne;
}

constexpr const char* DATE = "date illisible (attendu : AAAA-MM-JJTHH:MM:SS+HHMM)";
// The text has no subject, since the rank of the article comes separately in Defaut::article. It
// also covers a price too large to be held (prixDemesure); a price that fits but overflows once
// multiplied, such as the largest float times 3, has its own reason.
constexpr const char* ARTICLE = "illisible (attendu : référence:quantité:prix unitaire)";
// Plus de chiffres qu'aucun long double n'en tient.
const std::string DEMESURE = std::string(5000, '9') + ".00";
// Errors of form and of size are told apart: 1.5 or 1,50 give this text, whereas DEMESURE, well
// formed but too large, gives « total trop grand ».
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
        CasIllisible{"totalDemesure", "2026-12-24T09:15:02+0100\t2\t" + DEMESURE + "\t0.00\t12:3",
                     "total trop grand", 0},
        CasIllisible{"sansDeduit", "2026-12-24T09:15:02+0100\t2\t1.00", "montant déduit manquant",
                     0},
        CasIllisible{"deduitVide", "2026-12-24T09:15:02+0100\t2\t1.00\t\t12:3", DEDUIT, 0},
        CasIllisible{"deduitDemesure", "2026-12-24T09:15:02+0100\t2\t1.00\t-" + DEMESURE + "\t12:3",
                     "montant déduit trop grand", 0},
        CasIllisible{"sansArticle", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00", "aucun article", 0},
        CasIllisible{"tabulationFinale", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3\t", ARTICLE,
                     2},
        CasIllisible{"articleSansQuantite", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3\t45",
                     ARTICLE, 2},
        CasIllisible{"articleSansReference", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t:3", ARTICLE,
                     1},
        CasIllisible{"prixSansCentimes", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3:4", ARTICLE,
                     1},
        CasIllisible{"prixVide", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3:", ARTICLE, 1},
        CasIllisible{"prixVirgule", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3:4,25", ARTICLE,
                     1},
        CasIllisible{"prixExposant", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3:1e2", ARTICLE,
                     1},
        CasIllisible{"articleQuatreChamps", "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3:4.25:1",
                     ARTICLE, 1},
        CasIllisible{"prixDemesure",
                     "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3:4.25\t5:1:" + DEMESURE, ARTICLE,
                     2},
        CasIllisible{"prixTropGrandPourLaQuantite",
                     "2026-12-24T09:15:02+0100\t2\t1.00\t0.00\t12:3:"
                     "340282346638528859811704183484516925440.00",
                     "de prix trop grand pour sa quantité", 1},
        CasIllisible{"ecartVingtCinqHeures", "2026-12-24T09:15:02+2500\t2\t1.00\t0.00\t12:3", DATE,
                     0},
        CasIllisible{"ecartSoixanteMinutes", "2026-12-24T09:15:02-0060\t2\t1.00\t0.00\t12:3", DATE,
                     0},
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

// A text and whether it must be read as a day. The cases cover both sides of the leap-year rule:
// 2000, divisible by 400, has a February 29; 1900, divisible by 100 but not by 400, has none.
struct CasJour {
    const char* texte;
    bool lu;
};

class Jours : public ::testing::TestWithParam<CasJour> {};

TEST_P(Jours, DateAAAAMMJJQuiExiste) {
    const CasJour& cas = GetParam();
    Jour j{-1, -1, -1};
    // The end of the text is passed too, and the whole of it must be used up: 2026-01-10x is
    // refused although it starts with an existing day.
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

// The order is strict: a day is not before itself. November 30 against December 1 and December 31
// against January 1 would fail if the day were compared before the month, or the month before the
// year.
TEST(Jours, OrdreDuCalendrier) {
    EXPECT_TRUE(estAvant({2026, 12, 23}, {2026, 12, 24}));
    EXPECT_FALSE(estAvant({2026, 12, 24}, {2026, 12, 24}));
    EXPECT_TRUE(estAvant({2026, 11, 30}, {2026, 12, 1}));
    EXPECT_TRUE(estAvant({2025, 12, 31}, {2026, 1, 1}));
    EXPECT_FALSE(estAvant({2027, 1, 1}, {2026, 12, 31}));
}

} // namespace

// ---------------------------------------------------------------- propriété

// Ce que la session écrit, la lecture le relit : des paniers tirés au hasard
// (prix extrêmes, quantités jusqu'à INT32_MAX, jusqu'à TAILLE_MAX lignes), à
// des instants et dans des fuseaux de -24:59 à +24:59.
class FuseauDuTest {
  public:
    // Sets TZ for the lifetime of the object; the destructor puts the previous state back, even
    // when an ASSERT leaves the test early. TZ belongs to the whole process, so two of these
    // objects have to be nested, not interleaved.
    explicit FuseauDuTest(const std::string& tz) {
        const char* avant = std::getenv("TZ");
        garde_ = avant != nullptr;
        if (garde_) {
            // Copied before setenv, because the pointer from getenv may no longer be valid once
            // the environment changes.
            avant_ = avant;
        }
        setenv("TZ", tz.c_str(), 1);
        // localtime_r is not required to read TZ again by itself, so each change of the variable
        // is followed by tzset.
        tzset();
    }
    ~FuseauDuTest() {
        if (garde_) {
            setenv("TZ", avant_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    // Tells a TZ that was unset from one that was set but empty: the first has to be removed
    // again, not set to an empty text.
    bool garde_ = false;
    std::string avant_;
};

// Case 0 gives ordinary prices from 0.00 to 999.99; cases 1 to 3 give the limits of float; the two
// remaining draws out of six take arbitrary bits.
float prixAuHasard(std::mt19937_64& h) {
    switch (h() % 6) {
    case 0:
        return static_cast<float>(h() % 100000) / 100.0f;
    case 1:
        return std::numeric_limits<float>::max();
    case 2:
        return -std::numeric_limits<float>::max();
    case 3:
        return std::numeric_limits<float>::denorm_min();
    default: {
        // N'importe quel float fini, négatif compris.
        for (;;) {
            std::uint32_t bits = static_cast<std::uint32_t>(h());
            float f = 0.0f;
            std::memcpy(&f, &bits, sizeof f);
            // Infinities and NaN are drawn again. They are the patterns whose 8 exponent bits are
            // all ones, 1 in 256, so the loop rarely goes round twice.
            if (std::isfinite(f)) {
                return f;
            }
        }
    }
    }
}

// The result is at least 1, as the reading refuses zero and negative quantities.
std::int32_t quantiteAuHasard(std::mt19937_64& h) {
    switch (h() % 3) {
    case 0:
        return 1 + static_cast<std::int32_t>(h() % 5);
    case 1:
        return INT32_MAX;
    default:
        // The remainder is at most INT32_MAX - 1, so adding 1 reaches INT32_MAX without
        // overflowing.
        return 1 + static_cast<std::int32_t>(h() % INT32_MAX);
    }
}

TEST(Propriete, ChaqueCommandeEcriteSeRelit) {
    // The fixed seed makes each run draw the same sequence; adding or moving a call to h() changes
    // the draws that follow it.
    std::mt19937_64 h(20261224);
    std::unique_ptr<TableArticles> articles(new TableArticles{});
    std::unique_ptr<CommandeEnregistree> c(new CommandeEnregistree{});
    Panier panier{};
    for (int essai = 0; essai < 2000; ++essai) {
        // 24 * 60 + 59 is 1499, so the remainder goes from 0 to 2998 and minutes from -1499 to
        // 1499. For -570 the TZ text is XXX+9:30 and the offset written in the line must be -0930.
        int minutes = static_cast<int>(h() % (2 * (24 * 60 + 59) + 1)) - (24 * 60 + 59);
        char tz[32];
        // Dans TZ, le signe est à l'envers de l'écart à UTC.
        std::snprintf(tz, sizeof tz, "XXX%c%d:%02d", minutes < 0 ? '+' : '-',
                      std::abs(minutes) / 60, std::abs(minutes) % 60);
        FuseauDuTest fuseau(tz);

        std::int32_t nbArticles = 1 + static_cast<std::int32_t>(h() % TAILLE_MAX);
        for (std::int32_t i = 0; i < nbArticles; ++i) {
            articles->ref[i] = static_cast<std::int32_t>(h());
            articles->prix[i] = prixAuHasard(h);
        }
        std::int32_t nbLignes =
            essai % 10 == 0 ? TAILLE_MAX : 1 + static_cast<std::int32_t>(h() % TAILLE_MAX);
        for (std::int32_t i = 0; i < nbLignes; ++i) {
            std::int32_t a =
                static_cast<std::int32_t>(h() % static_cast<std::uint64_t>(nbArticles));
            panier.ref[i] = articles->ref[a];
            panier.qte[i] = quantiteAuHasard(h);
            // Une session n'admet qu'une ligne de prix fini.
            if (!std::isfinite(prixDeLigne(articles->prix[a], panier.qte[i]))) {
                // With quantity 1 the line price is the unit price, which prixAuHasard keeps
                // finite.
                panier.qte[i] = 1;
            }
        }
        std::int32_t client = static_cast<std::int32_t>(h());
        float deduit = essai % 7 == 0 ? std::numeric_limits<float>::max()
                                      : static_cast<float>(h() % 100000) / 100.0f;
        std::time_t quand = static_cast<std::time_t>(h() % 8000000000ULL); // jusqu'en 2223

        // Le total du récapitulatif : la somme en float des lignes.
        float totalAffiche = 0.0f;
        for (std::int32_t i = 0; i < nbLignes; ++i) {
            // References are drawn at random and could coincide, so the price is the one found by
            // the lookup, not necessarily that of the entry drawn.
            std::int32_t a = trouver_index_article(panier.ref[i], articles->ref, nbArticles);
            totalAffiche += prixDeLigne(articles->prix[a], panier.qte[i]);
        }
        char ligne[LONGUEUR_MAX_LIGNE_COMMANDE + 1];
        std::size_t longueur = 0;
        static Commande k;
        construireCommande(k, client, totalAffiche, panier, nbLignes, *articles, nbArticles, quand);
        ASSERT_TRUE(ecrireLigneCommande(k, essai + 1, centimesAffiches(deduit), ligne, sizeof ligne,
                                        longueur))
            << tz;
        ASSERT_GT(longueur, 0u);
        ASSERT_LE(longueur, LONGUEUR_MAX_LIGNE_COMMANDE);
        ASSERT_EQ(ligne[longueur - 1], '\n');
        // The line feed belongs to what is written, but analyserCommande receives the line without
        // it.
        std::string texte(ligne, longueur - 1);
        Defaut d = analyserCommande(texte.data(), texte.size(), *c);
        ASSERT_EQ(d.raison, nullptr) << d.raison << " (article " << d.article << ") : " << texte;

        std::tm local;
        ASSERT_NE(localtime_r(&quand, &local), nullptr);
        EXPECT_EQ(c->date.jour.annee, local.tm_year + 1900);
        EXPECT_EQ(c->date.heure, local.tm_hour);
        // An offset of zero must be written with a plus. Sign and size are compared separately:
        // for -570, '-' and then 9 * 60 + 30 = 570.
        EXPECT_EQ(c->date.signeEcart, minutes < 0 ? '-' : '+') << tz;
        EXPECT_EQ(c->date.heuresEcart * 60 + c->date.minutesEcart, std::abs(minutes)) << tz;
        EXPECT_EQ(c->client, client);
        EXPECT_TRUE(std::isfinite(c->total)) << texte;
        // The float is widened before the multiplication, so the product is not rounded to float:
        // 12.34f is about 12.34000015, which gives 1234.000015 and then 1234.
        EXPECT_EQ(c->deduit, std::round(static_cast<long double>(deduit) * 100.0L)) << texte;
        ASSERT_EQ(c->nbLignes, nbLignes);
        for (std::int32_t i = 0; i < nbLignes; ++i) {
            EXPECT_EQ(c->panier.ref[i], panier.ref[i]);
            EXPECT_EQ(c->panier.qte[i], panier.qte[i]);
            EXPECT_TRUE(c->prixEnregistre[i]);
            std::int32_t a = trouver_index_article(panier.ref[i], articles->ref, nbArticles);
            // Le prix relu est celui que « %.2f » a écrit, lu comme au clavier.
            char prix[64];
            // The original float cannot be expected back, since two decimals lose the rest: 0.004
            // comes back as 0. The longest text, a minus, 39 digits, a point and 2 decimals, takes
            // 43 characters out of 64.
            std::snprintf(prix, sizeof prix, "%.2f", static_cast<double>(articles->prix[a]));
            float attendu = 0.0f;
            analyserDecimal(prix, prix + std::strlen(prix), attendu);
            EXPECT_EQ(c->prixUnitaire[i], attendu) << prix;
        }
        // An infinite sum has no amount in cents to compare with; the total read back must still
        // be finite, as checked above.
        if (std::isfinite(totalAffiche)) {
            EXPECT_EQ(c->total, std::round(static_cast<long double>(totalAffiche) * 100.0L))
                << texte;
        }
        // EXPECT failures do not stop the test; leaving at the first failed trial keeps the report
        // to one case out of 2000.
        if (HasFailure()) {
            return;
        }
    }
}
