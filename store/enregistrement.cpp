#include "store/enregistrement.h"

#include "shell/flux.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

bool copierChemin(char (&vers)[TAILLE_CHEMIN], const char* de, int& erreur) {
    std::size_t n = std::strlen(de);
    if (n >= TAILLE_CHEMIN) {
        erreur = ENAMETOOLONG;
        return false;
    }
    std::memcpy(vers, de, n + 1);
    return true;
}

// Le dossier de « chemin » (« . » s'il n'en nomme aucun).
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

// Suit les liens symboliques de « chemin » jusqu'au fichier qu'ils désignent,
// qui peut ne pas exister encore. Une cible relative l'est au dossier du lien.
bool suivreLiens(const char* chemin, char (&reel)[TAILLE_CHEMIN], int& erreur) {
    if (!copierChemin(reel, chemin, erreur)) {
        return false;
    }
    for (int sauts = 0; sauts < 40; ++sauts) {
        struct stat etat;
        if (::lstat(reel, &etat) != 0 || !S_ISLNK(etat.st_mode)) {
            return true;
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
        int m = std::snprintf(reel, sizeof reel, "%s/%s", dossier, cible);
        if (m < 0 || static_cast<std::size_t>(m) >= sizeof reel) {
            erreur = ENAMETOOLONG;
            return false;
        }
    }
    erreur = ELOOP;
    return false;
}

bool creerTemporaire(const char* cible, Temporaire& t, int& erreur) {
    t.fd = -1;
    int n = std::snprintf(t.chemin, sizeof t.chemin, "%s.XXXXXX", cible);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof t.chemin) {
        erreur = ENAMETOOLONG;
        return false;
    }
    t.fd = ::mkostemp(t.chemin, O_CLOEXEC);
    if (t.fd < 0) {
        erreur = errno;
        return false;
    }
    return true;
}

// mkstemp crée en 0600 et au nom de qui sauvegarde : le fichier remplacé
// garde ses permissions, et son propriétaire et son groupe quand le système
// le permet (root, ou un membre du groupe).
bool donnerAttributs(int fd, const Cible& cible, int& erreur) {
    if (cible.existe && ::fchown(fd, cible.proprietaire, cible.groupe) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), cible.groupe) != 0) {
        // Ni propriétaire ni groupe : le fichier est à qui sauvegarde, avec
        // les permissions de l'ancien.
    }
    if (::fchmod(fd, cible.mode) != 0) {
        erreur = errno;
        return false;
    }
    return true;
}

// Met le dossier de « cible » sur disque, pour que le rename y survive.
void synchroniserDossier(const char* cible) {
    char dossier[TAILLE_CHEMIN];
    dossierDe(cible, dossier);
    int fd = ::open(dossier, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // Le fichier est déjà remplacé : un échec ici ne peut plus rien
        // défaire, certains systèmes refusent même fsync sur un dossier.
        ::fsync(fd);
        ::close(fd);
    }
}

// Vérifie la taille, met sur disque et ferme le temporaire ; faux (temporaire
// supprimé) à tout échec.
bool finirTemporaire(Temporaire& t, std::size_t attendu, int& erreur) {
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
        if (::close(fd) == 0) {
            return true;
        }
        erreur = errno;
    }
    abandonner(t);
    return false;
}

bool installer(Temporaire& t, const char* cible, std::size_t attendu, int& erreur) {
    if (!finirTemporaire(t, attendu, erreur)) {
        return false;
    }
    if (::rename(t.chemin, cible) != 0) {
        erreur = errno;
        abandonner(t);
        return false;
    }
    synchroniserDossier(cible);
    return true;
}

// Sans dossier inscriptible, pas de temporaire : le fichier est réécrit sur
// place. Rien n'est touché si la limite de taille l'interdit d'avance.
bool reecrireSurPlace(const char* chemin, const char* contenu, std::size_t longueur, int& erreur) {
    struct rlimit limite;
    if (::getrlimit(RLIMIT_FSIZE, &limite) == 0 && limite.rlim_cur != RLIM_INFINITY &&
        longueur > limite.rlim_cur) {
        erreur = EFBIG;
        return false;
    }
    int fd = ::open(chemin, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        erreur = errno;
        return false;
    }
    bool reussi = ecrireTout(fd, contenu, longueur, erreur);
    if (reussi && ::ftruncate(fd, static_cast<off_t>(longueur)) != 0) {
        erreur = errno;
        reussi = false;
    }
    if (reussi && ::fsync(fd) != 0) {
        erreur = errno;
        reussi = false;
    }
    if (::close(fd) != 0 && reussi) {
        erreur = errno;
        reussi = false;
    }
    return reussi;
}

bool memesOctets(int a, int b) {
    char ta[8192], tb[8192];
    for (;;) {
        ssize_t na = ::read(a, ta, sizeof ta);
        if (na < 0) {
            return false;
        }
        std::size_t vus = 0;
        while (vus < static_cast<std::size_t>(na)) {
            ssize_t nb = ::read(b, tb + vus, static_cast<std::size_t>(na) - vus);
            if (nb <= 0) {
                return false;
            }
            vus += static_cast<std::size_t>(nb);
        }
        if (std::memcmp(ta, tb, vus) != 0) {
            return false;
        }
        if (na == 0) {
            return ::read(b, tb, 1) == 0;
        }
    }
}

