/*
 * Fingerprints bytes from memory or from an open descriptor, with the same start value and mixing
 * loop, so equal content gives equal results either way, however the reads are split.
 */
#include "store/disque/empreinte.h"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace {

// FNV-1a sur 64 bits, avec la taille : deux contenus différents qui se
// confondraient sont hors de portée d'un fichier tapé ou écrit ici.
constexpr std::uint64_t DEPART = 14695981039346656037ull;

std::uint64_t melanger(std::uint64_t h, const char* octets, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // Without the cast, a signed char holding 0xE9 would sign-extend and flip the upper 56
        // bits too.
        h = (h ^ static_cast<unsigned char>(octets[i])) * 1099511628211ull;
    }
    return h;
}

} // namespace

Empreinte empreinteOctets(const char* octets, std::size_t longueur) {
    return Empreinte{longueur, melanger(DEPART, octets, longueur)};
}

bool prendreEmpreinte(int fd, Empreinte& empreinte, int& erreur) {
    std::uint64_t h = DEPART;
    std::uint64_t taille = 0;
    char tampon[65536];
    for (;;) {
        // The running size is also the offset: reading starts at byte 0 and leaves the
        // descriptor's own position alone.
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
        h = melanger(h, tampon, static_cast<std::size_t>(n));
        taille += static_cast<std::uint64_t>(n);
    }
    // Filled in only at end of file, so a failed read leaves the caller's fingerprint unchanged.
    empreinte.taille = taille;
    empreinte.hachage = h;
    return true;
}
