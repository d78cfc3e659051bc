#include "store/fichiers/journal_etats.h"

#include "shell/texte/flux.h"
#include "shell/texte/liens.h"
#include "store/disque/remplacement.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Le fichier ouvert pour l'ajout, créé s'il n'existe pas encore : créé à
// part (O_EXCL) pour ne jamais prendre la place d'un autre nom.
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
    int fd =
        ::open(cible.chemin, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        erreur = errno;
        return -1;
    }
    // Comme donnee/commandes.txt : qui lit les commandes lit leurs états.
    if (::fchown(fd, modele.st_uid, modele.st_gid) != 0) {
        // Un autre compte ne peut pas donner le fichier : il reste à lui.
    }
    if (::fchmod(fd, modele.st_mode & 07777) != 0) {
        erreur = errno;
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
