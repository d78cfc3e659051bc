/*
 * Hands out references to function-local statics, so callers share one instance of each; the
 * console one is bound to standard input on its first call.
 */
#include "shell/texte/etat.h"

#include <unistd.h>

EtatConsole& etatConsole() {
    static EtatConsole etat = [] {
        EtatConsole e;
        ouvrirFlux(e.flux, STDIN_FILENO, true);
        e.terminee = false;
        return e;
    }();
    return etat;
}

int& premiereErreurSortie() {
    static int numero = 0;
    return numero;
}

struct termios& reglagesTerminalSauves() {
    static struct termios reglages;
    return reglages;
}

const char*& programmeNomme() {
    static const char* nom = "magasin";
    return nom;
}
