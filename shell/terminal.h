// Saisie sans écho sur un terminal : le mot de passe du responsable ne doit
// pas rester lisible à l'écran.
#pragma once

#include <signal.h>

// Ce que la saisie cachée doit rendre à la fin, tenu par l'appelant.
struct SaisieCachee {
    bool echoCoupe;                        // l'entrée est un terminal et son écho a été coupé
    struct sigaction ancienneInterruption; // action de SIGINT avant la saisie
};

// Coupe l'écho de l'entrée standard si c'est un terminal ; sinon ne change rien.
// Jusqu'à montrerSaisie, un Ctrl-C rétablit le terminal avant de terminer le
// programme comme d'habitude.
void cacherSaisie(SaisieCachee& saisie);

// Rétablit le terminal tel qu'il était. « saisieLue » : un mot a été tapé,
// on passe alors à la ligne que l'écho coupé n'a pas affichée.
void montrerSaisie(SaisieCachee& saisie, bool saisieLue);
