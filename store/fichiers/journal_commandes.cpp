/*
 * Appends order lines to the orders file, and can undo such an append or check whether it is
 * there. preparerCommande opens the file read-only, finds the next number by scanning backwards
 * from the end, and forms the line in memory; ajouterLigneCommande then writes and syncs it, or
 * cuts the file back to its earlier size. ajouterCommande chains the two, and the size it hands
 * back is what retirerCommande needs later. No state is kept between calls, so another append
 * between the two steps would make the number stale.
 */
#include "store/fichiers/journal_commandes.h"

#include "shell/texte/flux.h"
#include "shell/texte/liens.h"
#include "store/disque/remplacement.h"
#include "store/tables/reserve.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// An empty file counts as ended, so its first line gets no stray newline in front.
bool finiParSautDeLigne(int fd, off_t taille) {
    char dernier = '\n';
    return taille == 0 || (::pread(fd, &dernier, 1, taille - 1) == 1 && dernier == '\n');
}

// Les « n » octets à la position « position » (moins à la fin du fichier) ;
// -1 sur erreur.
ssize_t lireA(int fd, char* octets, std::size_t n, off_t position) {
    std::size_t lus = 0;
    while (lus < n) {
        ssize_t r = ::pread(fd, octets + lus, n - lus, position + static_cast<off_t>(lus));
        // A signal interrupted the read before any byte arrived, so the same range is asked for
        // again.
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return -1;
        }
        if (r == 0) {
            break;
        }
        lus += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(lus);
}

// Le fichier lu à reculons, par blocs.
struct Recul {
    int fd;
    off_t debut; // du bloc en mémoire
    // Bytes held in octets; 0 means no block is loaded yet, which forces the first read in
    // sautAvant.
    std::size_t n;
    char octets[16384];
};

// Le dernier saut de ligne avant « fin » dans « trouve » (-1 s'il n'y en a
// pas) ; faux sur erreur de lecture.
bool sautAvant(Recul& r, off_t fin, off_t& trouve, int& erreur) {
    while (fin > 0) {
        // The block is kept while fin lies inside it, so short lines share one read. With fin at
        // 19999 the block covers 3615 to 19998; if it holds no newline, fin becomes 3615 and the
        // next block covers 0 to 3614.
        if (r.n == 0 || fin <= r.debut || fin > r.debut + static_cast<off_t>(r.n)) {
            off_t debut = fin > static_cast<off_t>(sizeof r.octets)
                              ? fin - static_cast<off_t>(sizeof r.octets)
                              : 0;
            ssize_t lus = lireA(r.fd, r.octets, static_cast<std::size_t>(fin - debut), debut);
            if (lus != fin - debut) {
                erreur = lus < 0 ? errno : EIO; // raccourci pendant qu'on le lit
                return false;
            }
            r.debut = debut;
            r.n = static_cast<std::size_t>(lus);
        }
        // Only bytes before fin are searched, so passing the position of a newline finds the one
        // before it.
        const void* p = ::memrchr(r.octets, '\n', static_cast<std::size_t>(fin - r.debut));
        if (p != nullptr) {
            trouve = r.debut + (static_cast<const char*>(p) - r.octets);
            return true;
        }
        fin = r.debut;
    }
    trouve = -1;
    return true;
}

// Le numéro d'une ligne numérotée : un entier positif sans zéro de tête,
// jusqu'à la première tabulation ; faux pour toute autre ligne.
bool numeroDeLigne(const char* debut, std::size_t n, std::int64_t& numero) {
    const char* tab = static_cast<const char*>(std::memchr(debut, '\t', n));
    if (tab == nullptr || tab == debut || *debut == '0') {
        return false;
    }
    // The number must reach exactly to the tab and fit in 64 bits; a negative one parses but fails
    // the last test.
    auto [fin, ec] = std::from_chars(debut, tab, numero);
    return ec == std::errc() && fin == tab && numero > 0;
}

} // namespace

bool numeroSuivant(int fd, off_t taille, std::int64_t& numero, int& erreur) {
    Recul* r = reserver<Recul>();
    if (r == nullptr) {
        erreur = ENOMEM;
        return false;
    }
    r->fd = fd;
    r->n = 0;
    // La dernière ligne finit avant le dernier saut de ligne, ou au bout
    // d'un fichier qui n'en a pas.
    off_t fin = taille > 0 && finiParSautDeLigne(fd, taille) ? taille - 1 : taille;
    std::int64_t apres = 0; // lignes non numérotées qui suivent
    std::int64_t trouve = 0;
    bool lu = true;
    while (taille > 0 && lu) {
        off_t saut = -1;
        lu = sautAvant(*r, fin, saut, erreur);
        off_t debut = saut + 1;
        // Le premier champ d'un numéro tient en 20 octets et sa tabulation.
        char tete[24];
        std::size_t n = static_cast<std::size_t>(fin - debut) < sizeof tete
                            ? static_cast<std::size_t>(fin - debut)
                            : sizeof tete;
        ssize_t lus = lu ? lireA(fd, tete, n, debut) : 0;
        if (lu && lus != static_cast<ssize_t>(n)) {
            erreur = lus < 0 ? errno : EIO;
            lu = false;
        }
        if (!lu || numeroDeLigne(tete, n, trouve)) {
            break;
        }
        // A blank line counts here as well: n is 0 and no tab is found.
        ++apres;
        if (debut == 0) {
            break;
        }
        // The newline just found ends the previous line, which becomes the next one to examine.
        fin = saut;
    }
    rendre(r);
    if (!lu) {
        return false;
    }
    // Tested by subtraction, since computing the sum first could itself overflow.
    if (trouve > std::numeric_limits<std::int64_t>::max() - apres - 1) {
        erreur = EOVERFLOW;
        return false;
    }
    numero = trouve + apres + 1;
    return true;
}

