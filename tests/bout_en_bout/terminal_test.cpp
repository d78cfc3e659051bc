// Le vrai programme sur un pseudo-terminal, comme devant une personne. Le
// test attend que le programme soit bloqué dans read(0) (d'après
// /proc/PID/syscall), puis vérifie que l'invite est déjà à l'écran avant de
// taper la réponse ; il vérifie aussi que le mot de passe du responsable
// n'est pas renvoyé en écho et que l'écho revient ensuite, y compris à la fin
// de l'entrée et après un Ctrl-C à l'invite du mot de passe.
//
// Les arrêts (Ctrl-Z) demandent un vrai contrôle des travaux : le noyau jette
// SIGTSTP pour un groupe orphelin, comme le serait un programme seul dans sa
// session. Un meneur de session joue donc le shell : il lance le programme
// dans son propre groupe au premier plan, reprend le terminal quand il
// s'arrête et le relance au premier ou à l'arrière-plan quand le test le dit.
#include "lanceur.h"
#include "shell/dialogue/motdepasse.h"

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
#include <sys/resource.h>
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
    std::size_t avantReponse = 0; // taille de l'écran quand la dernière réponse a été tapée
    std::string dossier;
    // Avec un meneur de session (contrôle des travaux) :
    pid_t meneur = -1;
    int ordres = -1;     // vers le meneur : 'f' premier plan, 'b' arrière-plan
    int evenements = -1; // depuis le meneur : paires {genre, valeur}
};

