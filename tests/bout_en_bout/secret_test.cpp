// Le mot de passe tapé ne laisse aucune trace dans la mémoire du programme.
// magasin-mdp puis magasin sont lancés sous ptrace et arrêtés au moment de
// se terminer (PTRACE_EVENT_EXIT) : toute leur mémoire inscriptible (pile,
// tas, données, tampon de l'entrée) est alors lue par /proc/PID/mem, et le mot
// tapé ne doit s'y trouver nulle part.
#include "lanceur.h"
#include "tests/outils/dossier_de_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using essai::lire;

// Au-delà, une zone est une réserve (l'ombre d'AddressSanitizer) plutôt que
// de la mémoire écrite par le programme.
constexpr unsigned long long ZONE_MAX = 1ull << 30;

// Rend le nombre de zones inscriptibles où « secret » a été trouvé, et dans
// « lues » le nombre d'octets examinés.
int chercherDansMemoire(pid_t pid, const std::string& secret, unsigned long long& lues,
                        std::string& ou) {
    std::ifstream cartes("/proc/" + std::to_string(pid) + "/maps");
    int memoire = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    int trouvees = 0;
    lues = 0;
    std::string ligne;
    while (memoire >= 0 && std::getline(cartes, ligne)) {
        unsigned long long debut = 0, fin = 0;
        char droits[5] = {};
        if (std::sscanf(ligne.c_str(), "%llx-%llx %4s", &debut, &fin, droits) != 3 ||
            droits[0] != 'r' || droits[1] != 'w' || fin - debut > ZONE_MAX) {
            continue;
        }
        std::string octets(fin - debut, '\0');
        ssize_t n = ::pread(memoire, octets.data(), octets.size(), static_cast<off_t>(debut));
        if (n <= 0) {
            continue;
        }
        octets.resize(static_cast<std::size_t>(n));
        lues += octets.size();
        if (octets.find(secret) != std::string::npos) {
            ++trouvees;
            ou += ligne + "\n";
        }
    }
    if (memoire >= 0) {
        ::close(memoire);
    }
    return trouvees;
}

struct Trace {
    int statut = -1;
    int zones = -1; // zones où le secret est resté
    unsigned long long lues = 0;
    std::string ou;
};

// Lance PROGRAMME (un argument au plus) dans DOSSIER, l'entrée lue dans le
// fichier « entree » ; la mémoire est fouillée à l'arrêt de sortie.
Trace tracer(const char* programme, const char* argument, const fs::path& dossier,
             const std::string& secret) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int entree = ::open((dossier / "entree").c_str(), O_RDONLY);
        int sortie = ::open((dossier / "sortie").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(entree, STDIN_FILENO);
        ::dup2(sortie, STDOUT_FILENO);
        ::dup2(sortie, STDERR_FILENO);
        if (::chdir((dossier / "travail").c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("LC_ALL", "C", 1);
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1); // LeakSanitizer refuse ptrace
#ifdef __SANITIZE_ADDRESS__
        // Les sanitizers : ni liaison immédiate (voir CMakeLists.txt), ni leur
        // bibliothèque, liée à part ; le chargeur lie alors tout dès le départ.
        ::setenv("LD_BIND_NOW", "1", 1);
#endif
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execl(programme, programme, argument, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Trace t;
    int etat = 0;
    ::waitpid(pid, &etat, 0); // arrêt à l'exec
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    int signal = 0;
    for (;;) {
        ::ptrace(PTRACE_CONT, pid, nullptr, signal);
        signal = 0;
        ::waitpid(pid, &etat, 0);
        if (WIFEXITED(etat) || WIFSIGNALED(etat)) {
            break;
        }
        if (etat >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            t.zones = chercherDansMemoire(pid, secret, t.lues, t.ou);
            continue;
        }
        signal = WSTOPSIG(etat);
    }
    t.statut = WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
    return t;
}

struct Cas {
    const char* nom;
    const char* option; // de magasin-mdp
    std::string entreeMdp;
};

class MotDePasse : public ::testing::TestWithParam<Cas> {};

TEST_P(MotDePasse, AucuneTraceEnMemoireALaFin) {
    const Cas& c = GetParam();
    const std::string secret = "Zorglub7qx";
    essai::DossierNeuf d("magasin-secret");
    lanceur::remplirDonnee((d.chemin / "travail").string(),
                           {{"articles.txt", "\t 12\t  1.50\t 2.00\t 4.25\n"}, {"client.txt", ""}});

    essai::ecrire(d.chemin / "entree", c.entreeMdp);
    Trace mdp = tracer(MAGASIN_MDP, c.option, d.chemin, secret);
    ASSERT_EQ(mdp.statut, 0) << lire(d.chemin / "sortie");
    EXPECT_GT(mdp.lues, 0u);
    EXPECT_EQ(mdp.zones, 0) << "magasin-mdp garde le mot tapé dans :\n" << mdp.ou;

    // Le reste de la ligne (1, la liste des articles) va au menu.
    essai::ecrire(d.chemin / "entree", "1\n" + secret + " 1\n");
    Trace magasin = tracer(MAGASIN_PROGRAMME, nullptr, d.chemin, secret);
    std::string sortie = lire(d.chemin / "sortie");
    EXPECT_EQ(magasin.statut, 2) << sortie;
    EXPECT_NE(sortie.find("Mot de passe correct"), std::string::npos) << sortie;
    EXPECT_NE(sortie.find("Liste des articles"), std::string::npos) << sortie;
    EXPECT_GT(magasin.lues, 0u);
    EXPECT_EQ(magasin.zones, 0) << "magasin garde le mot tapé dans :\n" << magasin.ou;
}

INSTANTIATE_TEST_SUITE_P(Formats, MotDePasse,
                         ::testing::Values(Cas{"empreinte", nullptr, "Zorglub7qx\nZorglub7qx\n"},
                                           Cas{"cesar", "--cesar", "Zorglub7qx\nZorglub7qx\n3\n"}),
                         [](const ::testing::TestParamInfo<Cas>& info) {
                             return std::string(info.param.nom);
                         });

} // namespace
