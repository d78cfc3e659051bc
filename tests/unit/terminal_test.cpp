// Le vrai programme sur un pseudo-terminal, comme devant une personne. Le
// test attend que le programme soit bloqué dans read(0) (d'après
// /proc/PID/syscall), puis vérifie que l'invite est déjà à l'écran avant de
// taper la réponse ; il vérifie aussi que le mot de passe du responsable
// n'est pas renvoyé en écho et que l'écho revient ensuite, y compris à la fin
// de l'entrée et après un Ctrl-C à l'invite du mot de passe.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Horloge = std::chrono::steady_clock;

// Délais généreux : ils ne mesurent rien, ils évitent d'attendre sans fin.
constexpr auto ATTENTE_LECTURE = std::chrono::seconds(30);
constexpr auto ATTENTE_AFFICHAGE = std::chrono::seconds(10);

struct Terminal {
    int maitre = -1;
    int esclave = -1; // gardé ouvert : les réglages survivent à la fin du programme
    pid_t pid = -1;
    std::string ecran;               // tout ce que le programme a affiché, écho compris
    unsigned long long lectures = 0; // appels read achevés quand il attendait la dernière fois
    std::string dossier;
};

void ecrireFichier(const fs::path& chemin, const std::string& contenu) {
    std::ofstream(chemin, std::ios::binary) << contenu;
}

