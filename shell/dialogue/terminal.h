// Saisie sans écho sur un terminal : le mot de passe ne doit pas rester
// lisible à l'écran, et le terminal doit être rendu quoi qu'il arrive.
#pragma once

#include <signal.h>

// Les signaux surveillés pendant la saisie cachée (table dans terminal.cpp).
constexpr int NOMBRE_SIGNAUX_SURVEILLES = 14;

// Ce que la saisie cachée doit rendre à la fin, tenu par l'appelant.
struct SaisieCachee {
    bool surveillee; // l'entrée est un terminal : réglages gardés, signaux détournés
    struct sigaction anciennes[NOMBRE_SIGNAUX_SURVEILLES]; // actions d'avant la saisie
};

// Coupe l'écho de l'entrée standard si c'est un terminal ; sinon ne change
// rien. Jusqu'à montrerSaisie, tout signal qui terminerait ou arrêterait le
// programme rend d'abord le terminal tel qu'il était : SIGINT, SIGQUIT,
// SIGTERM, SIGHUP et les autres signaux de fin terminent ensuite le programme
// par leur action ordinaire ; SIGTSTP, SIGTTIN et SIGTTOU l'arrêtent, et à la
// reprise (SIGCONT) l'écho est coupé de nouveau et la lecture continue. Un
// signal ignoré par qui a lancé le programme le reste. Le terminal n'est
// touché que depuis le premier plan : à l'arrière-plan, il est au shell.
void cacherSaisie(SaisieCachee& saisie);

// Rétablit le terminal et les actions des signaux tels qu'ils étaient.
// « saisieLue » : un mot a été tapé, on passe alors à la ligne que l'écho
// coupé n'a pas affichée.
void montrerSaisie(SaisieCachee& saisie, bool saisieLue);
