#include "shell/dialogue/entree_perdue.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// L'entrée standard devient /dev/null : une lecture en cours s'interrompt
// (pas de SA_RESTART) et la suivante trouve la fin, même si le signal arrive
// juste avant qu'elle commence. Seuls des appels sûrs dans un gestionnaire
// (open, dup2, close), et errno rendu.
void fermerEntree(int) {
    int sauve = errno;
    int nul = ::open("/dev/null", O_RDONLY);
    if (nul >= 0 && nul != STDIN_FILENO) {
        ::dup2(nul, STDIN_FILENO);
        ::close(nul);
    }
    errno = sauve;
}

void detourner(int signal) {
    struct sigaction ancienne;
    if (::sigaction(signal, nullptr, &ancienne) != 0 || ancienne.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = fermerEntree;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

} // namespace

void fermerEntreeAuxSignauxDePerte() {
    detourner(SIGHUP);
    detourner(SIGTERM);
}
