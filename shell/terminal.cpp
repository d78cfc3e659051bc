#include "shell/terminal.h"

#include "shell/sortie.h"

#include <termios.h>
#include <unistd.h>

namespace {

// Les réglages d'avant la saisie : le gestionnaire de SIGINT doit pouvoir les
// retrouver, ils ne peuvent donc pas vivre dans la pile de l'appelant.
struct termios& reglagesSauves() {
    static struct termios reglages;
    return reglages;
}

void retablirReglages() {
    // tcsetattr fait partie des fonctions permises dans un gestionnaire de signal.
    tcsetattr(STDIN_FILENO, TCSANOW, &reglagesSauves());
}

// Ctrl-C pendant la saisie : rendre l'écho, puis laisser le signal terminer le
// programme par son action ordinaire (SA_RESETHAND l'a déjà rétablie ; le
// signal relancé attend la fin du gestionnaire).
void surInterruption(int signal) {
    retablirReglages();
    raise(signal);
}

} // namespace

void cacherSaisie(SaisieCachee& saisie) {
    saisie.echoCoupe = false;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &reglagesSauves()) != 0) {
        return;
    }
    if (sigaction(SIGINT, nullptr, &saisie.ancienneInterruption) != 0) {
        return;
    }
    // Un SIGINT ignoré par qui a lancé le programme le reste.
    if (saisie.ancienneInterruption.sa_handler != SIG_IGN) {
        struct sigaction action = {};
        action.sa_handler = surInterruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        if (sigaction(SIGINT, &action, nullptr) != 0) {
            return;
        }
    }
    struct termios sansEcho = reglagesSauves();
    sansEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &sansEcho) != 0) {
        sigaction(SIGINT, &saisie.ancienneInterruption, nullptr);
        return;
    }
    saisie.echoCoupe = true;
}

void montrerSaisie(SaisieCachee& saisie, bool saisieLue) {
    if (!saisie.echoCoupe) {
        return;
    }
    retablirReglages();
    sigaction(SIGINT, &saisie.ancienneInterruption, nullptr);
    saisie.echoCoupe = false;
    if (saisieLue) {
        ecrire("\n");
    }
}
