// magasin-mdp joué pour de vrai dans un dossier neuf : ce qu'il écrit doit
// être admis par le contrôle du programme, et ce qu'il refuse ne rien toucher.
#include "mdp/preparation.h"
#include "shell/motdepasse.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string lire(const fs::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

void ecrireFichier(const fs::path& chemin, const std::string& contenu) {
    std::ofstream(chemin, std::ios::binary) << contenu;
}

// Le contenu de donnee/, nom par nom : un temporaire oublié s'y verrait.
std::map<std::string, std::string> contenuDonnee(const fs::path& travail) {
    std::map<std::string, std::string> fichiers;
    for (const auto& entree : fs::directory_iterator(travail / "donnee")) {
        fichiers[entree.path().filename().string()] =
            entree.is_regular_file() ? lire(entree.path()) : "<dossier>";
    }
    return fichiers;
}

struct Dossier {
    fs::path racine;
    fs::path travail; // le dossier courant du programme

    Dossier() {
        char modele[] = "/tmp/magasin-mdp-XXXXXX";
        racine = ::mkdtemp(modele);
        travail = racine / "travail";
        fs::create_directory(travail);
    }
    ~Dossier() { fs::remove_all(racine); }
};

struct Resultat {
    int statut;
    std::string sortie;
    std::string erreur;
};

Resultat lancer(const Dossier& d, const std::string& entree, const std::string& arguments = "") {
    ecrireFichier(d.racine / "entree", entree);
    std::string commande = "cd '" + d.travail.string() + "' && '" MAGASIN_MDP "' " + arguments +
                           " <../entree >../sortie 2>../erreur";
    int brut = std::system(commande.c_str());
    Resultat r;
    r.statut = WIFEXITED(brut) ? WEXITSTATUS(brut) : -1;
    r.sortie = lire(d.racine / "sortie");
    r.erreur = lire(d.racine / "erreur");
    return r;
}

// Le vrai contrôle, lancé dans le dossier où l'outil a écrit.
std::int32_t controler(const fs::path& travail, const std::string& mot) {
    fs::path avant = fs::current_path();
    fs::current_path(travail);
    std::int32_t resultat = decodageMDP(mot.data(), mot.size());
    fs::current_path(avant);
    return resultat;
}

struct CasAdmis {
    const char* nom;
    const char* mot;
    std::int32_t decalage;
};

void PrintTo(const CasAdmis& cas, std::ostream* os) {
    *os << cas.nom;
}

class Admis : public ::testing::TestWithParam<CasAdmis> {};

TEST_P(Admis, LeControleAdmetLeMotEtRefuseSonVoisin) {
    const CasAdmis& cas = GetParam();
    Dossier d;
    fs::create_directory(d.travail / "donnee");
    // Un ancien fichier trop ouvert : le nouveau doit être 0600 quand même.
    ecrireFichier(d.travail / "donnee/mdp.txt", "ancien 1\n");
    fs::permissions(d.travail / "donnee/mdp.txt", fs::perms(0644));
    std::string mot = cas.mot;
    std::string decalage = std::to_string(cas.decalage);

    Resultat r = lancer(d, mot + "\n" + mot + "\n" + decalage + "\n");

    ASSERT_EQ(r.statut, 0) << r.erreur;
    EXPECT_EQ(r.erreur, "");
    EXPECT_NE(r.sortie.find("donnee/mdp.txt (l'ancien est remplacé)"), std::string::npos)
        << r.sortie;
    auto fichiers = contenuDonnee(d.travail);
    ASSERT_EQ(fichiers.size(), 1u);
    const std::string& contenu = fichiers["mdp.txt"];
    std::size_t blanc = contenu.find(' ');
    ASSERT_NE(blanc, std::string::npos) << contenu;
    EXPECT_EQ(contenu.substr(blanc + 1), decalage + "\n");
    struct stat etat;
    ASSERT_EQ(::stat((d.travail / "donnee/mdp.txt").c_str(), &etat), 0);
    EXPECT_EQ(etat.st_mode & 0777, 0600u);

    EXPECT_EQ(controler(d.travail, mot), 0) << contenu;
    std::string voisin = mot;
    voisin.back() = voisin.back() == 'a' ? 'b' : 'a';
    EXPECT_EQ(controler(d.travail, voisin), -2) << contenu;
    EXPECT_EQ(controler(d.travail, mot.substr(0, mot.size() - 1)), -2) << contenu;
}

INSTANTIATE_TEST_SUITE_P(
    Decalages, Admis,
    ::testing::Values(CasAdmis{"positif", "patron2026", 3}, CasAdmis{"passeDeZaA", "xyzXYZ", 5},
                      CasAdmis{"nul", "Zebre-42!", 0},
                      CasAdmis{"sousLaPremiereLettre", "abcABC", -1},
                      CasAdmis{"multipleNegatifDe26", "azerty", -26},
                      CasAdmis{"octetsAccentuesInchanges", "étéÀ", -3},
                      CasAdmis{"minimum", "mOt", INT32_MIN}, CasAdmis{"maximum", "mOt", INT32_MAX},
                      CasAdmis{"dixNeufOctets", "exactement19octets!", 7}),
    [](const ::testing::TestParamInfo<CasAdmis>& info) { return std::string(info.param.nom); });

