#include "store/enregistrement.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t TAILLE_CHEMIN = 4096;

// Un temporaire ouvert à côté du fichier visé (même dossier, donc même
// système de fichiers : le rename final est atomique).
struct Temporaire {
    char chemin[TAILLE_CHEMIN];
    int fd;
};

void abandonner(Temporaire& t) {
    if (t.fd >= 0) {
        ::close(t.fd);
        t.fd = -1;
    }
    ::unlink(t.chemin);
}

bool creerTemporaire(const char* cible, mode_t mode, Temporaire& t, int& erreur) {
    t.fd = -1;
    int n = std::snprintf(t.chemin, sizeof t.chemin, "%s.XXXXXX", cible);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof t.chemin) {
        erreur = ENAMETOOLONG;
        return false;
    }
    t.fd = ::mkstemp(t.chemin);
    if (t.fd < 0) {
        erreur = errno;
        return false;
    }
    // mkstemp crée en 0600 : on donne les permissions voulues.
    if (::fchmod(t.fd, mode) != 0) {
        erreur = errno;
        abandonner(t);
        return false;
    }
    return true;
}

bool ecrireTout(int fd, const char* octets, std::size_t longueur, int& erreur) {
    std::size_t fait = 0;
    while (fait < longueur) {
        ssize_t n = ::write(fd, octets + fait, longueur - fait);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            erreur = n < 0 ? errno : EIO;
            return false;
        }
        fait += static_cast<std::size_t>(n);
    }
    return true;
}

// Met le dossier de « cible » sur disque, pour que le rename y survive.
void synchroniserDossier(const char* cible) {
    char dossier[TAILLE_CHEMIN];
    const char* barre = std::strrchr(cible, '/');
    if (barre == nullptr) {
        std::strcpy(dossier, ".");
    } else {
        std::size_t n = static_cast<std::size_t>(barre - cible);
        if (n == 0) {
            n = 1; // fichier à la racine
        }
        if (n >= sizeof dossier) {
            return;
        }
        std::memcpy(dossier, cible, n);
        dossier[n] = '\0';
    }
    int fd = ::open(dossier, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        // Le fichier est déjà remplacé : un échec ici ne peut plus rien
        // défaire, certains systèmes refusent même fsync sur un dossier.
        ::fsync(fd);
        ::close(fd);
    }
}

// Vérifie la taille, met sur disque, ferme et met le temporaire à la place
// de « cible ». Le temporaire est supprimé à tout échec.
bool installer(Temporaire& t, const char* cible, std::size_t attendu, int& erreur) {
    struct stat etat;
    if (::fstat(t.fd, &etat) != 0) {
        erreur = errno;
    } else if (static_cast<std::size_t>(etat.st_size) != attendu) {
        erreur = EIO;
    } else if (::fsync(t.fd) != 0) {
        erreur = errno;
    } else {
        int fd = t.fd;
        t.fd = -1; // fermé même si close échoue
        if (::close(fd) != 0) {
            erreur = errno;
        } else if (::rename(t.chemin, cible) != 0) {
            erreur = errno;
        } else {
            synchroniserDossier(cible);
            return true;
        }
    }
    abandonner(t);
    return false;
}

} // namespace

bool preparerRemplacement(const char* chemin, mode_t& mode, bool& existe, int& erreur) {
    struct stat etat;
    if (::stat(chemin, &etat) != 0) {
        if (errno != ENOENT) {
            erreur = errno;
            return false;
        }
        existe = false;
        mode_t masque = ::umask(0);
        ::umask(masque);
        mode = 0666 & ~masque;
        return true;
    }
    existe = true;
    if (S_ISDIR(etat.st_mode)) {
        erreur = EISDIR;
        return false;
    }
    // Sans O_TRUNC : on vérifie seulement le droit d'écrire, sans rien toucher.
    int fd = ::open(chemin, O_WRONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        erreur = errno;
        return false;
    }
    ::close(fd);
    mode = etat.st_mode & 07777;
    return true;
}

bool remplacerFichier(const char* chemin, const char* contenu, std::size_t longueur, mode_t mode,
                      int& erreur) {
    Temporaire t;
    if (!creerTemporaire(chemin, mode, t, erreur)) {
        return false;
    }
    if (!ecrireTout(t.fd, contenu, longueur, erreur)) {
        abandonner(t);
        return false;
    }
    return installer(t, chemin, longueur, erreur);
}

bool copierFichier(const char* source, const char* copie, int& erreur) {
    int fd = ::open(source, O_RDONLY | O_NOCTTY);
    if (fd < 0) {
        erreur = errno;
        return false;
    }
    struct stat etat;
    Temporaire t;
    bool reussi = false;
    if (::fstat(fd, &etat) != 0) {
        erreur = errno;
    } else if (S_ISDIR(etat.st_mode)) {
        erreur = EISDIR;
    } else if (creerTemporaire(copie, etat.st_mode & 07777, t, erreur)) {
        char tampon[65536];
        std::size_t total = 0;
        for (;;) {
            ssize_t n = ::read(fd, tampon, sizeof tampon);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                erreur = errno;
                abandonner(t);
                break;
            }
            if (n == 0) {
                reussi = installer(t, copie, total, erreur);
                break;
            }
            if (!ecrireTout(t.fd, tampon, static_cast<std::size_t>(n), erreur)) {
                abandonner(t);
                break;
            }
            total += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return reussi;
}
