/*
 * Reads an open descriptor line by line, passing each line's kind and number to a callback, and
 * closes it however the loop ends.
 */
#include "store/fichiers/parcours_lignes.h"

#include "shell/texte/flux.h"

#include <unistd.h>

bool parcourirLignes(int fd, char* ligne, std::size_t capacite,
                     bool (*traiter)(SorteLigne, const char*, std::size_t, long long, void*),
                     void* contexte, int& erreur) {
    Flux flux;
    ouvrirFlux(flux, fd, false);
    for (;;) {
        long long numero = ligneCourante(flux);
        std::size_t longueur = 0;
        if (lireLigne(flux, ligne, capacite, longueur) != Lecture::Ok) {
            break;
        }
        // Length comes first; then a line counter that did not move means no newline was read.
        SorteLigne sorte = longueur >= capacite            ? SorteLigne::TropLongue
                           : ligneCourante(flux) == numero ? SorteLigne::SansSautDeLigne
                                                           : SorteLigne::Entiere;
        if (!traiter(sorte, ligne, longueur, numero, contexte)) {
            break;
        }
    }
    ::close(fd);
    // A stop asked by the callback is not an error and still returns true.
    erreur = flux.erreur;
    return flux.erreur == 0;
}
