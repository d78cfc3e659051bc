/*
 * Warns that the tables' memory could not be reserved; call it before anything else can overwrite
 * errno.
 */
#include "store/tables/reserve.h"

#include "shell/texte/sortie.h"
#include "store/tables/tables.h"

#include <cerrno>
#include <cstring>

void signalerReserveImpossible() {
    int erreur = errno; // avant que la sortie soit vidée
    avertirf("Attention : la mémoire des tables (" TAILLE_MAX_TEXTE
             " lignes chacune) n'a pas pu être réservée : %s.\n",
             std::strerror(erreur));
}
