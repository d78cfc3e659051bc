// Le remplacement des fichiers de données au plus près : réécriture sur place
// quand le dossier ne permet rien d'autre, temporaires, copies, liens.
#include "shell/dialogue/motdepasse.h"
#include "shell/texte/liens.h"
#include "shell/texte/sortie.h"
#include "store/disque/remplacement.h"
#include "store/fichiers/fichiers.h"
#include "store/fichiers/journal_commandes.h"
#include "store/sauvegarde.h"
#include "store/tables/reserve.h"
#include "tests/outils/dossier_de_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using essai::ecrire;
using essai::entrees;
using essai::lire;

constexpr const char* CLIENTS = "donnee/client.txt";
constexpr uid_t NOBODY = 65534;

class Enregistrement : public essai::DansUnDossierNeuf {};

// Ce que fait « action » dans un enfant sous le compte nobody (root ne voit
// pas les droits d'un dossier), ou sous le compte courant ; son code de sortie.
template <typename Action> int dansUnEnfantSansDroits(Action action) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        if (::geteuid() == 0 && (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)) {
            ::_exit(120);
        }
        ::_exit(action());
    }
    int etat = 0;
    ::waitpid(pid, &etat, 0);
    return WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
}

// Le dossier du test (créé en 0700) et tout ce qu'il contient, à nobody.
void confierANobody() {
    if (::geteuid() == 0) {
        for (const auto& e : fs::recursive_directory_iterator(".")) {
            EXPECT_EQ(::lchown(e.path().c_str(), NOBODY, NOBODY), 0);
        }
        EXPECT_EQ(::chown(".", NOBODY, NOBODY), 0);
    }
}

mode_t modeDe(const char* chemin) {
    struct stat etat;
    return ::stat(chemin, &etat) == 0 ? etat.st_mode & 07777 : 0;
}

// Réécrit client.txt avec « nouveau » et le mode 0600 dans un donnee/ où rien
// ne peut se créer ; rend l'errno de l'échec, 0 si réussi.
int reecrireDansDossierFige(const std::string& nouveau, rlim_t limite = RLIM_INFINITY) {
    confierANobody();
    ::chmod("donnee", 0555);
    int code = dansUnEnfantSansDroits([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit l = {limite, limite};
        ::setrlimit(RLIMIT_FSIZE, &l);
        Cible cible;
        int erreur = 0;
        if (!trouverCible(CLIENTS, cible, erreur)) {
            return 100;
        }
        cible.mode = 0600;
        int retour = 0;
        bool reussi = remplacerFichier(cible, nouveau.data(), nouveau.size(), erreur, &retour);
        return reussi ? 0 : retour != 0 ? 101 : erreur;
    });
    ::chmod("donnee", 0755);
    return code;
}

struct CasSurPlace {
    const char* nom;
    std::string ancien;
    std::string nouveau;
};

// n clients « i cagnotte 0 », de bien plus de 64 Kio pour quelques milliers :
// une réécriture sur place n'a pas de plafond.
std::string clientsNumerotes(int n, const char* cagnotte) {
    std::string texte;
    for (int i = 1; i <= n; ++i) {
        texte += std::to_string(i) + " " + cagnotte + " 0\n";
    }
    return texte;
}

class SurPlace : public Enregistrement, public ::testing::WithParamInterface<CasSurPlace> {};

