// Le seul état du programme qui survit à un appel : tout le reste passe par
// les paramètres, depuis main ou la session qui l'a créé. Ces trois-là ne le
// peuvent pas, chacun pour la raison dite ; chacun n'est lu et changé que
// par le module nommé, à travers les fonctions de ce module.
#pragma once

#include "shell/texte/flux.h"

#include <termios.h>

// shell/console : le tampon de l'entrée standard, commun à tous les
// dialogues. Plusieurs réponses peuvent tenir sur une ligne, et le reste
// d'une ligne est pris par la lecture suivante, quel que soit le dialogue
// qui la fait : un tampon par dialogue perdrait ce reste. « terminee » retient
// qu'une lecture n'a plus rien trouvé, pour que la session s'interrompe.
struct EtatConsole {
    Flux flux;
    bool terminee;
};
EtatConsole& etatConsole();

// shell/sortie : le numéro de la première erreur d'écriture de la sortie
// standard, 0 tant qu'il n'y en a pas. Une écriture perdue peut arriver dans
// n'importe quel appel d'écriture, mais ne s'annonce qu'une fois, à la fin
// (terminerSortie) : aucun appelant n'a à la porter jusque-là.
int& premiereErreurSortie();

// shell/texte/sortie : le nom du programme, donné une fois par main et mis
// en tête de ses messages (« magasin-base : … »), comme err(3) le fait.
const char*& programmeNomme();

// shell/terminal : les réglages du terminal d'avant la saisie cachée. Les
// gestionnaires de signal doivent pouvoir les rendre au terminal : ils ne
// peuvent donc pas vivre dans la pile de l'appelant.
struct termios& reglagesTerminalSauves();
