// Plusieurs caisses peuvent partager un même donnee/ : chaque sauvegarde se
// fait sous un verrou exclusif posé sur le dossier lui-même (aucun fichier de
// verrou n'est créé, et le noyau le rend si le programme meurt).
#pragma once

struct VerrouDonnee {
    int fd; // le dossier ouvert, -1 sans verrou
};

// Attend le verrou de donnee/ aussi longtemps qu'une autre sauvegarde le
// tient. Sans dossier donnee/, il n'y a rien à verrouiller et rien n'est dit ;
// si le système refuse le verrou, un avertissement le dit une fois et la
// sauvegarde se fait sans.
void verrouillerDonnee(VerrouDonnee& verrou);

void deverrouillerDonnee(VerrouDonnee& verrou);