// Une copie existante « nom » qui a exactement les octets de « source ».
bool copieIdentique(const char* source, const char* nom) {
    int erreur = 0;
    int a = ouvrirFichierOrdinaire(source, erreur);
    if (a < 0) {
        return false;
    }
    int b = ouvrirFichierOrdinaire(nom, erreur);
    bool identique = b >= 0 && memesOctets(a, b);
    if (b >= 0) {
        ::close(b);
    }
    ::close(a);
    return identique;
}

// Les octets de « source » dans un temporaire mis sur disque à côté de « pres ».
bool copierDansTemporaire(const char* source, const char* pres, Temporaire& t, int& erreur) {
    int fd = ouvrirFichierOrdinaire(source, erreur);
    if (fd < 0) {
        return false;
    }
    struct stat etat;
    bool reussi = false;
    if (::fstat(fd, &etat) != 0) {
        erreur = errno;
    } else if (creerTemporaire(pres, t, erreur)) {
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
                reussi = ::fchmod(t.fd, etat.st_mode & 07777) == 0;
                if (!reussi) {
                    erreur = errno;
                    abandonner(t);
                    break;
                }
                reussi = finirTemporaire(t, total, erreur);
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

// Met le temporaire sous « nom » sans jamais remplacer ce qui s'y trouve :
// faux avec EEXIST si le nom est pris entre-temps.
bool poserSansRemplacer(Temporaire& t, const char* nom, int& erreur) {
    if (::link(t.chemin, nom) == 0) {
        ::unlink(t.chemin);
        return true;
    }
    if (errno == EEXIST) {
        erreur = EEXIST;
        return false;
    }
    // Système de fichiers sans liens durs : le nom a été vu libre sous le
    // verrou de donnee/, un rename suffit.
    if (::rename(t.chemin, nom) == 0) {
        return true;
    }
    erreur = errno;
    return false;
}

} // namespace

void ignorerSignalTaille(SansSignalTaille& s) {
    struct sigaction ignorer = {};
    ignorer.sa_handler = SIG_IGN;
    sigemptyset(&ignorer.sa_mask);
    ::sigaction(SIGXFSZ, &ignorer, &s.ancienne);
}

void retablirSignalTaille(const SansSignalTaille& s) {
    ::sigaction(SIGXFSZ, &s.ancienne, nullptr);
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

bool trouverCible(const char* chemin, Cible& cible, int& erreur) {
    if (!suivreLiens(chemin, cible.chemin, erreur)) {
        return false;
    }
    struct stat etat;
    if (::stat(cible.chemin, &etat) != 0) {
        if (errno != ENOENT) {
            erreur = errno;
            return false;
        }
        cible.existe = false;
        mode_t masque = ::umask(0);
        ::umask(masque);
        cible.mode = 0666 & ~masque;
        return true;
    }
    cible.existe = true;
    if (S_ISDIR(etat.st_mode)) {
        erreur = EISDIR;
        return false;
    }
    if (!S_ISREG(etat.st_mode)) {
        erreur = EINVAL;
        return false;
    }
    cible.mode = etat.st_mode & 07777;
    cible.proprietaire = etat.st_uid;
    cible.groupe = etat.st_gid;
    return true;
}

bool preparerRemplacement(const char* chemin, Cible& cible, int& erreur) {
    if (!trouverCible(chemin, cible, erreur)) {
        return false;
    }
    if (cible.existe) {
        // Sans O_TRUNC : on vérifie seulement le droit d'écrire, sans rien toucher.
        int fd = ::open(cible.chemin, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            erreur = errno;
            return false;
        }
        ::close(fd);
    }
    return true;
}

bool remplacerFichier(const Cible& cible, const char* contenu, std::size_t longueur, int& erreur) {
    SansSignalTaille signal;
    ignorerSignalTaille(signal);
    Temporaire t;
    bool reussi = false;
    if (!creerTemporaire(cible.chemin, t, erreur)) {
        if (cible.existe && (erreur == EACCES || erreur == EPERM)) {
            reussi = reecrireSurPlace(cible.chemin, contenu, longueur, erreur);
        }
    } else if (!donnerAttributs(t.fd, cible, erreur) ||
               !ecrireTout(t.fd, contenu, longueur, erreur)) {
        abandonner(t);
    } else {
        reussi = installer(t, cible.chemin, longueur, erreur);
    }
    retablirSignalTaille(signal);
    return reussi;
}

bool garderCopie(const char* source, const char* base, char (&copie)[TAILLE_CHEMIN], int& erreur) {
    SansSignalTaille signal;
    ignorerSignalTaille(signal);
    bool reussi = false;
    erreur = EEXIST;
    for (int numero = 0; numero < 1000 && erreur == EEXIST; ++numero) {
        int n = numero == 0 ? std::snprintf(copie, sizeof copie, "%s", base)
                            : std::snprintf(copie, sizeof copie, "%s.%d", base, numero);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof copie) {
            erreur = ENAMETOOLONG;
            break;
        }
        struct stat etat;
        if (::lstat(copie, &etat) == 0) {
            if (S_ISREG(etat.st_mode) && copieIdentique(source, copie)) {
                reussi = true;
                break;
            }
            continue; // nom pris : erreur vaut toujours EEXIST
        }
        Temporaire t;
        if (!copierDansTemporaire(source, copie, t, erreur)) {
            break;
        }
        if (poserSansRemplacer(t, copie, erreur)) {
            synchroniserDossier(copie);
            reussi = true;
            break;
        }
        abandonner(t);
    }
    retablirSignalTaille(signal);
    return reussi;
}

bool empreinteOctets(int fd, Octets& octets, int& erreur) {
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
    octets.taille = taille;
    octets.hachage = h;
    return true;
}
