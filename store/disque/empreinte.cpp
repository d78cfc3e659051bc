#include "store/disque/empreinte.h"

#include <cerrno>
#include <unistd.h>

bool prendreEmpreinte(int fd, Empreinte& empreinte, int& erreur) {
    // FNV-1a sur 64 bits, avec la taille : deux contenus différents qui se
    // confondraient sont hors de portée d'un fichier tapé ou écrit ici.
    std::uint64_t h = 14695981039346656037ull;
    std::uint64_t taille = 0;
    char tampon[65536];
    for (;;) {
        ssize_t n = ::pread(fd, tampon, sizeof tampon, static_cast<off_t>(taille));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            erreur = errno;
            return false;
        }
        if (n == 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            h = (h ^ static_cast<unsigned char>(tampon[i])) * 1099511628211ull;
        }
        taille += static_cast<std::uint64_t>(n);
    }
    empreinte.taille = taille;
    empreinte.hachage = h;
    return true;
}
