#include "shell/motdepasse.h"

#include "tests/outils/nom_de_cas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct CasCesar {
    const char* texte;
    std::int32_t decalage;
    const char* attendu;
};

class Cesar : public ::testing::TestWithParam<CasCesar> {};

TEST_P(Cesar, DecaleChaqueLettreSansDebordement) {
    const CasCesar& c = GetParam();
    std::string texte = c.texte;
    dechiffrerCesar(texte.data(), c.decalage);
    EXPECT_EQ(texte, c.attendu) << "« " << c.texte << " » décalé de " << c.decalage;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Cesar,
    ::testing::Values(
        // Décalage nul ou multiple positif de 26 : rien ne bouge.
        CasCesar{"azAZm", 0, "azAZm"}, CasCesar{"azAZm", 26, "azAZm"},
        CasCesar{"azAZm", 52, "azAZm"},
        // Rotation ordinaire, avec retour au début de l'alphabet, casse gardée.
        CasCesar{"xyzXYZ", 3, "abcABC"}, CasCesar{"azAZm", 27, "baBAn"},
        // Chiffres, ponctuation, blancs et octets UTF-8 ne changent jamais.
        CasCesar{"Ab9 !-\xC3\xA9", 1, "Bc9 !-\xC3\xA9"}, CasCesar{"2026", 7, "2026"},
        CasCesar{"", 5, ""},
        // Sous la première lettre : pas de retour à la fin de l'alphabet.
        CasCesar{"b", -1, "a"}, CasCesar{"azAZm", -1, "`y@Yl"}, CasCesar{"azAZm", -25, "Ha(AT"},
        // Multiple négatif de 26 : seuls a et A restent en place ; « b » devient
        // « H », qui n'est pas décalé une seconde fois comme une majuscule.
        CasCesar{"azAZm", -26, "a`A@S"}, CasCesar{"azAZm", -52, "a`A@S"}, CasCesar{"b", -26, "H"},
        CasCesar{"azAZm", -27, "`_@?R"},
        // Décalages extrêmes : la somme déborderait en 32 bits.
        CasCesar{"azAZm", INT32_MAX, "xwXWj"}, CasCesar{"azAZm", INT32_MAX - 1, "wvWVi"},
        CasCesar{"azAZm", INT32_MIN, "IH)(U"}, CasCesar{"azAZm", INT32_MIN + 1, "JI*)V"}),
    [](const auto& info) {
        return nomDeTexte(info.param.texte) + "_decale_de_" + nomDeNombre(info.param.decalage);
    });

// Chaque test de décodage travaille dans un dossier neuf, avec son propre
// donnee/mdp.txt (le chemin du fichier est relatif au dossier courant).
class Decodage : public ::testing::Test {
  protected:
    void SetUp() override {
        ancien = fs::current_path();
        std::string modele = (fs::temp_directory_path() / "magasin-mdp-XXXXXX").string();
        ASSERT_NE(mkdtemp(modele.data()), nullptr);
        dossier = modele;
        fs::create_directory(dossier / "donnee");
        fs::current_path(dossier);
    }
    void TearDown() override {
        fs::current_path(ancien);
        fs::remove_all(dossier);
    }
    void fichier(const std::string& contenu) {
        std::ofstream(dossier / "donnee" / "mdp.txt", std::ios::binary) << contenu;
    }
    std::int32_t essayer(std::string saisi) { return decodageMDP(saisi.data()); }

    fs::path ancien, dossier;
};

TEST_F(Decodage, FichierAbsentOuIllisibleSansToucherAuMot) {
    std::string saisi = "secret";
    EXPECT_EQ(decodageMDP(saisi.data()), -1);
    EXPECT_EQ(saisi, "secret");
    // Même un mot trop long donne -1 : le fichier passe d'abord.
    EXPECT_EQ(essayer("unmotbeaucouptroplongpourlestockage"), -1);
    fs::create_directory(dossier / "donnee" / "mdp.txt");
    EXPECT_EQ(essayer("secret"), -1);
}

TEST_F(Decodage, FichierMalFormeCommeIllisible) {
    for (const char* contenu :
         {"", " \n\t\n", "secret", "secret\n", "secret abc", "secret -", "secret 2147483648",
          "secret -2147483649", "secret x0", "secret .5"}) {
        fichier(contenu);
        EXPECT_EQ(essayer("secret"), -1) << "fichier « " << contenu << " »";
    }
}

TEST_F(Decodage, ComparaisonApresDecalage) {
    struct Cas {
        const char* contenu;
        const char* saisi;
        std::int32_t attendu;
    };
    const Cas cas[] = {
        {"secret 0", "secret", 0},
        {"secret 0", "Secret", -2},
        {"secret 0", "secre", -2},   // un début du mot ne suffit pas
        {"secret 0", "secrets", -2}, // ni un mot plus long
        {"sdwurq2026 3", "patron2026", 0},
        {"abc 29", "xyz", 0},
        {"`y@Yl -1", "azAZm", 0},
        {"zxZX -1", "ayAY", -2}, // rotation modulaire : refusée
        {"secret 0 et la suite est ignorée", "secret", 0},
        {"\n\n  secret\n\n0\n", "secret", 0},
        {"ab 3x", "xy", 0}, // l'entier s'arrête au premier caractère qui n'en est pas
        {"secret 0x10", "secret", 0},
        // 19 octets : admis ; 20 : refusé des deux côtés.
        {"abcdefghijklmnopqrs 0", "abcdefghijklmnopqrs", 0},
        {"abcdefghijklmnopqrst 0", "abcdefghijklmnopqrs", -2},
        {"abcdefghijklmnopqrst 0", "abcdefghijklmnopqrst", -2},
        {"abcdefghijklmnopqrs 0", "abcdefghijklmnopqrst", -2},
        {"\xC3\xA9t\xC3\xA9 1", "\xC3\xA9s\xC3\xA9", 0},
    };
    for (const Cas& c : cas) {
        fichier(c.contenu);
        EXPECT_EQ(essayer(c.saisi), c.attendu)
            << "fichier « " << c.contenu << " », saisi « " << c.saisi << " »";
    }
}

} // namespace