// Lance le programme sur un pseudo-terminal neuf, dans un dossier de travail
// avec quelques articles, quelques clients et le mot de passe « Zorglub7 ».
void lancer(Terminal& t) {
    char gabarit[] = "/tmp/magasin-terminal-XXXXXX";
    ASSERT_NE(mkdtemp(gabarit), nullptr);
    t.dossier = gabarit;
    fs::create_directory(t.dossier + "/donnee");
    ecrireFichier(t.dossier + "/donnee/articles.txt",
                  "\t 12\t  1.50\t 2.00\t 4.25\n\t 20\t  0.75\t 1.20\t 2.30\n");
    ecrireFichier(t.dossier + "/donnee/client.txt", "1 1.00 0\n2 12.50 0\n");
    ecrireFichier(t.dossier + "/donnee/mdp.txt", "Zorglub7 0\n");

    t.maitre = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(t.maitre, 0);
    ASSERT_EQ(grantpt(t.maitre), 0);
    ASSERT_EQ(unlockpt(t.maitre), 0);
    std::string nom = ptsname(t.maitre);
    t.esclave = open(nom.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(t.esclave, 0);
    t.pid = fork();
    if (t.pid == 0) {
        // Une session à lui, dont le terminal est l'esclave : Ctrl-C lui parvient.
        setsid();
        int fd = open(nom.c_str(), O_RDWR);
        ioctl(fd, TIOCSCTTY, 0);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        if (chdir(t.dossier.c_str()) != 0) {
            _exit(126);
        }
        setenv("LC_ALL", "C", 1);
        execl(MAGASIN_PROGRAMME, MAGASIN_PROGRAMME, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(t.pid, 0);
    fcntl(t.maitre, F_SETFL, fcntl(t.maitre, F_GETFL) | O_NONBLOCK);
}

void fermer(Terminal& t) {
    if (t.pid > 0) {
        kill(t.pid, SIGKILL);
        waitpid(t.pid, nullptr, 0);
    }
    close(t.maitre);
    close(t.esclave);
    if (!t.dossier.empty()) {
        fs::remove_all(t.dossier);
    }
}

// Ajoute à l'écran ce qui est arrivé sur le maître, en attendant au plus « ms ».
void recevoir(Terminal& t, int ms) {
    pollfd p = {t.maitre, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) {
        return;
    }
    char tampon[4096];
    ssize_t n;
    while ((n = read(t.maitre, tampon, sizeof tampon)) > 0) {
        t.ecran.append(tampon, static_cast<std::size_t>(n));
    }
}

// Le programme est-il bloqué dans read sur son entrée standard ?
bool bloqueEnLecture(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
    long numero = -1;
    std::string fd;
    if (!(f >> numero >> fd)) {
        return false; // « running », ou programme terminé
    }
    return numero == SYS_read && fd == "0x0";
}

// Nombre d'appels read achevés par le programme (celui qui attend n'y est pas encore).
unsigned long long lectures(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/io");
    std::string cle;
    unsigned long long valeur = 0;
    while (f >> cle >> valeur) {
        if (cle == "syscr:") {
            return valeur;
        }
    }
    return 0;
}

// Ce que le terminal montre d'un texte du programme (\n devient \r\n).
std::string affiche(const std::string& texte) {
    std::string r;
    for (char c : texte) {
        if (c == '\n') {
            r += '\r';
        }
        r += c;
    }
    return r;
}

bool finitPar(const std::string& s, const std::string& fin) {
    return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

// Attend que le programme attende sa réponse, puis que l'invite soit à l'écran.
void attendreInvite(Terminal& t, const std::string& invite) {
    // L'invite doit arriver après l'appel : juste après une réponse, l'écran
    // finit encore par l'invite précédente, souvent la même (le menu), tant que
    // l'écho et la suite n'ont pas traversé le terminal.
    const std::size_t debut = t.ecran.size();
    // Un nouveau read : celui où il attendait la réponse précédente ne compte pas.
    auto limite = Horloge::now() + ATTENTE_LECTURE;
    bool attend = false;
    while (!attend && Horloge::now() < limite) {
        attend = bloqueEnLecture(t.pid) && lectures(t.pid) > t.lectures;
        recevoir(t, attend ? 0 : 5);
    }
    ASSERT_TRUE(attend) << "le programme n'attend pas de réponse après :\n" << t.ecran;
    t.lectures = lectures(t.pid);
    // Bloqué en lecture, il n'écrira plus rien : ce qu'il a écrit n'a plus
    // qu'à traverser le terminal.
    std::string attendu = affiche(invite);
    auto affichee = [&] {
        return t.ecran.size() >= debut + attendu.size() && finitPar(t.ecran, attendu);
    };
    limite = Horloge::now() + ATTENTE_AFFICHAGE;
    while (!affichee() && Horloge::now() < limite) {
        recevoir(t, 20);
    }
    ASSERT_TRUE(affichee())
        << "le programme attend une réponse, mais l'écran ne finit pas par l'invite « " << invite
        << " » :\n"
        << t.ecran;
}

void taper(Terminal& t, const std::string& texte) {
    ASSERT_EQ(write(t.maitre, texte.data(), texte.size()), static_cast<ssize_t>(texte.size()));
}

bool echoActif(const Terminal& t) {
    termios r;
    EXPECT_EQ(tcgetattr(t.esclave, &r), 0);
    return (r.c_lflag & ECHO) != 0;
}

// Attend la fin du programme ; rend son état (waitpid).
int attendreFin(Terminal& t) {
    int etat = 0;
    auto limite = Horloge::now() + ATTENTE_LECTURE;
    while (waitpid(t.pid, &etat, WNOHANG) == 0) {
        if (Horloge::now() > limite) {
            ADD_FAILURE() << "le programme ne se termine pas :\n" << t.ecran;
            return -1;
        }
        recevoir(t, 20);
    }
    recevoir(t, 0);
    t.pid = -1;
    return etat;
}

struct Echange {
    const char* invite;  // ce que l'écran montre quand le programme attend
    const char* reponse; // tapé ensuite
};

void dialoguer(Terminal& t, const std::vector<Echange>& echanges) {
    for (const Echange& e : echanges) {
        ASSERT_NO_FATAL_FAILURE(attendreInvite(t, e.invite));
        ASSERT_NO_FATAL_FAILURE(taper(t, e.reponse));
    }
}

// Le programme est arrêté et le dossier supprimé même quand un test échoue.
class SurTerminal : public ::testing::Test {
  protected:
    void TearDown() override { fermer(t); }
    Terminal t;
};

const char* const CHOIX = "Vous choisissez l'interface n°: ";
const char* const MOT_DE_PASSE = "Entrer le mot de passe responsable : ";
const char* const MENU = "Vous choisissez: ";

TEST_F(SurTerminal, ChaqueInviteDuClientEstAfficheeAvantLAttente) {
    ASSERT_NO_FATAL_FAILURE(lancer(t));
    dialoguer(t, {
                     {CHOIX, "0\n"},
                     {"ERREUR : Veuillez entrer un choix valide (1 ou 2) : Vous choisissez "
                      "l'interface n°: ",
                      "2\n"},
                     {"Veuillez saisir votre numéro de client : ", "abc\n"},
                     {"ERREUR : Veuillez entrer un numéro de client valide : ", "7\n"},
                     {"Client non trouvé. Veuillez entrer un numéro de client valide : ", "1\n"},
                     {"Voulez-vous définir un budget à ne pas dépasser ? (1 pour Oui, 0 pour Non) "
                      ": ",
                      "1\n"},
                     {"Entrez le budget à ne pas dépasser : ", "0\n"},
                     {"ERREUR : Veuillez entrer un budget valide (nombre positif) : ", "50\n"},
                     {"Veuillez saisir la taille disponible du véhicule (en litres) : ", "100\n"},
                     {"Veuillez saisir la charge maximale autorisée (en kg) : ", "100\n"},
                     {MENU, "7\n"},
                     {"ERREUR : Veuillez entrer un choix valide : ", "2\n"},
                     {"Entrez la référence de l'article : ", "99\n"},
                     {"ERREUR : Article non trouvé. Veuillez entrer une référence valide.\n"
                      "Entrez la référence de l'article : ",
                      "12\n"},
                     {"Entrez la quantité : ", "x\n"},
                     {"ERREUR : Veuillez entrer une quantité valide (nombre) : ", "2\n"},
                     {MENU, "4\n"},
                     {"Entrez la référence de l'article : ", "12\n"},
                     {"Entrez la quantité : ", "3\n"},
                     {MENU, "3\n"},
                     {"Entrez la référence de l'article à supprimer : ", "12\n"},
                     {MENU, "9\n"},
                     {"Voulez-vous déduire de votre cagnotte avant de quitter ? (1 pour Oui, 0 "
                      "pour Non) : ",
                      "1\n"},
                     {"Entrez le montant à déduire de votre cagnotte : ", "0.5\n"},
                 });
    int etat = attendreFin(t);
    EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0) << t.ecran;
    EXPECT_TRUE(finitPar(t.ecran, affiche("Au revoir !\n"))) << t.ecran;
}

TEST_F(SurTerminal, ChaqueInviteDuResponsableEstAfficheeAvantLAttente) {
    ASSERT_NO_FATAL_FAILURE(lancer(t));
    dialoguer(t, {
                     {CHOIX, "1\n"},
                     {MOT_DE_PASSE, "Zorglub7\n"},
                     {MENU, "2\n"},
                     {"\tQuelle est la référence de l'article à rechercher ?\n", "12\n"},
                     {MENU, "12\n"},
                     {"Veuillez entrer un choix valide : ", "9\n"},
                     {"\tEntrez le numéro du client : ", "1\n"},
                     {"\t La cagnotte du client n'est pas suspendu, voulez-vous le suspendre ?\n "
                      "( Oui = 0 / Non = 1 )\n ",
                      "5\n"},
                     {"\t Veuillez entrer un choix valide ! \n", "1\n"},
                     {MENU, "5\n"},
                     {"\t Entrez la ref du nouveau produit\n", "30\n"},
                     {"\t Entrez le poids du nouveau produit\n", "1\n"},
                     {"\t Entrez le volume du nouveau produit\n", "1\n"},
                     {"\t Entrez le prix du nouveau produit\n", "1\n"},
                     {MENU, "11\n"},
                 });
    int etat = attendreFin(t);
    EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0) << t.ecran;
    EXPECT_TRUE(finitPar(t.ecran, affiche("Au revoir !\n"))) << t.ecran;
}

TEST_F(SurTerminal, LeMotDePasseNEstPasRenvoyeEnEchoEtLEchoRevient) {
    ASSERT_NO_FATAL_FAILURE(lancer(t));
    ASSERT_NO_FATAL_FAILURE(attendreInvite(t, CHOIX));
    EXPECT_TRUE(echoActif(t));
    ASSERT_NO_FATAL_FAILURE(taper(t, "1\n"));
    ASSERT_NO_FATAL_FAILURE(attendreInvite(t, MOT_DE_PASSE));
    EXPECT_FALSE(echoActif(t)) << "l'écho est actif pendant la saisie du mot de passe";
    std::size_t avant = t.ecran.size();
    ASSERT_NO_FATAL_FAILURE(taper(t, "Zorglub7\n"));
    ASSERT_NO_FATAL_FAILURE(attendreInvite(t, MENU));
    std::string apres = t.ecran.substr(avant);
    EXPECT_EQ(apres.find("Zorglub7"), std::string::npos) << "mot de passe affiché :\n" << apres;
    // Le saut de ligne que l'écho coupé n'a pas affiché est imprimé par le programme.
    EXPECT_EQ(apres.rfind(affiche("\n+-----"), 0), 0u) << apres;
    EXPECT_TRUE(echoActif(t)) << "l'écho n'est pas revenu après le mot de passe";
    // Ce qui est tapé ensuite se voit de nouveau.
    avant = t.ecran.size();
    ASSERT_NO_FATAL_FAILURE(taper(t, "1\n"));
    ASSERT_NO_FATAL_FAILURE(attendreInvite(t, MENU));
    EXPECT_EQ(t.ecran.compare(avant, 3, "1\r\n"), 0) << t.ecran.substr(avant);
    ASSERT_NO_FATAL_FAILURE(taper(t, "11\n"));
    int etat = attendreFin(t);
    EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0);
    EXPECT_TRUE(echoActif(t));
}

TEST_F(SurTerminal, LEchoRevientALaFinDeLEntreeAuMotDePasse) {
    ASSERT_NO_FATAL_FAILURE(lancer(t));
    dialoguer(t, {{CHOIX, "1\n"}});
    ASSERT_NO_FATAL_FAILURE(attendreInvite(t, MOT_DE_PASSE));
    EXPECT_FALSE(echoActif(t));
    termios r;
    ASSERT_EQ(tcgetattr(t.esclave, &r), 0);
    ASSERT_NO_FATAL_FAILURE(taper(t, std::string(1, static_cast<char>(r.c_cc[VEOF]))));
    int etat = attendreFin(t);
    EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 2) << t.ecran;
    EXPECT_NE(t.ecran.find("Fin de l'entrée"), std::string::npos) << t.ecran;
    EXPECT_TRUE(echoActif(t)) << "l'écho n'est pas revenu après la fin de l'entrée";
}

TEST_F(SurTerminal, LEchoRevientApresCtrlCAuMotDePasse) {
    ASSERT_NO_FATAL_FAILURE(lancer(t));
    dialoguer(t, {{CHOIX, "1\n"}});
    ASSERT_NO_FATAL_FAILURE(attendreInvite(t, MOT_DE_PASSE));
    EXPECT_FALSE(echoActif(t));
    ASSERT_NO_FATAL_FAILURE(taper(t, "Zorg"));
    termios r;
    ASSERT_EQ(tcgetattr(t.esclave, &r), 0);
    ASSERT_NO_FATAL_FAILURE(taper(t, std::string(1, static_cast<char>(r.c_cc[VINTR]))));
    int etat = attendreFin(t);
    EXPECT_TRUE(WIFSIGNALED(etat) && WTERMSIG(etat) == SIGINT)
        << "le programme doit finir par l'action ordinaire de SIGINT\n"
        << t.ecran;
    EXPECT_TRUE(echoActif(t)) << "l'écho n'est pas revenu après Ctrl-C";
    EXPECT_EQ(t.ecran.find("Zorg"), std::string::npos) << t.ecran;
}

} // namespace
