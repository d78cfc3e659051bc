/*
 * Follows the links at the end of a path one by one, checking the owner of each before taking it,
 * then opens the name reached. suivreLiensPermis rewrites reel at each hop; lienPermis judges the
 * link, and dossierDe gives the folder used both for that test and for relative targets. Links
 * among the parent directories are left to the system.
 */
#include "shell/texte/liens.h"

#include "shell/texte/sortie.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// La règle de protected_symlinks : un lien est suivi s'il est à celui qui le
// suit ou au propriétaire du dossier où il se trouve.
bool lienPermis(const char* lien, const struct stat& etat) {
    if (etat.st_uid == ::geteuid()) {
        return true;
    }
    char dossier[TAILLE_CHEMIN];
    dossierDe(lien, dossier);
    struct stat etatDossier;
    return ::stat(dossier, &etatDossier) == 0 && etatDossier.st_uid == etat.st_uid;
}

} // namespace

// The copy isn't bounded, so the folder part must be shorter than TAILLE_CHEMIN; /x gives / and
// a/b gives a.
void dossierDe(const char* chemin, char (&dossier)[TAILLE_CHEMIN]) {
    const char* barre = std::strrchr(chemin, '/');
    if (barre == nullptr) {
        std::strcpy(dossier, ".");
        return;
    }
    std::size_t n = barre == chemin ? 1 : static_cast<std::size_t>(barre - chemin);
    std::memcpy(dossier, chemin, n);
    dossier[n] = '\0';
}

bool suivreLiensPermis(const char* chemin, char (&reel)[TAILLE_CHEMIN], int& erreur) {
    std::size_t longueur = std::strlen(chemin);
    if (longueur >= TAILLE_CHEMIN) {
        erreur = ENAMETOOLONG;
        return false;
    }
    std::memcpy(reel, chemin, longueur + 1);
    // The cap ends cycles such as a to b to a.
    for (int sauts = 0; sauts < 40; ++sauts) {
        struct stat etat;
        // An lstat failure ends the walk too: a missing file is accepted here, and open reports
        // the error.
        if (::lstat(reel, &etat) != 0 || !S_ISLNK(etat.st_mode)) {
            return true;
        }
        if (!lienPermis(reel, etat)) {
            erreur = ERREUR_LIEN_ETRANGER;
            return false;
        }
        char cible[TAILLE_CHEMIN];
        ssize_t n = ::readlink(reel, cible, sizeof cible - 1);
        if (n < 0) {
            erreur = errno;
            return false;
        }
        cible[n] = '\0';
        if (cible[0] == '/') {
            std::memcpy(reel, cible, static_cast<std::size_t>(n) + 1);
            continue;
        }
        char dossier[TAILLE_CHEMIN];
        dossierDe(reel, dossier);
        // dossier is a separate copy because reel is overwritten here: donnee/x pointing to y
        // becomes donnee/y.
        int m = std::snprintf(reel, sizeof reel, "%s/%s", dossier, cible);
        if (m < 0 || static_cast<std::size_t>(m) >= sizeof reel) {
            erreur = ENAMETOOLONG;
            return false;
        }
    }
    erreur = ELOOP;
    return false;
}

int ouvrirSansLienEtranger(const char* chemin, int mode, int& erreur) {
    char reel[TAILLE_CHEMIN];
    if (!suivreLiensPermis(chemin, reel, erreur)) {
        return -1;
    }
    int fd = ::open(reel, mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // open gives ENXIO for a socket; EINVAL matches what pasOrdinaire returns.
        erreur = errno == ENXIO ? EINVAL : errno;
    }
    return fd;
}