// Plus court, plus long, vide : les nouveaux octets exactement, le mode d'un
// remplacement, aucun fichier créé.
TEST_P(SurPlace, NouveauContenuExactEtModeDuRemplacement) {
    const CasSurPlace& c = GetParam();
    ecrire(CLIENTS, c.ancien);
    ::chmod(CLIENTS, 0644);
    ASSERT_EQ(reecrireDansDossierFige(c.nouveau), 0);
    EXPECT_EQ(lire(CLIENTS), c.nouveau);
    EXPECT_EQ(modeDe(CLIENTS), 0600u);
    EXPECT_EQ(entrees("donnee"), std::vector<std::string>{"client.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Cas, SurPlace,
    ::testing::Values(CasSurPlace{"plusCourt", "1 1.00 0\n2 2.00 0\n250 0.00 0\n", "1 1.00 0\n"},
                      CasSurPlace{"plusLong", "1 1.00 0\n", "1 1.00 0\n2 2.00 0\n3 3.00 0\n"},
                      CasSurPlace{"versVide", "1 1.00 0\n", ""},
                      CasSurPlace{"depuisVide", "", "7 0.00 0\n"},
                      CasSurPlace{"auDelaDe64Kio", clientsNumerotes(8000, "1.00"),
                                  clientsNumerotes(30000, "12.50")}),
    [](const ::testing::TestParamInfo<CasSurPlace>& info) { return std::string(info.param.nom); });

// La place manque (limite de taille) : rien n'a changé, ni les octets ni le
// mode, et la cause est la vraie.
// I1 : même sans place, l'ancien contenu reste entier.
// Les anciens octets sont gardés à la taille du fichier, grand ou petit.
TEST_F(Enregistrement, SurPlaceSansPlaceLAncienResteEntier) {
    struct Cas {
        const char* nom;
        std::string ancien;
        std::string nouveau;
        rlim_t limite;
    };
    const Cas cas[] = {
        {"petit", "1 1.00 0\n", std::string(100, '9') + "\n", 50},
        {"auDelaDe64Kio", clientsNumerotes(8000, "1.00"), clientsNumerotes(30000, "12.50"), 200000},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ecrire(CLIENTS, c.ancien);
        ::chmod(CLIENTS, 0644);
        EXPECT_EQ(reecrireDansDossierFige(c.nouveau, c.limite), EFBIG);
        EXPECT_EQ(lire(CLIENTS), c.ancien);
        EXPECT_EQ(modeDe(CLIENTS), 0644u);
    }
}

// Une table pleine (TAILLE_MAX clients : 100 000 dans la construction du
// banc, des Mio) chargée, changée et sauvée par l'étape de sauvegarde dans un
// donnee/ où rien ne se crée : réécrite sur place, chaque ligne revient.
TEST_F(Enregistrement, SurPlaceUneTablePleineRevientEntiere) {
    auto fichier = [](std::int32_t changee) {
        std::string texte;
        char ligne[64];
        for (std::int32_t i = 0; i < TAILLE_MAX; ++i) {
            std::snprintf(ligne, sizeof ligne, "%d %.2f %d\n", 2 * i + 1, i == changee ? 7.5 : 1.0,
                          i % 2);
            texte += ligne;
        }
        return texte;
    };
    const std::int32_t changee = TAILLE_MAX - 1;
    ecrire(CLIENTS, fichier(-1));
    TableClients* clients = reserver<TableClients>();
    ASSERT_NE(clients, nullptr);
    confierANobody();
    ::chmod("donnee", 0555);
    int code = dansUnEnfantSansDroits([&] {
        std::int32_t n = charger_clients(*clients, TAILLE_MAX);
        if (n != TAILLE_MAX) {
            return 100;
        }
        clients->cagnotte[changee] = 7.5f;
        return sauvegarde_clients(*clients, n) ? 0 : 101;
    });
    ::chmod("donnee", 0755);
    rendre(clients);
    EXPECT_EQ(code, 0);
    // Comparés d'un bloc : l'écart ligne à ligne de 100 000 lignes serait trop long à dire.
    const std::string lu = lire(CLIENTS);
    EXPECT_TRUE(lu == fichier(changee)) << lu.size() << " octets relus";
    EXPECT_EQ(entrees("donnee"), std::vector<std::string>{"client.txt"});
}

// Le fichier d'un autre : son mode ne peut être posé, rien n'est écrit.
TEST_F(Enregistrement, SurPlaceModeImpossibleRienNEstEcrit) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "IGNORÉ : il faut root pour donner client.txt à un autre compte que nobody";
    }
    ecrire(CLIENTS, "1 1.00 0\n");
    confierANobody();
    ::chmod(CLIENTS, 0666);
    ASSERT_EQ(::chown(CLIENTS, 0, 0), 0); // à root, inscriptible par nobody
    ::chmod("donnee", 0555);
    int code = dansUnEnfantSansDroits([] {
        Cible cible;
        int erreur = 0;
        if (!trouverCible(CLIENTS, cible, erreur)) {
            return 100;
        }
        cible.mode = 0600;
        return remplacerFichier(cible, "2 0.00 0\n", 9, erreur) ? 0 : erreur;
    });
    ::chmod("donnee", 0755);
    EXPECT_EQ(code, EPERM);
    EXPECT_EQ(lire(CLIENTS), "1 1.00 0\n");
    EXPECT_EQ(modeDe(CLIENTS), 0666u);
}

