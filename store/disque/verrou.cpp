#include "store/disque/verrou.h"

#include "shell/texte/chemins.h"
#include "shell/texte/sortie.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Au-delà, l'attente n'est plus celle d'une sauvegarde ordinaire.
constexpr long ATTENTE_ANNONCEE_MS = 2000;

// Dans l'ordre où le noyau les rend quand plusieurs attendent.
constexpr int SIGNAUX_DE_FIN[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int NB_SIGNAUX_DE_FIN = sizeof SIGNAUX_DE_FIN / sizeof SIGNAUX_DE_FIN[0];

void signalerSansVerrou(int erreur) {
    avertirf("Attention : donnee/ ne peut pas être verrouillé (%s) : la sauvegarde se fait sans "
             "verrou.\n",
             std::strerror(erreur));
}

void signauxDeFin(sigset_t& ensemble) {
    sigemptyset(&ensemble);
    for (int signal : SIGNAUX_DE_FIN) {
        sigaddset(&ensemble, signal);
    }
}

// Le signal de la minuterie de l'annonce : un signal temps réel, que rien
// d'autre dans le programme n'emploie.
int signalMinuterie() {
    return SIGRTMIN;
}

long millisecondesDepuis(const timespec& debut) {
    timespec maintenant;
    ::clock_gettime(CLOCK_MONOTONIC, &maintenant);
    return (maintenant.tv_sec - debut.tv_sec) * 1000 +
           (maintenant.tv_nsec - debut.tv_nsec) / 1000000;
}

// Sans SA_RESTART, il suffit qu'il existe pour que flock rende EINTR.
void reveiller(int) {}

// Un signal de fin pendant flock : son action devient « ignorer », ce qui
// garde la trace du signal sans variable globale (un second du même genre
// est alors ignoré au lieu de tuer le programme sans message).
void noterFin(int signal) {
    int sauve = errno;
    struct sigaction ignorer = {};
    ignorer.sa_handler = SIG_IGN;
    sigemptyset(&ignorer.sa_mask);
    ::sigaction(signal, &ignorer, nullptr);
    errno = sauve;
}

// Les actions d'avant l'attente, rendues ensuite, et la minuterie de l'annonce.
struct Attente {
    struct sigaction fins[NB_SIGNAUX_DE_FIN];
    struct sigaction minuterie;
    timer_t id;
    bool minuterieCreee;
};

// Les actions de l'attente, et la minuterie qui réveille flock 2 secondes
// après « debut ». Sans minuterie (le noyau n'en a plus à donner), l'attente
// se fait quand même, sans l'annonce.
void preparerAttente(Attente& a, const timespec& debut) {
    struct sigaction action = {};
    signauxDeFin(action.sa_mask);
    sigaddset(&action.sa_mask, signalMinuterie());
    action.sa_handler = noterFin;
    for (int i = 0; i < NB_SIGNAUX_DE_FIN; ++i) {
        ::sigaction(SIGNAUX_DE_FIN[i], &action, &a.fins[i]);
    }
    action.sa_handler = reveiller;
    ::sigaction(signalMinuterie(), &action, &a.minuterie);
    sigevent evenement = {};
    evenement.sigev_notify = SIGEV_SIGNAL;
    evenement.sigev_signo = signalMinuterie();
    a.minuterieCreee = ::timer_create(CLOCK_MONOTONIC, &evenement, &a.id) == 0;
    if (a.minuterieCreee) {
        itimerspec echeance = {};
        echeance.it_value.tv_sec = debut.tv_sec + ATTENTE_ANNONCEE_MS / 1000;
        echeance.it_value.tv_nsec = debut.tv_nsec + ATTENTE_ANNONCEE_MS % 1000 * 1000000;
        if (echeance.it_value.tv_nsec >= 1000000000) {
            ++echeance.it_value.tv_sec;
            echeance.it_value.tv_nsec -= 1000000000;
        }
        ::timer_settime(a.id, TIMER_ABSTIME, &echeance, nullptr);
    }
}

// Le signal de fin reçu pendant flock, 0 sinon.
int finRecue() {
    for (int signal : SIGNAUX_DE_FIN) {
        struct sigaction maintenant;
        if (::sigaction(signal, nullptr, &maintenant) == 0 && maintenant.sa_handler == SIG_IGN) {
            return signal;
        }
    }
    return 0;
}

// Le signal de la minuterie est bloqué : il ne peut plus arriver une fois
// la minuterie supprimée et son reste retiré.
void finirAttente(Attente& a) {
    if (a.minuterieCreee) {
        ::timer_delete(a.id);
    }
    sigset_t seul;
    sigemptyset(&seul);
    sigaddset(&seul, signalMinuterie());
    const timespec sansAttendre = {0, 0};
    while (::sigtimedwait(&seul, nullptr, &sansAttendre) > 0) {
    }
    ::sigaction(signalMinuterie(), &a.minuterie, nullptr);
    for (int i = 0; i < NB_SIGNAUX_DE_FIN; ++i) {
        ::sigaction(SIGNAUX_DE_FIN[i], &a.fins[i], nullptr);
    }
}

// Rien n'est encore écrit : le dire, puis finir par le signal reçu, même si
// la session lui avait donné un gestionnaire.
[[noreturn]] void finirPendantLAttente(int signal, const sigset_t& ancienMasque) {
    avertir("\nInterrompu pendant l'attente de donnee/ : rien n'a été enregistré.\n");
    std::fflush(stderr);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    ::sigprocmask(SIG_SETMASK, &ancienMasque, nullptr);
    sigset_t seul;
    sigemptyset(&seul);
    sigaddset(&seul, signal);
    ::sigprocmask(SIG_UNBLOCK, &seul, nullptr);
    ::_exit(128 + signal);
}

// Attend le verrou dans le noyau (flock bloquant) : une caisse qui attend le
// prend dès qu'il se libère. Seuls la minuterie de l'annonce et les signaux
// de fin, débloqués le temps de flock, l'interrompent. Faux avec errno si le
// système refuse le verrou.
bool attendreVerrou(int fd, const sigset_t& ancienMasque) {
    timespec debut;
    ::clock_gettime(CLOCK_MONOTONIC, &debut);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
        return false;
    }
    // Hors de flock, la minuterie est bloquée comme les signaux de fin :
    // l'annonce s'écrit sans être coupée.
    sigset_t tenu, horsFlock, pendantFlock;
    ::sigprocmask(SIG_SETMASK, nullptr, &tenu);
    horsFlock = tenu;
    sigaddset(&horsFlock, signalMinuterie());
    pendantFlock = tenu;
    sigdelset(&pendantFlock, signalMinuterie());
    for (int signal : SIGNAUX_DE_FIN) {
        sigdelset(&pendantFlock, signal);
    }
    ::sigprocmask(SIG_SETMASK, &horsFlock, nullptr);
    Attente a;
    preparerAttente(a, debut);
    bool annonce = false, obtenu = false;
    int recu = 0, erreur = 0;
    for (;;) {
        // Un signal de fin déjà en attente agit dès ce déblocage, et se voit
        // avant flock. Un autre qui tomberait juste entre ce contrôle et
        // l'entrée dans flock se voit au réveil suivant.
        ::sigprocmask(SIG_SETMASK, &pendantFlock, nullptr);
        recu = finRecue();
        int resultat = recu != 0 ? -1 : ::flock(fd, LOCK_EX);
        int cause = errno;
        ::sigprocmask(SIG_SETMASK, &horsFlock, nullptr);
        obtenu = resultat == 0;
        recu = recu != 0 ? recu : finRecue();
        if (obtenu || recu != 0) {
            break;
        }
        if (cause != EINTR) {
            erreur = cause;
            break;
        }
        if (!annonce && millisecondesDepuis(debut) >= ATTENTE_ANNONCEE_MS) {
            avertir("Attente : une autre caisse enregistre dans donnee/…\n");
            annonce = true;
        }
    }
    finirAttente(a);
    ::sigprocmask(SIG_SETMASK, &tenu, nullptr);
    if (recu != 0) {
        if (!obtenu) {
            finirPendantLAttente(recu, ancienMasque);
        }
        // Arrivé avec le verrou : il attend le déverrouillage, comme tout
        // signal reçu pendant la sauvegarde.
        ::raise(recu);
    }
    errno = erreur;
    return obtenu;
}

} // namespace

void verrouillerDonnee(VerrouDonnee& verrou) {
    sigset_t retenus;
    signauxDeFin(retenus);
    sigaddset(&retenus, SIGTSTP);
    ::sigprocmask(SIG_BLOCK, &retenus, &verrou.ancienMasque);
    verrou.fd = ::open(DOSSIER_DONNEE, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (verrou.fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            signalerSansVerrou(errno);
        }
        return;
    }
    if (!attendreVerrou(verrou.fd, verrou.ancienMasque)) {
        signalerSansVerrou(errno);
        ::close(verrou.fd);
        verrou.fd = -1;
    }
}

void deverrouillerDonnee(VerrouDonnee& verrou) {
    if (verrou.fd >= 0) {
        // Fermer le dossier rend le verrou.
        ::close(verrou.fd);
        verrou.fd = -1;
    }
    // Un signal reçu pendant la sauvegarde agit maintenant.
    ::sigprocmask(SIG_SETMASK, &verrou.ancienMasque, nullptr);
}
