#include "store/disque/remplacement.h"

#include "store/disque/zone.h"

#include "shell/texte/flux.h"
#include "shell/texte/sortie.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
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

// Le temporaire d'un fichier : « .client.txt.magasin-XXXXXX » dans son
// dossier, un nom que seul ce programme fait (nettoyerTemporaires s'y fie).
constexpr const char* MARQUE_TEMPORAIRE = ".magasin-";
constexpr std::size_t LETTRES_TEMPORAIRE = 6;

// L'ancien fichier gardé pendant un remplacement en deux temps :
// « .client.txt.magasin-avant ». Pas six lettres : jamais pris pour un
// temporaire, donc jamais enlevé par nettoyerTemporaires.
constexpr char LETTRES_ANCIEN[] = "avant";
static_assert(sizeof LETTRES_ANCIEN - 1 != LETTRES_TEMPORAIRE);

const char* nomDe(const char* chemin) {
    const char* barre = std::strrchr(chemin, '/');
    return barre == nullptr ? chemin : barre + 1;
}

bool creerTemporaire(const char* fichier, Temporaire& t, int& erreur) {
    t.fd = -1;
    char dossier[TAILLE_CHEMIN];
    dossierDe(fichier, dossier);
    int n = std::snprintf(t.chemin, sizeof t.chemin, "%s/.%s%sXXXXXX", dossier, nomDe(fichier),
                          MARQUE_TEMPORAIRE);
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

// « nom » est-il un temporaire de « fichier » : « . », son nom, la marque,
// puis exactement les six lettres ou chiffres que met mkstemp ?
bool estTemporaireDe(const char* nom, const char* fichier) {
    std::size_t n = std::strlen(fichier);
    std::size_t m = std::strlen(MARQUE_TEMPORAIRE);
    if (nom[0] != '.' || std::strncmp(nom + 1, fichier, n) != 0 ||
        std::strncmp(nom + 1 + n, MARQUE_TEMPORAIRE, m) != 0) {
        return false;
    }
    const char* lettres = nom + 1 + n + m;
    for (std::size_t i = 0; i < LETTRES_TEMPORAIRE; ++i) {
        if (!std::isalnum(static_cast<unsigned char>(lettres[i]))) {
            return false;
        }
    }
    return lettres[LETTRES_TEMPORAIRE] == '\0';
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

// « position » < 0 : à la position courante du descripteur (write).
bool ecrireA(int fd, const char* octets, std::size_t longueur, off_t position, int& erreur) {
    std::size_t fait = 0;
    while (fait < longueur) {
        ssize_t n = position < 0 ? ::write(fd, octets + fait, longueur - fait)
                                 : ::pwrite(fd, octets + fait, longueur - fait,
                                            position + static_cast<off_t>(fait));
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

bool lireA(int fd, char* octets, std::size_t longueur, int& erreur) {
    std::size_t fait = 0;
    while (fait < longueur) {
        ssize_t n = ::pread(fd, octets + fait, longueur - fait, static_cast<off_t>(fait));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            erreur = n < 0 ? errno : EIO; // raccourci pendant la lecture
            return false;
        }
        fait += static_cast<std::size_t>(n);
    }
    return true;
}

// Recouvre [debut, fin) de blancs, que les chargeurs passent : coupé ensuite,
// un fichier interrompu entre les deux ne rend jamais d'anciennes lignes.
bool blanchir(int fd, off_t debut, off_t fin, int& erreur) {
    char blancs[4096];
    std::memset(blancs, ' ', sizeof blancs);
    for (off_t p = debut; p < fin;) {
        std::size_t n = static_cast<std::size_t>(fin - p) < sizeof blancs
                            ? static_cast<std::size_t>(fin - p)
                            : sizeof blancs;
        if (!ecrireA(fd, blancs, n, p, erreur)) {
            return false;
        }
        p += static_cast<off_t>(n);
    }
    return true;
}

// Ce qu'il faut pour défaire une réécriture sur place : les anciens octets,
// l'ancienne longueur et l'ancien mode.
struct Ancien {
    char* octets;
    std::size_t taille;
    mode_t mode;
};

// « erreur » reçoit la cause si même cela échoue : le fichier peut alors
// rester coupé, et l'appelant doit le dire.
void remettreAncien(int fd, const Ancien& ancien, mode_t mode, int& erreur) {
    if (!ecrireA(fd, ancien.octets, ancien.taille, 0, erreur)) {
        return;
    }
    if (::ftruncate(fd, static_cast<off_t>(ancien.taille)) != 0 || ::fsync(fd) != 0 ||
        (mode != ancien.mode && ::fchmod(fd, ancien.mode) != 0)) {
        erreur = errno;
    }
}

// Les nouveaux octets à la place des anciens dans le fichier ouvert : la place
// réservée d'abord, puis le contenu, l'ancienne queue blanchie puis coupée,
// le tout mis sur disque (le point où le nouveau contenu est acquis).
bool ecrireSurPlace(int fd, const Ancien& ancien, const char* contenu, std::size_t longueur,
                    int& erreur) {
    if (longueur > ancien.taille) {
        int r = ::posix_fallocate(fd, 0, static_cast<off_t>(longueur));
        // Un système de fichiers sans réservation : les écritures le diront.
        if (r != 0 && r != EOPNOTSUPP && r != ENOSYS) {
            erreur = r;
            return false;
        }
    }
    if (!ecrireA(fd, contenu, longueur, 0, erreur)) {
        return false;
    }
    if (ancien.taille > longueur) {
        if (!blanchir(fd, static_cast<off_t>(longueur), static_cast<off_t>(ancien.taille),
                      erreur)) {
            return false;
        }
        // Les blancs sur disque avant la coupe, sinon elle pourrait les précéder.
        if (::fsync(fd) != 0) {
            erreur = errno;
            return false;
        }
    }
    if (::ftruncate(fd, static_cast<off_t>(longueur)) != 0 || ::fsync(fd) != 0) {
        erreur = errno;
        return false;
    }
    return true;
}

// Sans dossier inscriptible, pas de temporaire : le fichier est réécrit sur
// place, avec le mode qu'un remplacement lui donnerait. Ses anciens octets
// sont lus d'abord ; à tout échec ils sont remis, avec l'ancienne longueur et
// l'ancien mode (« erreurRetour » dit pourquoi si même cela échoue).
bool reecrireSurPlace(const Cible& cible, const char* contenu, std::size_t longueur, int& erreur,
                      int& erreurRetour) {
    int fd = ::open(cible.chemin, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        erreur = errno;
        return false;
    }
    Ancien ancien = {nullptr, 0, 0};
    struct stat etat;
    bool reussi = false;
    if (etatOrdinaire(fd, etat, erreur)) {
        ancien.taille = static_cast<std::size_t>(etat.st_size);
        ancien.mode = etat.st_mode & 07777;
        // Les anciens octets peuvent faire des Mio : une zone à leur taille.
        ancien.octets = static_cast<char*>(reserverZone(ancien.taille));
        if (ancien.octets == nullptr) {
            erreur = errno; // rien n'est encore changé
        } else if (lireA(fd, ancien.octets, ancien.taille, erreur)) {
            if (ancien.mode != cible.mode && ::fchmod(fd, cible.mode) != 0) {
                erreur = errno; // rien n'est encore changé
            } else {
                reussi = ecrireSurPlace(fd, ancien, contenu, longueur, erreur);
                if (!reussi) {
                    remettreAncien(fd, ancien, cible.mode, erreurRetour);
                }
            }
        }
    }
    rendreZone(ancien.octets, ancien.taille);
    // Après le fsync final, le nouveau contenu est acquis : close n'y change rien.
    ::close(fd);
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

// Les octets de « source » dans un temporaire de « pres », mis sur disque.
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
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        erreur = errno; // EEXIST : nom pris entre-temps ; sinon une vraie erreur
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
    return ecrireA(fd, octets, longueur, -1, erreur);
}

bool trouverCible(const char* chemin, Cible& cible, int& erreur) {
    if (!suivreLiensPermis(chemin, cible.chemin, erreur)) {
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
    if (int raison = pasOrdinaire(etat); raison != 0) {
        erreur = raison;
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

bool remplacerFichier(const Cible& cible, const char* contenu, std::size_t longueur, int& erreur,
                      int* erreurRetour) {
    SansSignalTaille signal;
    ignorerSignalTaille(signal);
    nettoyerTemporaires(cible.chemin);
    int retour = 0;
    Temporaire t;
    bool reussi = false;
    if (!creerTemporaire(cible.chemin, t, erreur)) {
        if (cible.existe && (erreur == EACCES || erreur == EPERM)) {
            reussi = reecrireSurPlace(cible, contenu, longueur, erreur, retour);
        }
    } else if (!donnerAttributs(t.fd, cible, erreur) ||
               !ecrireTout(t.fd, contenu, longueur, erreur)) {
        abandonner(t);
    } else {
        reussi = installer(t, cible.chemin, longueur, erreur);
    }
    retablirSignalTaille(signal);
    if (erreurRetour != nullptr) {
        *erreurRetour = retour;
    }
    return reussi;
}

void nettoyerTemporaires(const char* fichier) {
    char dossier[TAILLE_CHEMIN];
    dossierDe(fichier, dossier);
    DIR* d = ::opendir(dossier);
    if (d == nullptr) {
        return;
    }
    const char* nom = nomDe(fichier);
    while (const struct dirent* e = ::readdir(d)) {
        struct stat etat;
        // Seul un fichier ordinaire au nom exact d'un temporaire de ce fichier.
        if (estTemporaireDe(e->d_name, nom) &&
            ::fstatat(::dirfd(d), e->d_name, &etat, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(etat.st_mode)) {
            ::unlinkat(::dirfd(d), e->d_name, 0);
        }
    }
    ::closedir(d);
}

bool garderCopie(const char* source, const char* base, char (&copie)[TAILLE_CHEMIN], int& erreur) {
    SansSignalTaille signal;
    ignorerSignalTaille(signal);
    // Le temporaire de la copie porte le nom du fichier copié, dans le dossier
    // de la copie : sans lien, c'est celui du fichier, que sa prochaine
    // sauvegarde nettoie aussi.
    char voisin[TAILLE_CHEMIN];
    char dossier[TAILLE_CHEMIN];
    dossierDe(base, dossier);
    int m = std::snprintf(voisin, sizeof voisin, "%s/%s", dossier, nomDe(source));
    if (m < 0 || static_cast<std::size_t>(m) >= sizeof voisin) {
        erreur = ENAMETOOLONG;
        retablirSignalTaille(signal);
        return false;
    }
    nettoyerTemporaires(voisin);
    bool reussi = false;
    // Un nom qui est le fichier lui-même (un lien dur) n'est pas une copie :
    // la réécriture sur place les changerait tous les deux.
    struct stat etatSource;
    bool sourceVue = ::stat(source, &etatSource) == 0;
    erreur = EEXIST;
    for (int numero = 0; numero < NOMBRE_COPIES && erreur == EEXIST; ++numero) {
        int n = numero == 0 ? std::snprintf(copie, sizeof copie, "%s", base)
                            : std::snprintf(copie, sizeof copie, "%s.%d", base, numero);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof copie) {
            erreur = ENAMETOOLONG;
            break;
        }
        struct stat etat;
        if (::lstat(copie, &etat) == 0) {
            bool lui =
                sourceVue && etat.st_dev == etatSource.st_dev && etat.st_ino == etatSource.st_ino;
            if (S_ISREG(etat.st_mode) && !lui && copieIdentique(source, copie)) {
                reussi = true;
                break;
            }
            continue; // nom pris : erreur vaut toujours EEXIST
        }
        Temporaire t;
        if (!copierDansTemporaire(source, voisin, t, erreur)) {
            break;
        }
        if (poserSansRemplacer(t, copie, erreur)) {
            synchroniserDossier(copie);
            reussi = true;
            break;
        }
        abandonner(t);
    }
    if (!reussi && erreur == EEXIST) {
        erreur = ERREUR_COPIES_EPUISEES;
    }
    retablirSignalTaille(signal);
    return reussi;
}

bool preparerTemporaire(Prepare& p, const char* contenu, std::size_t longueur, int& erreur) {
    p.temporaire[0] = '\0';
    p.ancien[0] = '\0';
    SansSignalTaille signal;
    ignorerSignalTaille(signal);
    nettoyerTemporaires(p.cible.chemin);
    Temporaire t;
    bool reussi = false;
    if (creerTemporaire(p.cible.chemin, t, erreur)) {
        if (!donnerAttributs(t.fd, p.cible, erreur) ||
            !ecrireTout(t.fd, contenu, longueur, erreur)) {
            abandonner(t);
        } else {
            reussi = finirTemporaire(t, longueur, erreur);
        }
    }
    if (reussi) {
        std::memcpy(p.temporaire, t.chemin, sizeof p.temporaire);
    }
    retablirSignalTaille(signal);
    return reussi;
}

bool garderAncien(Prepare& p, int& erreur) {
    if (!p.cible.existe) {
        return true;
    }
    char dossier[TAILLE_CHEMIN];
    dossierDe(p.cible.chemin, dossier);
    int n = std::snprintf(p.ancien, sizeof p.ancien, "%s/.%s%s%s", dossier, nomDe(p.cible.chemin),
                          MARQUE_TEMPORAIRE, LETTRES_ANCIEN);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof p.ancien) {
        p.ancien[0] = '\0';
        erreur = ENAMETOOLONG;
        return false;
    }
    // Laissé par un remplacement tué : le fichier a été réécrit depuis.
    struct stat etat;
    if (::lstat(p.ancien, &etat) == 0 && S_ISREG(etat.st_mode)) {
        ::unlink(p.ancien);
    }
    if (::link(p.cible.chemin, p.ancien) == 0) {
        return true;
    }
    erreur = errno;
    // Sans liens durs, une copie : le rename de retour la remet de même.
    Temporaire t;
    if ((erreur == EPERM || erreur == EOPNOTSUPP || erreur == ENOSYS) &&
        copierDansTemporaire(p.cible.chemin, p.cible.chemin, t, erreur)) {
        if (::rename(t.chemin, p.ancien) == 0) {
            return true;
        }
        erreur = errno;
        abandonner(t);
    }
    p.ancien[0] = '\0';
    return false;
}

bool installerTemporaire(Prepare& p, int& erreur) {
    if (::rename(p.temporaire, p.cible.chemin) != 0) {
        erreur = errno;
        return false;
    }
    p.temporaire[0] = '\0';
    return true;
}

bool retablirAncien(Prepare& p, int& erreur) {
    bool remis = p.ancien[0] != '\0' ? ::rename(p.ancien, p.cible.chemin) == 0
                                     : ::unlink(p.cible.chemin) == 0;
    if (!remis) {
        erreur = errno;
        return false;
    }
    p.ancien[0] = '\0';
    return true;
}

void abandonnerPrepare(Prepare& p) {
    for (char* chemin : {p.temporaire, p.ancien}) {
        if (chemin[0] != '\0') {
            ::unlink(chemin);
            chemin[0] = '\0';
        }
    }
}

void synchroniserDossierDe(const char* fichier) {
    synchroniserDossier(fichier);
}