// Seuls les temporaires au nom exact de ce fichier s'en vont ; aucun autre
// fichier, même d'un nom voisin, n'est touché.
TEST_F(Enregistrement, TemporairesLaissesEnlevesParLaSauvegardeSuivante) {
    ecrire(CLIENTS, "1 1.00 0\n");
    const std::vector<std::string> gardes = {
        ".client.txt.magasin-AbC12",    ".client.txt.magasin-AbC1234", "client.txt.magasin-AbC123",
        ".articles.txt.magasin-AbC123", ".client.txt.magasin-Ab_123",  "client.txt.XyZ123",
        ".client.txt.magasin-avant", // l'ancien gardé par un export (garderAncien)
    };
    ecrire("donnee/.client.txt.magasin-AbC123", "laissé par une sauvegarde tuée");
    for (const std::string& nom : gardes) {
        ecrire("donnee/" + nom, "à quelqu'un d'autre");
    }
    fs::create_directory("donnee/.client.txt.magasin-Dos123");
    fs::create_symlink("client.txt", "donnee/.client.txt.magasin-Lie123");
    TableClients c{};
    ASSERT_EQ(charger_clients(c, TAILLE_MAX), 1);
    EXPECT_TRUE(sauvegarde_clients(c, 1));
    std::vector<std::string> attendu = gardes;
    attendu.push_back(".client.txt.magasin-Dos123");
    attendu.push_back(".client.txt.magasin-Lie123");
    attendu.push_back("client.txt");
    std::sort(attendu.begin(), attendu.end());
    EXPECT_EQ(entrees("donnee"), attendu);
}

// Une « copie » qui est le fichier lui-même (lien dur) n'en est pas une : la
// vraie copie prend le nom suivant.
TEST_F(Enregistrement, CopieQuiEstLeFichierLuiMemePasRetenue) {
    const std::string ancien = "1 1.00 0\n2 x\n";
    ecrire(CLIENTS, ancien);
    fs::create_hard_link(CLIENTS, "donnee/client.txt.bak");
    char copie[TAILLE_CHEMIN];
    int erreur = 0;
    ASSERT_TRUE(garderCopie(CLIENTS, "donnee/client.txt.bak", copie, erreur));
    EXPECT_STREQ(copie, "donnee/client.txt.bak.1");
    EXPECT_EQ(lire("donnee/client.txt.bak.1"), ancien);
    EXPECT_EQ(fs::hard_link_count("donnee/client.txt.bak.1"), 1u);
}

TEST_F(Enregistrement, PlusAucunNomDeCopieLibreLeMessageLeDit) {
    ecrire(CLIENTS, "1 1.00 0\n");
    fs::create_directory("donnee/client.txt.bak");
    for (int i = 1; i < NOMBRE_COPIES; ++i) {
        fs::create_directory("donnee/client.txt.bak." + std::to_string(i));
    }
    char copie[TAILLE_CHEMIN];
    int erreur = 0;
    EXPECT_FALSE(garderCopie(CLIENTS, "donnee/client.txt.bak", copie, erreur));
    EXPECT_EQ(erreur, ERREUR_COPIES_EPUISEES);
    EXPECT_STREQ(texteErreur(erreur), "plus aucun nom libre pour la copie (.bak à .bak.999)");
}

