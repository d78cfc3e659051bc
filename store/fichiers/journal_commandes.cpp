#include "store/fichiers/journal_commandes.h"

#include "shell/texte/flux.h"
#include "store/disque/remplacement.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool finiParSautDeLigne(int fd, off_t taille) {
    char dernier = '\n';
    return taille == 0 || (::pread(fd, &dernier, 1, taille - 1) == 1 && dernier == '\n');
}

} // namespace

bool formaterCommande(const Commande& commande, float deduit, char (&ligne)[TAILLE_COMMANDE],
                      std::size_t& longueur) {
    return ecrireLigneCommande(commande, deduit, ligne, sizeof ligne, longueur);
}

bool ajouterCommande(const char* ligne, std::size_t longueur, off_t& tailleAvant, int& erreur,
                     int& erreurRetrait) {
    erreurRetrait = 0;
    int fd = ouvrirSansLienEtranger(CHEMIN_COMMANDES, O_RDWR | O_APPEND, erreur);
    if (fd < 0) {
        return false;
    }
    struct stat etat;
    bool reussi = false;
    if (etatOrdinaire(fd, etat, erreur)) {
        tailleAvant = etat.st_size;
        // Collée à une dernière ligne sans fin, la commande la rendrait illisible.
        bool completer = !finiParSautDeLigne(fd, etat.st_size);
        reussi = (!completer || ecrireTout(fd, "\n", 1, erreur)) &&
                 ecrireTout(fd, ligne, longueur, erreur);
        if (reussi && ::fsync(fd) != 0) {
            erreur = errno;
            reussi = false;
        }
        // Rien de cette commande ne reste, pas même un bout de ligne.
        if (!reussi && (::ftruncate(fd, tailleAvant) != 0 || ::fsync(fd) != 0)) {
            erreurRetrait = errno;
        }
    }
    // Après le fsync réussi la ligne est sur disque : fermer n'y change rien.
    ::close(fd);
    return reussi;
}

bool commandesDemandees() {
    struct stat etat;
    return ::stat(CHEMIN_COMMANDES, &etat) == 0 || errno != ENOENT;
}

bool retirerCommande(off_t tailleAvant, int& erreur) {
    int fd = ouvrirSansLienEtranger(CHEMIN_COMMANDES, O_WRONLY, erreur);
    if (fd < 0) {
        return false;
    }
    bool reussi = ::ftruncate(fd, tailleAvant) == 0 && ::fsync(fd) == 0;
    if (!reussi) {
        erreur = errno;
    }
    if (::close(fd) != 0 && reussi) {
        erreur = errno;
        reussi = false;
    }
    return reussi;
}

bool tailleCommandes(off_t& taille, int& erreur) {
    int fd = ouvrirSansLienEtranger(CHEMIN_COMMANDES, O_RDONLY, erreur);
    if (fd < 0) {
        return false;
    }
    struct stat etat;
    bool lu = etatOrdinaire(fd, etat, erreur);
    taille = lu ? etat.st_size : 0;
    ::close(fd);
    return lu;
}

bool commandeEnFin(const char* ligne, std::size_t longueur, bool& presente, int& erreur) {
    presente = false;
    int fd = ouvrirSansLienEtranger(CHEMIN_COMMANDES, O_RDONLY, erreur);
    if (fd < 0) {
        return false;
    }
    struct stat etat;
    bool lu = etatOrdinaire(fd, etat, erreur);
    // Comparée par morceaux depuis la fin du fichier.
    off_t debut = lu ? etat.st_size - static_cast<off_t>(longueur) : -1;
    presente = debut >= 0;
    char tampon[4096];
    for (std::size_t fait = 0; lu && presente && fait < longueur;) {
        std::size_t n = longueur - fait < sizeof tampon ? longueur - fait : sizeof tampon;
        ssize_t r = ::pread(fd, tampon, n, debut + static_cast<off_t>(fait));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            erreur = r < 0 ? errno : EIO;
            lu = false;
            break;
        }
        presente = std::memcmp(tampon, ligne + fait, static_cast<std::size_t>(r)) == 0;
        fait += static_cast<std::size_t>(r);
    }
    ::close(fd);
    presente = presente && lu;
    return lu;
}