// Un dossier de travail avec quelques articles, quelques clients et le mot de
// passe « Zorglub7 », et un pseudo-terminal neuf ; rend le nom de l'esclave.
void preparer(Terminal& t, std::string& nom) {
    t.dossier = lanceur::dossierTemporaire("magasin-terminal");
    lanceur::remplirDonnee(
        t.dossier, {{"articles.txt", "\t 12\t  1.50\t 2.00\t 4.25\n\t 20\t  0.75\t 1.20\t 2.30\n"},
                    {"client.txt", "1 1.00 0\n2 12.50 0\n"},
                    {"mdp.txt", "Zorglub7 0\n"}});

    t.maitre = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(t.maitre, 0);
    ASSERT_EQ(grantpt(t.maitre), 0);
    ASSERT_EQ(unlockpt(t.maitre), 0);
    nom = ptsname(t.maitre);
    t.esclave = open(nom.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(t.esclave, 0);
    fcntl(t.maitre, F_SETFD, FD_CLOEXEC);
    fcntl(t.esclave, F_SETFD, FD_CLOEXEC);
}

// Dans l'enfant : le terminal « fd » pour entrée, sortie et erreur, le dossier
// de travail, puis le programme.
[[noreturn]] void executer(int fd, const std::string& dossier, const char* programme,
                           const char* argument) {
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (chdir(dossier.c_str()) != 0) {
        _exit(126);
    }
    setenv("LC_ALL", "C", 1);
    execl(programme, programme, argument, static_cast<char*>(nullptr));
    _exit(127);
}

// Lance le programme sur un pseudo-terminal neuf, seul dans sa session.
void lancer(Terminal& t) {
    std::string nom;
    ASSERT_NO_FATAL_FAILURE(preparer(t, nom));
    t.pid = fork();
    if (t.pid == 0) {
        // Une session à lui, dont le terminal est l'esclave : Ctrl-C lui parvient.
        setsid();
        int fd = open(nom.c_str(), O_RDWR);
        ioctl(fd, TIOCSCTTY, 0);
        executer(fd, t.dossier, MAGASIN_PROGRAMME, nullptr);
    }
    ASSERT_GT(t.pid, 0);
    fcntl(t.maitre, F_SETFL, fcntl(t.maitre, F_GETFL) | O_NONBLOCK);
}

void fermer(Terminal& t) {
    if (t.pid > 0) {
        kill(t.pid, SIGKILL);
        waitpid(t.pid, nullptr, 0); // sans effet sous un meneur : ce n'est pas notre enfant
    }
    if (t.meneur > 0) {
        kill(t.meneur, SIGKILL);
        waitpid(t.meneur, nullptr, 0);
    }
    close(t.ordres);
    close(t.evenements);
    close(t.maitre);
    close(t.esclave);
    if (!t.dossier.empty()) {
        lanceur::supprimerArbre(t.dossier);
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

// Attend que le programme soit bloqué dans un nouveau read : celui où il
// attendait la réponse précédente ne compte pas.
void attendreLecture(Terminal& t) {
    auto limite = Horloge::now() + ATTENTE_LECTURE;
    bool attend = false;
    while (!attend && Horloge::now() < limite) {
        attend = bloqueEnLecture(t.pid) && lectures(t.pid) > t.lectures;
        recevoir(t, attend ? 0 : 5);
    }
    ASSERT_TRUE(attend) << "le programme n'attend pas de réponse après :\n" << t.ecran;
    t.lectures = lectures(t.pid);
}

// Attend que le programme attende sa réponse, puis que l'invite soit à l'écran.
void attendreInvite(Terminal& t, const std::string& invite) {
    // L'invite doit arriver après la dernière réponse tapée : juste après elle,
    // l'écran finit encore par l'invite précédente, souvent la même (le menu),
    // tant que l'écho et la suite n'ont pas traversé le terminal.
    const std::size_t debut = t.avantReponse;
    ASSERT_NO_FATAL_FAILURE(attendreLecture(t));
    // Bloqué en lecture, il n'écrira plus rien : ce qu'il a écrit n'a plus
    // qu'à traverser le terminal.
    std::string attendu = affiche(invite);
    auto affichee = [&] {
        return t.ecran.size() >= debut + attendu.size() && finitPar(t.ecran, attendu);
    };
    auto limite = Horloge::now() + ATTENTE_AFFICHAGE;
    while (!affichee() && Horloge::now() < limite) {
        recevoir(t, 20);
    }
    ASSERT_TRUE(affichee())
        << "le programme attend une réponse, mais l'écran ne finit pas par l'invite « " << invite
        << " » :\n"
        << t.ecran;
}

void taper(Terminal& t, const std::string& texte) {
    t.avantReponse = t.ecran.size();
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

// ---------------------------------------------------------------- contrôle des travaux

enum Genre { PID = 'P', ARRET = 'S', FIN = 'X' };

// Le prochain événement du meneur, en recevant l'écran pendant l'attente.
void attendreEvenement(Terminal& t, int& genre, int& valeur) {
    auto limite = Horloge::now() + ATTENTE_LECTURE;
    while (Horloge::now() < limite) {
        pollfd p = {t.evenements, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            int paire[2];
            ASSERT_EQ(read(t.evenements, paire, sizeof paire), static_cast<ssize_t>(sizeof paire))
                << "le meneur s'est arrêté";
            genre = paire[0];
            valeur = paire[1];
            recevoir(t, 0);
            return;
        }
        recevoir(t, 0);
    }
    FAIL() << "rien du meneur ; écran :\n" << t.ecran;
}

// Attend l'arrêt du programme par « signal ».
void attendreArret(Terminal& t, int signal) {
    int genre = 0, valeur = 0;
    ASSERT_NO_FATAL_FAILURE(attendreEvenement(t, genre, valeur));
    ASSERT_EQ(genre, ARRET) << "état " << valeur << "\n" << t.ecran;
    ASSERT_EQ(valeur, signal) << strsignal(valeur);
}

// Le relance : 'f' au premier plan (fg), 'b' à l'arrière-plan (bg).
void reprendre(Terminal& t, char ordre) {
    ASSERT_EQ(write(t.ordres, &ordre, 1), 1);
}

// Attend la fin du programme lancé sous le meneur ; rend son état (waitpid).
int attendreFinSousMeneur(Terminal& t) {
    int genre = 0, etat = -1;
    attendreEvenement(t, genre, etat);
    EXPECT_EQ(genre, FIN) << t.ecran;
    t.pid = -1;
    return etat;
}

void signaler(int evenements, int genre, int valeur) {
    int paire[2] = {genre, valeur};
    if (write(evenements, paire, sizeof paire) != static_cast<ssize_t>(sizeof paire)) {
        _exit(3);
    }
}

// Le meneur, dans l'enfant : leader de la session du terminal, comme un shell
// qui ignore les signaux du terminal. « ignores » : signaux que le programme
// reçoit ignorés, comme d'un parent qui les ignorait.
[[noreturn]] void mener(const Terminal& t, const std::string& nom, const char* programme,
                        const char* argument, const std::vector<int>& ignores) {
    setsid();
    int fd = open(nom.c_str(), O_RDWR);
    ioctl(fd, TIOCSCTTY, 0);
    for (int s : {SIGTTOU, SIGTTIN, SIGTSTP}) {
        signal(s, SIG_IGN);
    }
    pid_t pid = fork();
    if (pid == 0) {
        // Son propre groupe, au premier plan, et les signaux du terminal rendus.
        setpgid(0, 0);
        tcsetpgrp(fd, getpid());
        for (int s : {SIGTTOU, SIGTTIN, SIGTSTP}) {
            signal(s, SIG_DFL);
        }
        for (int s : ignores) {
            signal(s, SIG_IGN);
        }
        rlimit sansCore = {0, 0};
        setrlimit(RLIMIT_CORE, &sansCore); // SIGQUIT ne laisse pas de fichier core
        executer(fd, t.dossier, programme, argument);
    }
    setpgid(pid, pid);
    tcsetpgrp(fd, pid);
    signaler(t.evenements, PID, pid);
    for (;;) {
        int etat = 0;
        if (waitpid(pid, &etat, WUNTRACED) < 0) {
            _exit(1);
        }
        if (!WIFSTOPPED(etat)) {
            signaler(t.evenements, FIN, etat);
            _exit(0);
        }
        // Comme un shell : le terminal revient au meneur, sans toucher à ses
        // réglages ; l'écho est ce que le programme en a laissé.
        tcsetpgrp(fd, getpgrp());
        signaler(t.evenements, ARRET, WSTOPSIG(etat));
        char ordre = 0;
        if (read(t.ordres, &ordre, 1) != 1) {
            _exit(0);
        }
        if (ordre == 'f') {
            tcsetpgrp(fd, pid);
        }
        kill(-pid, SIGCONT);
    }
}

// Le programme sous un meneur, au premier plan de son terminal.
void lancerSousMeneur(Terminal& t, const char* programme, const char* argument = nullptr,
                      const std::vector<int>& ignores = {}) {
    std::string nom;
    ASSERT_NO_FATAL_FAILURE(preparer(t, nom));
    int versMeneur[2], depuisMeneur[2];
    ASSERT_EQ(pipe2(versMeneur, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(depuisMeneur, O_CLOEXEC), 0);
    t.meneur = fork();
    if (t.meneur == 0) {
        // Dans le meneur, « ordres » est le bout lu, « evenements » le bout écrit.
        close(versMeneur[1]);
        close(depuisMeneur[0]);
        t.ordres = versMeneur[0];
        t.evenements = depuisMeneur[1];
        mener(t, nom, programme, argument, ignores);
    }
    close(versMeneur[0]);
    close(depuisMeneur[1]);
    t.ordres = versMeneur[1];
    t.evenements = depuisMeneur[0];
    ASSERT_GT(t.meneur, 0);
    fcntl(t.maitre, F_SETFL, fcntl(t.maitre, F_GETFL) | O_NONBLOCK);
    int genre = 0;
    ASSERT_NO_FATAL_FAILURE(attendreEvenement(t, genre, t.pid));
    ASSERT_EQ(genre, PID);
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
    dialoguer(
        t, {
               {CHOIX, "0\n"},
               {"ERREUR : Veuillez entrer un choix valide (1 ou 2) : Vous choisissez "
                "l'interface n°: ",
                "2\n"},
               {"Veuillez saisir votre numéro de client : ", "abc\n"},
               {"ERREUR : Veuillez entrer un numéro de client valide : ", "7\n"},
               {"Client non trouvé (0 pour quitter). Veuillez entrer un numéro de client valide : ",
                "1\n"},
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
                "Tapez 0 pour revenir au menu.\n"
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

// ---------------------------------------------------------------- signaux pendant la saisie cachée

// Un programme qui cache une saisie, et le chemin jusqu'à elle.
struct CasCache {
    const char* nom;
    const char* programme;
    std::vector<Echange> avant; // le dialogue jusqu'à l'invite cachée
    const char* invite;         // l'invite de la saisie cachée
    const char* suivante;       // l'invite qui suit « Zorglub7 » admis (nullptr : c'est la fin)
    const char* pourFinir;      // tapé à cette invite : le programme finit avec le code 0
};

void PrintTo(const CasCache& cas, std::ostream* os) {
    *os << cas.nom;
}

const CasCache MAGASIN = {"magasin", MAGASIN_PROGRAMME, {{CHOIX, "1\n"}}, MOT_DE_PASSE, MENU,
                          "11\n"};
const CasCache MAGASIN_MDP_PREMIERE = {
    "mdpPremiere", MAGASIN_MDP, {}, "Nouveau mot de passe : ", "Retapez-le pour confirmer : ",
    "Zorglub7\n"};
const CasCache MAGASIN_MDP_SECONDE = {"mdpSeconde",
                                      MAGASIN_MDP,
                                      {{"Nouveau mot de passe : ", "Zorglub7\n"}},
                                      "Retapez-le pour confirmer : ",
                                      nullptr,
                                      nullptr};

std::string lireTout(const std::string& chemin) {
    std::string contenu;
    lanceur::lireFichier(chemin, contenu);
    return contenu;
}

class SousMeneur : public ::testing::TestWithParam<CasCache> {
  protected:
    void TearDown() override { fermer(t); }

    // Lancé, le dialogue mené jusqu'à l'invite cachée, écho coupé.
    void jusquALInvite(const std::vector<int>& ignores = {}) {
        const CasCache& cas = GetParam();
        ASSERT_NO_FATAL_FAILURE(lancerSousMeneur(t, cas.programme, nullptr, ignores));
        ASSERT_NO_FATAL_FAILURE(dialoguer(t, cas.avant));
        ASSERT_NO_FATAL_FAILURE(attendreInvite(t, cas.invite));
        ASSERT_FALSE(echoActif(t)) << "l'écho est actif pendant la saisie cachée";
        ASSERT_EQ(tcgetattr(t.esclave, &reglages), 0);
    }

    // Le mot de passe tapé, pas affiché, admis ; puis la fin normale.
    void finirNormalement() {
        const CasCache& cas = GetParam();
        std::size_t avant = t.ecran.size();
        ASSERT_NO_FATAL_FAILURE(taper(t, "Zorglub7\n"));
        if (cas.suivante != nullptr) {
            ASSERT_NO_FATAL_FAILURE(attendreInvite(t, cas.suivante));
            ASSERT_NO_FATAL_FAILURE(taper(t, cas.pourFinir));
        }
        int etat = attendreFinSousMeneur(t);
        EXPECT_EQ(t.ecran.find("Zorglub7", avant), std::string::npos) << "mot de passe affiché :\n"
                                                                      << t.ecran.substr(avant);
        EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0) << etat << "\n" << t.ecran;
        EXPECT_TRUE(echoActif(t));
        if (std::string(cas.programme) == MAGASIN_MDP) {
            EXPECT_EQ(lireTout(t.dossier + "/donnee/mdp.txt").rfind("$", 0), 0u);
        }
    }

    void taperCaractere(cc_t caractere) {
        ASSERT_NO_FATAL_FAILURE(taper(t, std::string(1, static_cast<char>(caractere))));
    }

    Terminal t;
    termios reglages{};
};

TEST_P(SousMeneur, CtrlZRendLEchoEtFgLeCoupeDeNouveau) {
    ASSERT_NO_FATAL_FAILURE(jusquALInvite());
    ASSERT_NO_FATAL_FAILURE(taperCaractere(reglages.c_cc[VSUSP]));
    ASSERT_NO_FATAL_FAILURE(attendreArret(t, SIGTSTP));
    EXPECT_TRUE(echoActif(t)) << "programme arrêté, écho encore coupé : le shell est aveugle";
    ASSERT_NO_FATAL_FAILURE(reprendre(t, 'f'));
    ASSERT_NO_FATAL_FAILURE(attendreLecture(t));
    EXPECT_FALSE(echoActif(t)) << "repris au premier plan, l'écho n'est pas coupé de nouveau";
    finirNormalement();
}

// bg : le programme reprend à l'arrière-plan, où le terminal est au shell ;
// il ne touche pas à l'écho, et sa lecture l'arrête (SIGTTIN) jusqu'au fg.
TEST_P(SousMeneur, ALArrierePlanIlNeToucheAuTerminalQuAuRetourAuPremierPlan) {
    ASSERT_NO_FATAL_FAILURE(jusquALInvite());
    ASSERT_NO_FATAL_FAILURE(taperCaractere(reglages.c_cc[VSUSP]));
    ASSERT_NO_FATAL_FAILURE(attendreArret(t, SIGTSTP));
    // Les réglages du shell, qui a repris le terminal : une marque à lui.
    termios shell;
    ASSERT_EQ(tcgetattr(t.esclave, &shell), 0);
    shell.c_cc[VKILL] = 'K' & 0x1f;
    ASSERT_EQ(tcsetattr(t.esclave, TCSANOW, &shell), 0);
    ASSERT_NO_FATAL_FAILURE(reprendre(t, 'b'));
    ASSERT_NO_FATAL_FAILURE(attendreArret(t, SIGTTIN));
    termios apres;
    ASSERT_EQ(tcgetattr(t.esclave, &apres), 0);
    EXPECT_EQ(apres.c_cc[VKILL], shell.c_cc[VKILL])
        << "réglages du shell changés depuis l'arrière-plan";
    EXPECT_TRUE(echoActif(t)) << "l'écho a été coupé depuis l'arrière-plan";
    ASSERT_NO_FATAL_FAILURE(reprendre(t, 'f'));
    ASSERT_NO_FATAL_FAILURE(attendreLecture(t));
    EXPECT_FALSE(echoActif(t));
    finirNormalement();
}

TEST_P(SousMeneur, UnSignalIgnoreAuLancementLeReste) {
    ASSERT_NO_FATAL_FAILURE(jusquALInvite({SIGINT, SIGTERM, SIGTSTP}));
    ASSERT_EQ(kill(t.pid, SIGTERM), 0);
    ASSERT_NO_FATAL_FAILURE(taperCaractere(reglages.c_cc[VINTR]));
    ASSERT_NO_FATAL_FAILURE(taperCaractere(reglages.c_cc[VSUSP]));
    EXPECT_FALSE(echoActif(t));
    // Toujours là, et toujours à lire sans écho.
    finirNormalement();
}

INSTANTIATE_TEST_SUITE_P(Programmes, SousMeneur,
                         ::testing::Values(MAGASIN, MAGASIN_MDP_PREMIERE, MAGASIN_MDP_SECONDE),
                         [](const ::testing::TestParamInfo<CasCache>& info) {
                             return std::string(info.param.nom);
                         });

// Un signal de fin pendant la saisie : tapé au clavier, ou envoyé par kill.
struct CasFin {
    const char* nom;
    int signal;
    int indice; // indice dans c_cc du caractère qui l'envoie ; -1 : kill
};

class SignalDeFin : public SousMeneur {};

TEST_P(SignalDeFin, RendLEchoPuisTermineParLeSignal) {
    const CasFin signaux[] = {
        {"SIGQUIT", SIGQUIT, VQUIT},
        {"SIGINT", SIGINT, VINTR},
        {"SIGTERM", SIGTERM, -1},
        {"SIGHUP", SIGHUP, -1},
    };
    for (const CasFin& fin : signaux) {
        SCOPED_TRACE(fin.nom);
        fermer(t);
        t = Terminal();
        ASSERT_NO_FATAL_FAILURE(jusquALInvite());
        ASSERT_NO_FATAL_FAILURE(taper(t, "Zorg"));
        if (fin.indice >= 0) {
            ASSERT_NO_FATAL_FAILURE(taperCaractere(reglages.c_cc[fin.indice]));
        } else {
            ASSERT_EQ(kill(t.pid, fin.signal), 0);
        }
        int etat = attendreFinSousMeneur(t);
        EXPECT_TRUE(WIFSIGNALED(etat) && WTERMSIG(etat) == fin.signal)
            << "le programme doit finir par l'action ordinaire du signal, état " << etat << "\n"
            << t.ecran;
        EXPECT_TRUE(echoActif(t)) << "l'écho n'est pas revenu";
        EXPECT_EQ(t.ecran.find("Zorg"), std::string::npos) << t.ecran;
        EXPECT_EQ(lireTout(t.dossier + "/donnee/mdp.txt"), "Zorglub7 0\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Programmes, SignalDeFin,
                         ::testing::Values(MAGASIN, MAGASIN_MDP_PREMIERE, MAGASIN_MDP_SECONDE),
                         [](const ::testing::TestParamInfo<CasCache>& info) {
                             return std::string(info.param.nom);
                         });

// ---------------------------------------------------------------- borne client

// Attend que l'écran montre « texte » après « position », qui passe ensuite
// juste derrière sa première apparition.
void attendreEcran(Terminal& t, const std::string& texte, std::size_t& position) {
    const std::string attendu = affiche(texte);
    auto limite = Horloge::now() + ATTENTE_LECTURE;
    std::size_t trouve = std::string::npos;
    while ((trouve = t.ecran.find(attendu, position)) == std::string::npos &&
           Horloge::now() < limite) {
        recevoir(t, 20);
    }
    ASSERT_NE(trouve, std::string::npos) << "l'écran ne montre pas « " << texte << " » après :\n"
                                         << t.ecran.substr(position);
    position = trouve + attendu.size();
}

std::size_t compter(const std::string& texte, const std::string& motif) {
    std::size_t n = 0;
    for (std::size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) {
        ++n;
    }
    return n;
}

constexpr const char* ACCUEIL_BORNE =
    "Vous avez choisi l'interface client.\nVeuillez saisir votre numéro de client : ";
// Ce que la borne écrit pour effacer l'écran et son historique.
constexpr const char* EFFACEMENT = "\033[H\033[2J\033[3J";

// exemple/borne.sh, sur le programme construit, sous un shell qui lui donne le
// terminal ; « reglages » : ceux du terminal, pour ses touches.
void lancerBorne(Terminal& t, termios& reglages) {
    ASSERT_EQ(setenv("MAGASIN", MAGASIN_PROGRAMME, 1), 0);
    ASSERT_NO_FATAL_FAILURE(lancerSousMeneur(t, "/bin/sh", MAGASIN_BORNE));
    unsetenv("MAGASIN");
    ASSERT_EQ(tcgetattr(t.esclave, &reglages), 0);
}

// exemple/borne.sh sous un shell qui lui donne le terminal : deux clients de
// suite, chacun ouvert directement sur l'interface client, sur un écran
// effacé avec son historique (le suivant ne lit rien du précédent) ; Ctrl-C,
// Ctrl-\ et Ctrl-Z n'arrêtent ni la borne ni le programme ; donnee/borne.stop,
// créé pendant le second client, l'arrête à la fin de celui-ci.
TEST_F(SurTerminal, LaBorneEnchaineLesClientsIgnoreLesTouchesEtSArreteSurBorneStop) {
    termios reglages;
    ASSERT_NO_FATAL_FAILURE(lancerBorne(t, reglages));
    const std::string accueil = ACCUEIL_BORNE;
    const std::string effacement = EFFACEMENT;
    std::size_t position = 0;
    for (int client = 1; client <= 2; ++client) {
        SCOPED_TRACE("client " + std::to_string(client));
        ASSERT_NO_FATAL_FAILURE(attendreEcran(t, effacement, position));
        ASSERT_EQ(t.ecran.find("Au revoir !", position), std::string::npos) << t.ecran;
        ASSERT_NO_FATAL_FAILURE(attendreEcran(t, accueil, position));
        if (client == 1) {
            for (int touche : {VINTR, VQUIT, VSUSP}) {
                ASSERT_NO_FATAL_FAILURE(
                    taper(t, std::string(1, static_cast<char>(reglages.c_cc[touche]))));
            }
        } else {
            lanceur::ecrireFichier(t.dossier + "/donnee/borne.stop", "");
        }
        ASSERT_NO_FATAL_FAILURE(taper(t, std::to_string(client) + "\n0\n40\n25\n9\n0\n"));
        ASSERT_NO_FATAL_FAILURE(attendreEcran(t, "Au revoir !\n", position));
    }
    ASSERT_NO_FATAL_FAILURE(attendreEcran(t, effacement, position));
    int etat = attendreFinSousMeneur(t);
    EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0) << etat << "\n" << t.ecran;
    EXPECT_EQ(compter(t.ecran, "Vous avez choisi l'interface client."), 2u) << t.ecran;
    EXPECT_EQ(t.ecran.find("Choix de l'interface"), std::string::npos) << t.ecran;
    EXPECT_NE(t.ecran.find("donnee/borne.stop", position), std::string::npos) << t.ecran;
}

// Une session de la borne qui finit mal (ici Ctrl-D, la fin de l'entrée) : son
// message reste à l'écran jusqu'à la touche Entrée ; ensuite seulement
// l'écran est effacé et le client suivant accueilli.
TEST_F(SurTerminal, LaBorneGardeLeMessageDUneFinAnormaleJusquALaToucheEntree) {
    termios reglages;
    ASSERT_NO_FATAL_FAILURE(lancerBorne(t, reglages));
    const std::string accueil = ACCUEIL_BORNE;
    const std::string effacement = EFFACEMENT;
    std::size_t position = 0;
    ASSERT_NO_FATAL_FAILURE(attendreEcran(t, effacement, position));
    ASSERT_NO_FATAL_FAILURE(attendreEcran(t, accueil, position));
    ASSERT_NO_FATAL_FAILURE(taper(t, std::string(1, static_cast<char>(reglages.c_cc[VEOF]))));
    ASSERT_NO_FATAL_FAILURE(attendreEcran(
        t, "Fin de l'entrée : session interrompue, rien n'a été enregistré.\n", position));
    ASSERT_NO_FATAL_FAILURE(attendreEcran(t, "(code 2)", position));
    ASSERT_NO_FATAL_FAILURE(attendreEcran(t, "Appuyez sur Entrée pour continuer.", position));
    recevoir(t, 300);
    ASSERT_EQ(t.ecran.find(effacement, position), std::string::npos)
        << "écran effacé sans attendre la touche Entrée :\n"
        << t.ecran;
    ASSERT_NO_FATAL_FAILURE(taper(t, "\n"));
    ASSERT_NO_FATAL_FAILURE(attendreEcran(t, effacement, position));
    ASSERT_NO_FATAL_FAILURE(attendreEcran(t, accueil, position));
    lanceur::ecrireFichier(t.dossier + "/donnee/borne.stop", "");
    ASSERT_NO_FATAL_FAILURE(taper(t, "0\n"));
    ASSERT_NO_FATAL_FAILURE(attendreEcran(t, "Au revoir !\n", position));
    ASSERT_NO_FATAL_FAILURE(attendreEcran(t, effacement, position));
    int etat = attendreFinSousMeneur(t);
    EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0) << etat << "\n" << t.ecran;
    EXPECT_EQ(compter(t.ecran, "Appuyez sur Entrée"), 1u) << t.ecran;
}

} // namespace
