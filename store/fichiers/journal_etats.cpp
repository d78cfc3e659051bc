#include "store/fichiers/journal_etats.h"

#include "shell/texte/flux.h"
#include "shell/texte/liens.h"
#include "store/disque/remplacement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Comme donnee/commandes.txt : qui lit les commandes lit leurs états.
bool donnerAttributs(int fd, const struct stat& modele, int& erreur) {
    if (::fchown(fd, modele.st_uid, modele.st_gid) != 0) {
        // Un autre compte ne peut pas donner le fichier : il reste à lui.
    }
    if (::fchmod(fd, modele.st_mode & 07777) != 0) {
        erreur = errno;
        return false;
    }
    return true;
}

// Le fichier neuf, sans nom (O_TMPFILE) jusqu'à ce qu'il ait son mode et son
// propriétaire : une caisse tuée en route ne laisse jamais un fichier des
// états que seul son créateur lit. -2 si le système ne le permet pas (sans
// O_TMPFILE ou sans /proc) : la création ordinaire prend alors la suite.
int creerAvecAttributs(const char* chemin, const struct stat& modele, int& erreur) {
    char dossier[TAILLE_CHEMIN];
    dossierDe(chemin, dossier);
    int fd = ::open(dossier, O_RDWR | O_APPEND | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? -2
                                                                         : (erreur = errno, -1);
    }
    char lien[32];
    std::snprintf(lien, sizeof lien, "/proc/self/fd/%d", fd);
    if (!donnerAttributs(fd, modele, erreur)) {
        ::close(fd);
        return -1;
    }
    // Le nom d'un seul coup, jamais à la place d'un autre (EEXIST).
    if (::linkat(AT_FDCWD, lien, AT_FDCWD, chemin, AT_SYMLINK_FOLLOW) != 0) {
        int cause = errno;
        ::close(fd);
        bool sansProc = cause == ENOENT && ::access("/proc/self/fd", F_OK) != 0;
        return sansProc ? -2 : (erreur = cause, -1);
    }
    return fd;
}

// Le fichier ouvert pour l'ajout, créé s'il n'existe pas encore : créé à
// part pour ne jamais prendre la place d'un autre nom.
int ouvrirPourAjout(const struct stat& modele, AjoutEtat& ajout, int& erreur) {
    Cible cible;
    if (!trouverCible(CHEMIN_ETATS_COMMANDES, cible, erreur)) {
        return -1;
    }
    static_assert(sizeof ajout.chemin == sizeof cible.chemin);
    std::memcpy(ajout.chemin, cible.chemin, sizeof ajout.chemin);
    ajout.cree = !cible.existe;
    if (cible.existe) {
        return ouvrirSansLienEtranger(cible.chemin, O_RDWR | O_APPEND, erreur);
    }
    int fd = creerAvecAttributs(cible.chemin, modele, erreur);
    if (fd != -2) {
        return fd;
    }
    fd =
        ::open(cible.chemin, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        erreur = errno;
        return -1;
    }
    if (!donnerAttributs(fd, modele, erreur)) {
        ::close(fd);
        ::unlink(cible.chemin);
        return -1;
    }
    return fd;
}

bool finitParSautDeLigne(int fd, off_t taille) {
    char dernier = '\n';
    return taille == 0 || (::pread(fd, &dernier, 1, taille - 1) == 1 && dernier == '\n');
}

} // namespace

bool ajouterEtat(const char* ligne, std::size_t longueur, const struct stat& modele,
                 AjoutEtat& ajout, int& erreur, int& erreurRetrait) {
    erreurRetrait = 0;
    ajout.chemin[0] = '\0';
    ajout.tailleAvant = 0;
    ajout.cree = false;
    int fd = ouvrirPourAjout(modele, ajout, erreur);
    if (fd < 0) {
        return false;
    }
    struct stat etat;
    bool reussi = etatOrdinaire(fd, etat, erreur);
    if (reussi) {
        ajout.tailleAvant = etat.st_size;
        reussi = (finitParSautDeLigne(fd, etat.st_size) || ecrireTout(fd, "\n", 1, erreur)) &&
                 ecrireTout(fd, ligne, longueur, erreur);
        if (reussi && ::fsync(fd) != 0) {
            erreur = errno;
            reussi = false;
        }
    }
    ::close(fd);
    if (reussi && ajout.cree) {
        synchroniserDossierDe(CHEMIN_ETATS_COMMANDES); // le nom neuf survit à une panne
    }
    // Rien de ce changement ne reste, pas même un bout de ligne.
    if (!reussi && !retirerEtat(ajout, erreurRetrait)) {
        erreurRetrait = erreurRetrait == 0 ? EIO : erreurRetrait;
    }
    return reussi;
}

bool retirerEtat(const AjoutEtat& ajout, int& erreur) {
    if (ajout.cree) {
        if (::unlink(ajout.chemin) != 0 && errno != ENOENT) {
            erreur = errno;
            return false;
        }
        synchroniserDossierDe(CHEMIN_ETATS_COMMANDES);
        return true;
    }
    int fd = ouvrirSansLienEtranger(ajout.chemin, O_WRONLY, erreur);
    if (fd < 0) {
        return false;
    }
    bool reussi = ::ftruncate(fd, ajout.tailleAvant) == 0 && ::fsync(fd) == 0;
    if (!reussi) {
        erreur = errno;
    }
    ::close(fd);
    return reussi;
}
