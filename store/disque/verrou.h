// Plusieurs caisses peuvent partager un même donnee/ : chaque sauvegarde se
// fait sous un verrou exclusif posé sur le dossier lui-même (aucun fichier de
// verrou n'est créé, et le noyau le rend si le programme meurt).
#pragma once

#include <signal.h>

struct VerrouDonnee {
    int fd;                // le dossier ouvert, -1 sans verrou
    sigset_t ancienMasque; // les signaux bloqués avant verrouillerDonnee
};

// Attend le verrou de donnee/ aussi longtemps qu'une autre sauvegarde le
// tient, dans le noyau : la caisse qui attend le prend dès qu'il se libère.
// Après 2 secondes d'attente, le dit une fois sur l'erreur standard.
// Sans dossier donnee/, il n'y a rien à verrouiller et rien n'est dit ; si le
// système refuse le verrou, un avertissement le dit une fois et la sauvegarde
// se fait sans.
//
// Les signaux de fin (SIGINT, SIGQUIT, SIGTERM, SIGHUP) et SIGTSTP sont
// retenus de cet appel jusqu'à deverrouillerDonnee. Pendant l'attente, un
// signal de fin fait dire que rien n'a été enregistré et termine le programme
// par ce signal ; une fois le verrou tenu, il attend la fin de la sauvegarde
// et n'agit qu'au déverrouillage. Le temps de l'attente seulement, ces quatre
// signaux et SIGRTMIN (la minuterie de l'annonce) ont les actions de
// l'attente ; celles de l'appelant sont rendues ensuite.
void verrouillerDonnee(VerrouDonnee& verrou);

void deverrouillerDonnee(VerrouDonnee& verrou);