bool formaterCommande(const Commande& commande, std::int64_t numero, long double deduit,
                      char (&ligne)[TAILLE_COMMANDE], std::size_t& longueur) {
    return ecrireLigneCommande(commande, numero, deduit, ligne, sizeof ligne, longueur);
}

bool preparerCommande(const Commande& commande, long double deduit, LigneCommande& ligne,
                      std::size_t& longueur, std::int64_t& numero, off_t& taille, int& erreur) {
    // Read-only: this step leaves the file untouched, and a failure here needs no undoing.
    int fd = ouvrirSansLienEtranger(CHEMIN_COMMANDES, O_RDONLY, erreur);
    if (fd < 0) {
        return false;
    }
    struct stat etat;
    bool pret = etatOrdinaire(fd, etat, erreur) && numeroSuivant(fd, etat.st_size, numero, erreur);
    taille = pret ? etat.st_size : 0;
    if (pret && !formaterCommande(commande, numero, deduit, ligne.octets, longueur)) {
        erreur = EOVERFLOW;
        pret = false;
    }
    ::close(fd);
    return pret;
}

bool ajouterLigneCommande(const char* ligne, std::size_t longueur, off_t& tailleAvant, int& erreur,
                          int& erreurRetrait) {
    erreurRetrait = 0;
    // Read access is needed as well as append, because the last byte is read back to see whether
    // it is a newline.
    int fd = ouvrirSansLienEtranger(CHEMIN_COMMANDES, O_RDWR | O_APPEND, erreur);
    if (fd < 0) {
        return false;
    }
    struct stat etat;
    bool reussi = false;
    if (etatOrdinaire(fd, etat, erreur)) {
        // Taken before the completing newline is written, so cutting back to this size removes
        // that newline along with the order.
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
            // Kept apart from erreur, which still holds the cause of the failed append.
            erreurRetrait = errno;
        }
    }
    // Après le fsync réussi la ligne est sur disque : fermer n'y change rien.
    ::close(fd);
    return reussi;
}

bool ajouterCommande(const Commande& commande, long double deduit, LigneCommande& ligne,
                     std::int64_t& numero, off_t& tailleAvant, int& erreur, int& erreurRetrait) {
    std::size_t longueur = 0;
    off_t taille = 0;
    erreurRetrait = 0;
    return preparerCommande(commande, deduit, ligne, longueur, numero, taille, erreur) &&
           ajouterLigneCommande(ligne.octets, longueur, tailleAvant, erreur, erreurRetrait);
}

bool commandesDemandees() {
    struct stat etat;
    // Only a missing file means orders are not recorded; a failure such as denied access still
    // counts as requested.
    return ::stat(CHEMIN_COMMANDES, &etat) == 0 || errno != ENOENT;
}

bool retirerCommande(off_t tailleAvant, int& erreur) {
    int fd = ouvrirSansLienEtranger(CHEMIN_COMMANDES, O_WRONLY, erreur);
    if (fd < 0) {
        return false;
    }
    // Everything past tailleAvant goes, including lines appended later by others, so this must run
    // before any further append.
    bool reussi = ::ftruncate(fd, tailleAvant) == 0 && ::fsync(fd) == 0;
    if (!reussi) {
        erreur = errno;
    }
    // A close error is reported only if nothing failed earlier, so the first cause is not
    // overwritten.
    if (::close(fd) != 0 && reussi) {
        erreur = errno;
        reussi = false;
    }
    return reussi;
}

bool tailleCommandes(off_t& taille, int& erreur, const char* chemin) {
    int fd = ouvrirSansLienEtranger(chemin, O_RDONLY, erreur);
    if (fd < 0) {
        return false;
    }
    struct stat etat;
    bool lu = etatOrdinaire(fd, etat, erreur);
    taille = lu ? etat.st_size : 0;
    ::close(fd);
    return lu;
}

bool commandeEnFin(const char* ligne, std::size_t longueur, bool& presente, int& erreur,
                   const char* chemin) {
    presente = false;
    int fd = ouvrirSansLienEtranger(chemin, O_RDONLY, erreur);
    if (fd < 0) {
        return false;
    }
    struct stat etat;
    bool lu = etatOrdinaire(fd, etat, erreur);
    // Comparée par morceaux depuis la fin du fichier.
    off_t debut = lu ? etat.st_size - static_cast<off_t>(longueur) : -1;
    // A file shorter than the line cannot end with it: debut is negative, the loop is skipped, and
    // the answer is a successful "not present".
    presente = debut >= 0;
    char tampon[4096];
    // Stops at the first chunk that differs. A line of 10000 bytes is compared as 4096, 4096 and
    // 1808 bytes when the reads are full.
    for (std::size_t fait = 0; lu && presente && fait < longueur;) {
        std::size_t n = longueur - fait < sizeof tampon ? longueur - fait : sizeof tampon;
        ssize_t r = ::pread(fd, tampon, n, debut + static_cast<off_t>(fait));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // Reading 0 bytes here means the file shrank after its size was taken, which is reported
        // as EIO.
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
