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
// Entre deux essais du verrou : assez court pour ne pas se faire sentir.
constexpr long PAS_ATTENTE_NS = 20L * 1000 * 1000;

void signalerSansVerrou(int erreur) {
    avertirf("Attention : donnee/ ne peut pas être verrouillé (%s) : la sauvegarde se fait sans "
             "verrou.\n",
             std::strerror(erreur));
}

void signauxDeFin(sigset_t& ensemble) {
    sigemptyset(&ensemble);
    sigaddset(&ensemble, SIGINT);
    sigaddset(&ensemble, SIGQUIT);
    sigaddset(&ensemble, SIGTERM);
    sigaddset(&ensemble, SIGHUP);
}

long millisecondesDepuis(const timespec& debut) {
    timespec maintenant;
    ::clock_gettime(CLOCK_MONOTONIC, &maintenant);
    return (maintenant.tv_sec - debut.tv_sec) * 1000 +
           (maintenant.tv_nsec - debut.tv_nsec) / 1000000;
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

// Essaie le verrou jusqu'à l'obtenir ; faux avec errno si le système le refuse.
bool attendreVerrou(int fd, const sigset_t& ancienMasque) {
    sigset_t fins;
    signauxDeFin(fins);
    timespec debut;
    ::clock_gettime(CLOCK_MONOTONIC, &debut);
    bool annonce = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (!annonce && millisecondesDepuis(debut) >= ATTENTE_ANNONCEE_MS) {
            avertir("Attente : une autre caisse enregistre dans donnee/…\n");
            annonce = true;
        }
        const timespec pas = {0, PAS_ATTENTE_NS};
        int signal = ::sigtimedwait(&fins, nullptr, &pas);
        if (signal > 0) {
            finirPendantLAttente(signal, ancienMasque);
        }
    }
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
