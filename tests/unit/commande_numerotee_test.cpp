// Le numéro d'une commande, donné depuis la fin de donnee/commandes.txt, et
// les montants de sa ligne, comptés en centimes affichés.
#include "shell/texte/centimes.h"
#include "store/fichiers/journal_commandes.h"
#include "store/fichiers/ligne_commande.h"
#include "tests/outils/dossier_de_test.h"
#include "tests/outils/nom_de_cas.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

TEST(Centimes, CommeLesEcritPourcentPointDeuxF) {
    EXPECT_EQ(centimesAffiches(0.125f), 12.0L); // la moitié va au chiffre pair
    EXPECT_EQ(centimesAffiches(0.425f), 43.0L);
    EXPECT_EQ(centimesAffiches(49.99f), 4999.0L);
    EXPECT_EQ(centimesAffiches(-0.004f), 0.0L); // -0.00 compte 0
    EXPECT_EQ(centimesAffiches(-12.05), -1205.0L);
    EXPECT_EQ(centimesAffiches(8568459776.0f), 856845977600.0L);
    EXPECT_EQ(centimesAffiches(FLT_MAX), static_cast<long double>(FLT_MAX) * 100.0L);
}

TEST(Centimes, TexteDesCentimesEntiers) {
    const struct {
        long double centimes;
        const char* texte;
    } cas[] = {{0.0L, "0.00"},
               {-0.0L, "0.00"},
               {5.0L, "0.05"},
               {-5.0L, "-0.05"},
               {1925.0L, "19.25"},
               {-123456.0L, "-1234.56"},
               {1e20L, "1000000000000000000.00"}};
    for (const auto& c : cas) {
        char texte[TAILLE_TEXTE_CENTIMES];
        texteCentimes(c.centimes, texte);
        EXPECT_STREQ(texte, c.texte);
    }
}

// La ligne nouvelle : numéro, date, client, total, déduit, crédit, articles.
TEST(LigneCommande, NumeroEnTeteEtCreditApresLeDeduit) {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    auto k = std::make_unique<Commande>();
    k->numClient = 2;
    k->nbLignes = 2;
    k->total = 24.25;
    k->quand = 1798100000;
    k->credit = 243.0L;
    k->ref[0] = 12;
    k->qte[0] = 3;
    k->prixUnitaire[0] = 4.25f;
    k->ref[1] = 45;
    k->qte[1] = 10;
    k->prixUnitaire[1] = 1.15f;
    char ligne[LONGUEUR_MAX_LIGNE_COMMANDE + 1];
    std::size_t longueur = 0;
    ASSERT_TRUE(ecrireLigneCommande(*k, 17, 500.0L, ligne, sizeof ligne, longueur));
    EXPECT_EQ(std::string(ligne, longueur),
              "17\t2026-12-24T08:13:20+0000\t2\t24.25\t5.00\t2.43\t12:3:4.25\t45:10:1.15\n");
    // Relue : le numéro et le crédit reviennent.
    auto lue = std::make_unique<CommandeEnregistree>();
    Defaut d = analyserCommande(ligne, longueur - 1, *lue);
    EXPECT_EQ(d.raison, nullptr);
    EXPECT_TRUE(lue->numerotee);
    EXPECT_EQ(lue->numero, 17);
    EXPECT_EQ(lue->credit, 243.0L);
    EXPECT_EQ(lue->deduit, 500.0L);
    // Un crédit négatif garde son signe ; un numéro nul ne s'écrit pas.
    k->credit = -5.0L;
    ASSERT_TRUE(ecrireLigneCommande(*k, 1, 0.0L, ligne, sizeof ligne, longueur));
    EXPECT_NE(std::string(ligne, longueur).find("\t0.00\t-0.05\t"), std::string::npos);
    EXPECT_FALSE(ecrireLigneCommande(*k, 0, 0.0L, ligne, sizeof ligne, longueur));
    ::unsetenv("TZ");
    ::tzset();
}

struct CasNumero {
    const char* nom;
    std::string contenu;
    std::int64_t numero; // attendu ; 0 : refusé (EOVERFLOW)
};

const std::string ANCIENNE = "2026-12-24T09:15:02+0100\t2\t4.25\t0.00\t12:1\n";
const std::string NUMEROTEE = "\t2026-12-24T09:15:02+0100\t2\t4.25\t0.00\t0.43\t12:1:4.25\n";

// La ligne numérotée « numero » (sans saut final si « finie » est faux).
std::string numerotee(const char* numero, bool finie = true) {
    std::string ligne = numero;
    ligne += NUMEROTEE;
    if (!finie) {
        ligne.pop_back();
    }
    return ligne;
}

// Plus de lignes anciennes qu'un bloc de lecture n'en tient : le rang se
// compte à travers les blocs.
std::string lignesAnciennes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += ANCIENNE;
    }
    return s;
}

class NumeroSuivant : public essai::DansUnDossierNeuf,
                      public ::testing::WithParamInterface<CasNumero> {};

TEST_P(NumeroSuivant, DepuisLaFinDuFichier) {
    const CasNumero& c = GetParam();
    essai::ecrire("donnee/commandes.txt", c.contenu);
    int fd = ::open("donnee/commandes.txt", O_RDONLY);
    ASSERT_GE(fd, 0);
    std::int64_t numero = 0;
    int erreur = 0;
    bool donne = numeroSuivant(fd, static_cast<off_t>(c.contenu.size()), numero, erreur);
    ::close(fd);
    EXPECT_EQ(donne, c.numero != 0);
    EXPECT_EQ(donne ? numero : 0, c.numero);
    EXPECT_EQ(erreur, donne ? 0 : EOVERFLOW);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NumeroSuivant,
    ::testing::Values(
        CasNumero{"vide", "", 1},
        // Les lignes d'avant la numérotation : leur rang, lisibles ou non.
        CasNumero{"uneAncienne", ANCIENNE, 2},
        CasNumero{"anciennesEtIllisibles", ANCIENNE + "bonjour\n\n" + ANCIENNE, 5},
        CasNumero{"ancienneSansSautFinal", ANCIENNE.substr(0, ANCIENNE.size() - 1), 2},
        CasNumero{"anciennesSurPlusieursBlocs", lignesAnciennes(1000), 1001},
        // La dernière ligne numérotée décide, pas le nombre de lignes.
        CasNumero{"apresUneNumerotee", ANCIENNE + numerotee("12"), 13},
        CasNumero{"numeroteeSansSautFinal", numerotee("7", false), 8},
        // Une ligne qui suit la dernière numérotée compte pour un.
        CasNumero{"illisiblesApresLaNumerotee", numerotee("3") + "bonjour\n" + ANCIENNE, 6},
        CasNumero{"numeroteeLoinDerriere", numerotee("40") + lignesAnciennes(1000), 1041},
        // Ni zéro, ni zéro de tête, ni signe, ni trop de chiffres : pas un numéro.
        CasNumero{"zeroNEstPasUnNumero", ANCIENNE + numerotee("0"), 3},
        CasNumero{"zeroDeTete", ANCIENNE + numerotee("07"), 3},
        CasNumero{"signe", ANCIENNE + numerotee("+7"), 3},
        CasNumero{"auDelaDe64Bits", ANCIENNE + numerotee("9223372036854775808"), 3},
        CasNumero{"dernierNumeroPossible", numerotee("9223372036854775806"), 9223372036854775807},
        CasNumero{"plusDeNumero", numerotee("9223372036854775807"), 0}),
    ParSonNom());

} // namespace