TEST(Decalage, RedemandeJusquaUnEntierSeulSurSaLigne) {
    Dossier d;
    fs::create_directory(d.travail / "donnee");
    Resultat r = lancer(d, "secret\nsecret\ntrois\n2147483648\n3 4\n\n  -2  \n");
    ASSERT_EQ(r.statut, 0) << r.erreur;
    std::size_t refus = 0;
    for (std::size_t i = r.sortie.find("Décalage invalide"); i != std::string::npos;
         i = r.sortie.find("Décalage invalide", i + 1)) {
        ++refus;
    }
    EXPECT_EQ(refus, 4u) << r.sortie;
    EXPECT_EQ(lire(d.travail / "donnee/mdp.txt").substr(6), " -2\n");
    EXPECT_EQ(controler(d.travail, "secret"), 0);
}

struct CasRefuse {
    const char* nom;
    std::string entree;
    const char* arguments;
    const char* motif; // dans l'erreur standard
};

void PrintTo(const CasRefuse& cas, std::ostream* os) {
    *os << cas.nom;
}

class Refuse : public ::testing::TestWithParam<CasRefuse> {};

TEST_P(Refuse, StatutUnEtRienDecrit) {
    const CasRefuse& cas = GetParam();
    Dossier d;
    fs::create_directory(d.travail / "donnee");
    ecrireFichier(d.travail / "donnee/mdp.txt", "sdwurq2026 3\n");
    auto avant = contenuDonnee(d.travail);

    Resultat r = lancer(d, cas.entree, cas.arguments);

    EXPECT_EQ(r.statut, 1);
    EXPECT_NE(r.erreur.find(cas.motif), std::string::npos) << r.erreur;
    EXPECT_EQ(contenuDonnee(d.travail), avant);
    EXPECT_EQ(controler(d.travail, "patron2026"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Saisies, Refuse,
    ::testing::Values(
        CasRefuse{"espace", "mon mot\nmon mot\n3\n", "", "blanc"},
        CasRefuse{"tabulation", "mon\tmot\nmon\tmot\n3\n", "", "blanc"},
        CasRefuse{"blancEnTete", " secret\n secret\n3\n", "", "blanc"},
        CasRefuse{"tabulationVerticale", "a\vb\na\vb\n3\n", "", "blanc"},
        CasRefuse{"retourChariot", "secret\r\nsecret\r\n3\n", "", "blanc"},
        CasRefuse{"vide", "\nsecret\nsecret\n3\n", "", "vide"},
        CasRefuse{"vingtOctets", "abcdefghijklmnopqrst\nabcdefghijklmnopqrst\n3\n", "",
                  "19 octets"},
        // Dix lettres, mais vingt octets.
        CasRefuse{"accentsVingtOctets", "éééééééééé\néééééééééé\n3\n", "", "19 octets"},
        CasRefuse{"tresLong",
                  "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzab"
                  "cdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\n",
                  "", "19 octets"},
        CasRefuse{"caractereNul", std::string("ab\0cd\nab\0cd\n3\n", 15), "", "nul"},
        CasRefuse{"saisiesDifferentes", "secret\nsecreT\n3\n", "", "diffèrent"},
        CasRefuse{"confirmationPlusLongue", "secret\nsecrets\n3\n", "", "diffèrent"},
        CasRefuse{"finAvantConfirmation", "secret\n", "", "Fin de l'entrée"},
        CasRefuse{"finAvantDecalage", "secret\nsecret\n", "", "Fin de l'entrée"},
        CasRefuse{"finAuDecalageInvalide", "secret\nsecret\nabc\n", "", "Fin de l'entrée"},
        CasRefuse{"entreeVide", "", "", "Fin de l'entrée"},
        CasRefuse{"argument", "secret\nsecret\n3\n", "secret", "aucun argument"}),
    [](const ::testing::TestParamInfo<CasRefuse>& info) { return std::string(info.param.nom); });

TEST(Refus, SansDossierDonneeRienNestCree) {
    Dossier d;
    Resultat r = lancer(d, "secret\nsecret\n3\n");
    EXPECT_EQ(r.statut, 1);
    EXPECT_NE(r.erreur.find("donnee/"), std::string::npos) << r.erreur;
    EXPECT_EQ(r.sortie, "") << "rien ne doit être demandé";
    EXPECT_TRUE(fs::is_empty(d.travail));
}

TEST(Refus, UnRemplacementImpossibleNeLaissePasDeTemporaire) {
    Dossier d;
    // Un dossier à la place du fichier : le rename échoue après l'écriture.
    fs::create_directories(d.travail / "donnee/mdp.txt");
    ecrireFichier(d.travail / "donnee/mdp.txt/garde", "x");
    auto avant = contenuDonnee(d.travail);
    Resultat r = lancer(d, "secret\nsecret\n3\n");
    EXPECT_EQ(r.statut, 1);
    EXPECT_NE(r.erreur.find("rename"), std::string::npos) << r.erreur;
    EXPECT_EQ(contenuDonnee(d.travail), avant);
    EXPECT_EQ(lire(d.travail / "donnee/mdp.txt/garde"), "x");
}

} // namespace
