#include "shell/dialogue/motdepasse.h"

#include "tests/outils/dossier_de_test.h"
#include "tests/outils/nom_de_cas.h"

#include <gtest/gtest.h>

#include <climits>
#include <crypt.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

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
class Decodage : public essai::DansUnDossierNeuf {
  protected:
    void fichier(const std::string& contenu) { essai::ecrire("donnee/mdp.txt", contenu); }
    std::int32_t essayer(const std::string& saisi) {
        return decodageMDP(saisi.data(), saisi.size());
    }
};

TEST_F(Decodage, FichierAbsentOuIllisibleSansToucherAuMot) {
    std::string saisi = "secret";
    EXPECT_EQ(decodageMDP(saisi.data(), saisi.size()), -1);
    EXPECT_EQ(saisi, "secret");
    // Même un mot trop long donne -1 : le fichier passe d'abord.
    EXPECT_EQ(essayer("unmotbeaucouptroplongpourlestockage"), -1);
    fs::create_directory("donnee/mdp.txt");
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

// Une empreinte calculée ici pour préparer le fichier, par la méthode donnée
// (nullptr : celle que la bibliothèque préfère) ; vide si elle échoue.
std::string empreinte(const std::string& mot, const char* methode = nullptr) {
    char sel[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn(methode, 0, nullptr, 0, sel, sizeof sel) == nullptr) {
        return "";
    }
    struct crypt_data calcul = {};
    const char* resultat = crypt_rn(mot.c_str(), sel, &calcul, sizeof calcul);
    return resultat == nullptr ? "" : resultat;
}

TEST_F(Decodage, LesDeuxFormatsPourLeMemeMot) {
    const std::string fichiers[] = {
        "sdwurq2026 3\n",
        empreinte("patron2026") + "\n",
        empreinte("patron2026", "$6$") + "\n",
        empreinte("patron2026", "$5$") + "\n",
    };
    struct Cas {
        const char* saisi;
        std::int32_t attendu;
    };
    const Cas cas[] = {
        {"patron2026", 0},   {"patron2027", -2}, // voisin
        {"patron202", -2},                       // début du mot
        {"patron20266", -2},                     // mot plus long
        {"Patron2026", -2},  {"", -2},
    };
    for (const std::string& contenu : fichiers) {
        ASSERT_GT(contenu.size(), 1u) << "empreinte impossible à préparer";
        fichier(contenu);
        for (const Cas& c : cas) {
            EXPECT_EQ(essayer(c.saisi), c.attendu)
                << "fichier « " << contenu << " », saisi « " << c.saisi << " »";
        }
    }
}

TEST_F(Decodage, UnOctetNulNeTermineRien) {
    const std::string h = empreinte("patron2026");
    ASSERT_FALSE(h.empty());
    std::string abimee = h;
    abimee[h.size() / 2] = '\0';
    struct Cas {
        std::string contenu;
        std::string saisi;
        std::int32_t attendu;
    };
    const Cas cas[] = {
        // Saisi : jamais admis, quel que soit le format.
        {"sdwurq2026 3\n", "patron2026\0junk"s, -2},
        {"sdwurq2026 3\n", "patron2026\0"s, -2},
        {"sdwurq2026 3\n", "\0"s, -2},
        {h + "\n", "patron2026\0junk"s, -2},
        {h + "\n", "patron2026\0"s, -2},
        // Dans le fichier : le fichier est mal formé.
        {"\0 3\n"s, "\0"s, -1},
        {"\0 3\n"s, "", -1},
        {"ab\0cd 0\n"s, "ab", -1},
        {"ab\0cd 0\n"s, "ab\0cd"s, -1},
        {abimee + "\n", "patron2026", -1},
    };
    for (const Cas& c : cas) {
        fichier(c.contenu);
        EXPECT_EQ(essayer(c.saisi), c.attendu) << "cas n° " << (&c - cas);
    }
}

TEST_F(Decodage, UneEmpreinteSuivieDeBlancsSeulement) {
    const std::string h = empreinte("secret");
    ASSERT_FALSE(h.empty());
    struct Cas {
        std::string contenu;
        std::int32_t attendu;
    };
    const Cas cas[] = {
        {h + "\n", 0},
        {h, 0},
        {"\n\t " + h + " \r\n\n", 0},
        {h + " autre\n", -1}, // un second mot : ni l'un ni l'autre format
        {h + " -\n", -1},
        // Suivie d'un entier, c'est l'ancien format : un mot de plus de 19
        // octets, que rien n'égale.
        {h + " 3\n", -2},
        {"motseul\n", -1}, // sans « $ », il manque le décalage
    };
    for (const Cas& c : cas) {
        fichier(c.contenu);
        EXPECT_EQ(essayer("secret"), c.attendu) << "fichier « " << c.contenu << " »";
    }
}

TEST_F(Decodage, EmpreinteQueLaBibliothequeRefuse) {
    for (const std::string& contenu : {"$\n"s, "$zz$abc\n"s, "$y$\n"s, "$y$j9T$abc$def\n"s,
                                       "$2b$\n"s, "$" + std::string(400, 'a')}) {
        fichier(contenu);
        EXPECT_EQ(essayer("secret"), -1) << "fichier « " << contenu << " »";
    }
}

TEST_F(Decodage, CentVingtHuitOctetsAuPlusAvecUneEmpreinte) {
    const std::string mot128 = std::string(120, 'm') + "Zorglub7";
    const std::string mot129 = mot128 + "x";
    fichier(empreinte(mot128) + "\n");
    EXPECT_EQ(essayer(mot128), 0);
    EXPECT_EQ(essayer(mot129), -2);
    EXPECT_EQ(essayer(mot128.substr(0, 127)), -2);
    // Même quand l'empreinte est bien celle du mot : il est trop long.
    fichier(empreinte(mot129) + "\n");
    EXPECT_EQ(essayer(mot129), -2);
}

TEST_F(Decodage, MarqueDOrdreAuDebutDuFichierIgnoree) {
    fichier("\xEF\xBB\xBF"
            "sdwurq2026 3\n");
    EXPECT_EQ(essayer("patron2026"), 0);
    // Ailleurs qu'au tout début, ce sont des octets du mot.
    fichier(" \xEF\xBB\xBF"
            "sdwurq2026 3\n");
    EXPECT_EQ(essayer("patron2026"), -2);
}

// Un tube ou un périphérique à la place du fichier : refusé comme un fichier
// qui ne s'ouvre pas, sans jamais attendre (un enfant bloqué serait arrêté
// par l'alarme, et le test échouerait).
TEST_F(Decodage, TubeOuPeripheriqueRefusesSansAttendre) {
    for (int cas = 0; cas < 2; ++cas) {
        fs::remove("donnee/mdp.txt");
        if (cas == 0) {
            ASSERT_EQ(::mkfifo("donnee/mdp.txt", 0600), 0);
        } else {
            fs::create_symlink("/dev/zero", "donnee/mdp.txt");
        }
        pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(10);
            ::_exit(essayer("patron2026") == -1 ? 0 : 1);
        }
        int etat = 0;
        ASSERT_EQ(::waitpid(pid, &etat, 0), pid);
        EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0)
            << (cas == 0 ? "tube" : "périphérique") << " : état " << etat;
    }
}

} // namespace
