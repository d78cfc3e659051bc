/*
 * Turns an order into one tab-separated line and appends it durably to the orders file, or cuts it
 * off again. formaterCommande builds the whole line in memory, so a line that does not fit is
 * refused before the file is touched. ajouterCommande then writes and syncs it, handing back the
 * file's earlier size, which retirerCommande needs to undo the append. That undo drops everything
 * past the given size, including lines added since.
 */
#include "store/journal_commandes.h"

#include "shell/deux_decimales.h"
#include "store/enregistrement.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ajouterf(char (&ligne)[TAILLE_COMMANDE], std::size_t& longueur, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

bool ajouterf(char (&ligne)[TAILLE_COMMANDE], std::size_t& longueur, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(ligne + longueur, sizeof ligne - longueur, format, args);
    va_end(args);
    // vsnprintf returns the length it needed, without the terminator: with 10 bytes left, n = 10
    // is already cut short. longueur then stays as it was.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof ligne - longueur) {
        return false;
    }
    longueur += static_cast<std::size_t>(n);
    return true;
}

bool dateLocale(char (&date)[64]) {
    std::time_t maintenant = std::time(nullptr);
    std::tm local;
    return ::localtime_r(&maintenant, &local) != nullptr &&
           std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S%z", &local) > 0;
}

bool finiParSautDeLigne(int fd, off_t taille) {
    char dernier = '\n';
    // An empty file needs no newline; a failed read counts as an unfinished line.
    return taille == 0 || (::pread(fd, &dernier, 1, taille - 1) == 1 && dernier == '\n');
}

} // namespace

bool formaterCommande(const Commande& commande, float deduit, char (&ligne)[TAILLE_COMMANDE],
                      std::size_t& longueur) {
    char date[64];
    longueur = 0;
    bool forme = dateLocale(date) &&
                 ajouterf(ligne, longueur, "%s\t%d\t%.2f\t%.2f", date, commande.numClient,
                          deuxDecimales(commande.total), deuxDecimales(deduit));
    for (std::int32_t i = 0; forme && i < commande.nbLignes; ++i) {
        // Reference 3 with quantity 2 adds a tab and "3:2".
        forme =
            ajouterf(ligne, longueur, "\t%d:%d", commande.panier->ref[i], commande.panier->qte[i]);
    }
    return forme && ajouterf(ligne, longueur, "\n");
}

bool ajouterCommande(const char* ligne, std::size_t longueur, off_t& tailleAvant, int& erreur,
                     int& erreurRetrait) {
    erreurRetrait = 0;
    // Without O_CREAT, a missing file fails with ENOENT instead of being created. Reading is
    // needed to check the last byte.
    int fd = ::open(CHEMIN_COMMANDES, O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        erreur = errno == ENXIO ? EINVAL : errno;
        return false;
    }
    struct stat etat;
    bool reussi = false;
    if (::fstat(fd, &etat) != 0) {
        erreur = errno;
    } else if (!S_ISREG(etat.st_mode)) {
        erreur = EINVAL;
    } else {
        // Taken before any completing newline: from 100 bytes, a 40-byte line may end at 141, and
        // a failure cuts back to 100.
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

bool retirerCommande(off_t tailleAvant, int& erreur) {
    int fd = ::open(CHEMIN_COMMANDES, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        erreur = errno;
        return false;
    }
    bool reussi = ::ftruncate(fd, tailleAvant) == 0 && ::fsync(fd) == 0;
    if (!reussi) {
        erreur = errno;
    }
    // A close error counts only if nothing failed earlier, so the first cause is kept.
    if (::close(fd) != 0 && reussi) {
        erreur = errno;
        reussi = false;
    }
    return reussi;
}
