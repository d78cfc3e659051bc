#include "store/disque/zone.h"

#include <sys/mman.h>

namespace {

// mmap refuse une zone vide.
std::size_t tailleReelle(std::size_t taille) {
    return taille == 0 ? 1 : taille;
}

} // namespace

void* reserverZone(std::size_t taille) {
    // Privée et anonyme : à zéro, et rien n'est pris avant la première
    // écriture d'une page.
    void* zone = ::mmap(nullptr, tailleReelle(taille), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return zone == MAP_FAILED ? nullptr : zone;
}

void rendreZone(void* zone, std::size_t taille) {
    if (zone != nullptr) {
        ::munmap(zone, tailleReelle(taille));
    }
}