// Les liens comme les protège le noyau : suivis s'ils sont à qui lance le
// programme ou au propriétaire de leur dossier, jamais sinon.
TEST_F(Enregistrement, LiensSuivisSelonLeurProprietaire) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "IGNORÉ : il faut root pour poser des liens au nom d'autres comptes";
    }
    fs::create_directories("autre");
    ecrire("cible.txt", "1 1.00 0\n");
    struct Cas {
        const char* nom;
        const char* dossier;
        uid_t proprietaireDossier;
        uid_t proprietaireLien;
        bool suivi;
    };
    const Cas cas[] = {
        {"aQuiLanceLeProgramme", "donnee", 0, 0, true},
        {"auProprietaireDuDossier", "autre", NOBODY, NOBODY, true},
        {"aUnAutre", "donnee", 0, NOBODY, false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        std::string lien = std::string(c.dossier) + "/" + c.nom;
        fs::create_symlink(fs::absolute("cible.txt"), lien);
        ASSERT_EQ(::lchown(lien.c_str(), c.proprietaireLien, c.proprietaireLien), 0);
        ASSERT_EQ(::chown(c.dossier, c.proprietaireDossier, c.proprietaireDossier), 0);
        char reel[TAILLE_CHEMIN];
        int erreur = 0;
        EXPECT_EQ(suivreLiensPermis(lien.c_str(), reel, erreur), c.suivi);
        if (c.suivi) {
            EXPECT_EQ(fs::path(reel), fs::absolute("cible.txt"));
        } else {
            EXPECT_EQ(erreur, ERREUR_LIEN_ETRANGER);
        }
    }
}

// Un lien d'un autre à la place de client.txt, de commandes.txt ou de
// mdp.txt : ni lu, ni remplacé, dit une fois au chargement ; le fichier
// désigné ne change pas.
TEST_F(Enregistrement, LienEtrangerNiLuNiRemplace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "IGNORÉ : il faut root pour poser un lien au nom de nobody";
    }
    ecrire("precieux.txt", "ne pas vider\n");
    for (const char* nom : {CLIENTS, "donnee/commandes.txt", "donnee/mdp.txt"}) {
        fs::create_symlink(fs::absolute("precieux.txt"), nom);
        ASSERT_EQ(::lchown(nom, NOBODY, NOBODY), 0);
    }
    TableClients c{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(charger_clients(c, TAILLE_MAX), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Attention : donnee/client.txt est un lien symbolique d'un autre utilisateur (ni "
              "vous, ni le propriétaire du dossier) : il n'est ni lu ni remplacé.\n");
    Cible cible;
    int erreur = 0;
    EXPECT_FALSE(preparerRemplacement(CLIENTS, cible, erreur));
    EXPECT_EQ(erreur, ERREUR_LIEN_ETRANGER);
    off_t avant = 0;
    int retrait = 0;
    std::int64_t numero = 0;
    auto k = std::make_unique<Commande>();
    auto ligne = std::make_unique<LigneCommande>();
    EXPECT_FALSE(ajouterCommande(*k, 0.0L, *ligne, numero, avant, erreur, retrait));
    EXPECT_EQ(erreur, ERREUR_LIEN_ETRANGER);
    // Le mot de passe ne se lit pas à travers lui, magasin-mdp n'écrit pas à travers lui.
    ecrire("precieux.txt", "patron 0\n");
    EXPECT_EQ(decodageMDP("patron", 6), -1);
    EXPECT_FALSE(trouverCible("donnee/mdp.txt", cible, erreur));
    EXPECT_EQ(erreur, ERREUR_LIEN_ETRANGER);
    EXPECT_TRUE(fs::is_symlink(CLIENTS));
}

} // namespace
