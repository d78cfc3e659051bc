#include "shell/dialogue/terminal.h"

#include "shell/texte/etat.h"
#include "shell/texte/sortie.h"

#include <cerrno>
#include <termios.h>
#include <unistd.h>

// Les gestionnaires ne font que des appels permis dans un gestionnaire de
// signal : tcgetpgrp, getpgrp, tcsetattr, sigaction, sigemptyset, sigaddset,
// sigprocmask, raise ; errno est rendu tel qu'il était.

namespace {

enum class Effet { Fin, Arret, Reprise };

struct SignalSurveille {
    int numero;
    Effet effet;
};

// Ceux qui terminent ordinairement le programme (les fautes comme SIGSEGV
// mises à part), ceux qui l'arrêtent, et la reprise.
constexpr SignalSurveille SIGNAUX[NOMBRE_SIGNAUX_SURVEILLES] = {
    {SIGHUP, Effet::Fin},    {SIGINT, Effet::Fin},      {SIGQUIT, Effet::Fin},
    {SIGTERM, Effet::Fin},   {SIGPIPE, Effet::Fin},     {SIGALRM, Effet::Fin},
    {SIGUSR1, Effet::Fin},   {SIGUSR2, Effet::Fin},     {SIGXCPU, Effet::Fin},
    {SIGXFSZ, Effet::Fin},   {SIGTSTP, Effet::Arret},   {SIGTTIN, Effet::Arret},
    {SIGTTOU, Effet::Arret}, {SIGCONT, Effet::Reprise},
};

// À l'arrière-plan, le terminal est au shell : changer ses réglages déferait
// les siens. Un terminal qui n'est pas celui de la session n'a pas de premier plan.
bool auPremierPlan() {
    pid_t groupe = tcgetpgrp(STDIN_FILENO);
    return groupe < 0 || groupe == getpgrp();
}

void retablirReglages() {
    if (auPremierPlan()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &reglagesTerminalSauves());
    }
}

void couperEcho() {
    if (auPremierPlan()) {
        struct termios sansEcho = reglagesTerminalSauves();
        sansEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        tcsetattr(STDIN_FILENO, TCSANOW, &sansEcho);
    }
}

sigset_t signauxSurveilles() {
    sigset_t ensemble;
    sigemptyset(&ensemble);
    for (const SignalSurveille& s : SIGNAUX) {
        sigaddset(&ensemble, s.numero);
    }
    return ensemble;
}

// Rendre le terminal, puis laisser le signal terminer le programme par son
// action ordinaire (SA_RESETHAND l'a déjà rétablie ; le signal relancé,
// bloqué pendant le gestionnaire, agit dès son retour).
void surFin(int signal) {
    int erreur = errno;
    retablirReglages();
    raise(signal);
    errno = erreur;
}

// Rendre le terminal, s'arrêter par l'action ordinaire du signal, puis, une
// fois repris, recouper l'écho : la lecture en cours continue.
void surArret(int signal) {
    int erreur = errno;
    retablirReglages();
    struct sigaction ordinaire = {};
    ordinaire.sa_handler = SIG_DFL;
    sigemptyset(&ordinaire.sa_mask);
    struct sigaction notre;
    sigaction(signal, &ordinaire, &notre);
    sigset_t seul;
    sigemptyset(&seul);
    sigaddset(&seul, signal);
    // Débloqué, le signal relancé arrête le programme ici même ; SIGCONT le
    // fait repartir d'ici. Un groupe orphelin n'est pas arrêté : on continue.
    sigprocmask(SIG_UNBLOCK, &seul, nullptr);
    raise(signal);
    sigprocmask(SIG_BLOCK, &seul, nullptr);
    sigaction(signal, &notre, nullptr);
    couperEcho();
    errno = erreur;
}

// Repris après un arrêt que le programme n'a pas pu voir (SIGSTOP), ou par
// un shell qui a remis ses propres réglages : l'écho est coupé de nouveau.
void surReprise(int) {
    int erreur = errno;
    couperEcho();
    errno = erreur;
}

} // namespace

void cacherSaisie(SaisieCachee& saisie) {
    saisie.surveillee = false;
    if (!isatty(STDIN_FILENO)) {
        return;
    }
    // Aucun signal entre la sauvegarde des réglages et l'écho coupé : chaque
    // gestionnaire trouve un état complet.
    sigset_t surveilles = signauxSurveilles();
    sigset_t masque;
    sigprocmask(SIG_BLOCK, &surveilles, &masque);
    if (tcgetattr(STDIN_FILENO, &reglagesTerminalSauves()) == 0) {
        for (int i = 0; i < NOMBRE_SIGNAUX_SURVEILLES; ++i) {
            sigaction(SIGNAUX[i].numero, nullptr, &saisie.anciennes[i]);
            if (saisie.anciennes[i].sa_handler == SIG_IGN) {
                continue; // ignoré par qui a lancé le programme : il le reste
            }
            struct sigaction action = {};
            action.sa_mask = surveilles;
            // SA_RESTART : une écriture ou une lecture interrompue reprend
            // d'elle-même au lieu d'échouer.
            action.sa_flags = SA_RESTART;
            if (SIGNAUX[i].effet == Effet::Fin) {
                action.sa_handler = surFin;
                action.sa_flags |= SA_RESETHAND;
            } else {
                action.sa_handler = SIGNAUX[i].effet == Effet::Arret ? surArret : surReprise;
            }
            sigaction(SIGNAUX[i].numero, &action, nullptr);
        }
        couperEcho();
        saisie.surveillee = true;
    }
    sigprocmask(SIG_SETMASK, &masque, nullptr);
}

void montrerSaisie(SaisieCachee& saisie, bool saisieLue) {
    if (!saisie.surveillee) {
        return;
    }
    // Les actions d'avant d'abord, signaux bloqués : un signal en attente
    // trouvera à la fois le terminal rendu et son action ordinaire.
    sigset_t surveilles = signauxSurveilles();
    sigset_t masque;
    sigprocmask(SIG_BLOCK, &surveilles, &masque);
    for (int i = 0; i < NOMBRE_SIGNAUX_SURVEILLES; ++i) {
        sigaction(SIGNAUX[i].numero, &saisie.anciennes[i], nullptr);
    }
    retablirReglages();
    sigprocmask(SIG_SETMASK, &masque, nullptr);
    saisie.surveillee = false;
    if (saisieLue) {
        ecrire("\n");
    }
}
