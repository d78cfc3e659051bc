#include "store/tables/reserve.h"

#include "shell/texte/sortie.h"
#include "store/tables/tables.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>

void* reserverZone(std::size_t taille) {
    // Privée et anonyme : à zéro, et rien n'est pris avant la première
    // écriture d'une page.
    void* zone = ::mmap(nullptr, taille, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return zone == MAP_FAILED ? nullptr : zone;
}

void rendreZone(void* zone, std::size_t taille) {
    if (zone != nullptr) {
        ::munmap(zone, taille);
    }
}

void signalerReserveImpossible() {
    int erreur = errno; // avant que la sortie soit vidée
    avertirf("Attention : la mémoire des tables (" TAILLE_MAX_TEXTE
             " lignes chacune) n'a pas pu être réservée : %s.\n",
             std::strerror(erreur));
}
