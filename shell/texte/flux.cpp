/*
 * Reads a descriptor through one fixed buffer, where [debut, fin) holds the bytes still waiting.
 * Readers advance debut through consommer, which also counts lines, and call remplir when they run
 * out. Numbers are parsed in place, so completerMot first gathers the whole word; words and lines
 * are copied out byte by byte and may exceed the buffer. ouvrirFlux has to come before any read,
 * and sauterMarqueOrdre before the first one. The file-opening helpers accept only regular files.
 */
#include "shell/texte/flux.h"

#include "shell/texte/analyse.h"
#include "shell/texte/liens.h"
#include "shell/texte/sortie.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void consommer(Flux& flux, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (flux.tampon[flux.debut + i] == '\n') {
            ++flux.sautsDeLigne;
        }
    }
    flux.debut += n;
}

// Ajoute ce que le descripteur donne derrière les octets en attente ; faux
// quand rien de plus ne vient (fin, erreur, ou tampon plein).
bool remplir(Flux& flux) {
    if (flux.epuise) {
        return false;
    }
    // Waiting bytes move to the front to free room, which shifts the indices: an offset saved
    // before the call must drop by the old debut.
    if (flux.debut > 0) {
        std::memmove(flux.tampon, flux.tampon + flux.debut, flux.fin - flux.debut);
        flux.fin -= flux.debut;
        flux.debut = 0;
    }
    // A full buffer leaves epuise false, which lets lireNombre tell it from the end of the input.
    if (flux.fin == TAILLE_TAMPON_FLUX) {
        return false;
    }
    if (flux.console) {
        // Tout ce que l'utilisateur doit voir avant de répondre.
        viderSortie();
    }
    for (;;) {
        ssize_t n = ::read(flux.fd, flux.tampon + flux.fin, TAILLE_TAMPON_FLUX - flux.fin);
        if (n > 0) {
            flux.fin += static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Sticky: after an end or an error the descriptor isn't read again, so one end-of-file on
        // a terminal closes the stream for good.
        flux.epuise = true;
        flux.erreur = n < 0 ? errno : 0;
        return false;
    }
}

// Garantit que le mot qui commence au début du tampon y est entier (suivi
// d'un blanc ou de la fin), tant que le tampon peut le contenir.
void completerMot(Flux& flux) {
    std::size_t vu = flux.debut;
    for (;;) {
        while (vu < flux.fin && !estBlanc(flux.tampon[vu])) {
            ++vu;
        }
        if (vu < flux.fin) {
            return;
        }
        std::size_t decalage = flux.debut;
        if (!remplir(flux)) {
            return;
        }
        // With debut 100 and vu 103, the move puts the word at 0 and the scan resumes at 3.
        vu -= decalage;
    }
}

// On Echec the word stays in the buffer and the same call would fail again; the caller has to skip
// it, with lireMot or ignorerLigne for instance. On success only the number goes: 12abc gives 12
// and leaves abc.
template <typename T, std::size_t (*analyser)(const char*, const char*, T&)>
Lecture lireNombre(Flux& flux, T& valeur) {
    if (!sauterBlancs(flux)) {
        return Lecture::Fin;
    }
    completerMot(flux);
    T lu{};
    std::size_t n = analyser(flux.tampon + flux.debut, flux.tampon + flux.fin, lu);
    if (n == 0) {
        return Lecture::Echec;
    }
    // Un nombre qui remplit tout le tampon peut continuer au-delà : le lire
    // en deux morceaux donnerait deux valeurs fausses, on le refuse.
    if (flux.debut + n == flux.fin && !flux.epuise) {
        return Lecture::Echec;
    }
    valeur = lu;
    consommer(flux, n);
    return Lecture::Ok;
}

} // namespace

void ouvrirFlux(Flux& flux, int fd, bool console) {
    flux.fd = fd;
    flux.console = console;
    flux.epuise = false;
    flux.erreur = 0;
    flux.debut = 0;
    flux.fin = 0;
    flux.sautsDeLigne = 0;
}

void sauterMarqueOrdre(Flux& flux) {
    constexpr char MARQUE[] = "\xEF\xBB\xBF";
    constexpr std::size_t N = sizeof MARQUE - 1;
    if (flux.debut != 0 || flux.sautsDeLigne != 0) {
        return;
    }
    while (flux.fin < N && remplir(flux)) {
    }
    if (flux.fin >= N && std::memcmp(flux.tampon, MARQUE, N) == 0) {
        flux.debut = N;
    }
}

int ouvrirFichierOrdinaire(const char* chemin, int& erreur) {
    int fd = ouvrirSansLienEtranger(chemin, O_RDONLY, erreur);
    if (fd < 0) {
        return -1;
    }
    struct stat etat;
    if (etatOrdinaire(fd, etat, erreur)) {
        return fd;
    }
    ::close(fd);
    return -1;
}

int pasOrdinaire(const struct stat& etat) {
    if (S_ISDIR(etat.st_mode)) {
        return EISDIR;
    }
    return S_ISREG(etat.st_mode) ? 0 : EINVAL;
}

bool etatOrdinaire(int fd, struct stat& etat, int& erreur) {
    if (::fstat(fd, &etat) != 0) {
        erreur = errno;
        return false;
    }
    int raison = pasOrdinaire(etat);
    if (raison != 0) {
        erreur = raison;
        return false;
    }
    return true;
}

bool sauterBlancs(Flux& flux) {
    for (;;) {
        while (flux.debut < flux.fin && estBlanc(flux.tampon[flux.debut])) {
            consommer(flux, 1);
        }
        if (flux.debut < flux.fin) {
            return true;
        }
        if (!remplir(flux)) {
            return false;
        }
    }
}

Lecture lireEntier(Flux& flux, std::int32_t& valeur) {
    return lireNombre<std::int32_t, analyserEntier>(flux, valeur);
}

Lecture lireDecimal(Flux& flux, float& valeur) {
    return lireNombre<float, analyserDecimal>(flux, valeur);
}

Lecture lireMot(Flux& flux, char* mot, std::size_t capacite, std::size_t& longueur) {
    if (!sauterBlancs(flux)) {
        return Lecture::Fin;
    }
    longueur = 0;
    for (;;) {
        while (flux.debut < flux.fin && !estBlanc(flux.tampon[flux.debut])) {
            // Written as longueur + 1 so that a capacite of 0 cannot wrap around. With capacite 4,
            // abcdef stores abc and longueur ends at 6, which shows the cut.
            if (longueur + 1 < capacite) {
                mot[longueur] = flux.tampon[flux.debut];
            }
            ++longueur;
            consommer(flux, 1);
        }
        // Bytes left here mean a blank stopped the word; an empty buffer means it may go on after
        // a refill.
        if (flux.debut < flux.fin || !remplir(flux)) {
            break;
        }
    }
    if (capacite > 0) {
        mot[longueur < capacite ? longueur : capacite - 1] = '\0';
    }
    return Lecture::Ok;
}

void ignorerLigne(Flux& flux) {
    for (;;) {
        while (flux.debut < flux.fin) {
            char c = flux.tampon[flux.debut];
            consommer(flux, 1);
            if (c == '\n') {
                return;
            }
        }
        if (!remplir(flux)) {
            return;
        }
    }
}

Lecture lireLigne(Flux& flux, char* ligne, std::size_t capacite, std::size_t& longueur) {
    // Fin only when nothing at all remains: an empty line gives Ok with longueur 0, and a last
    // line without a newline is still returned.
    if (flux.debut == flux.fin && !remplir(flux)) {
        return Lecture::Fin;
    }
    longueur = 0;
    while (flux.debut < flux.fin || remplir(flux)) {
        char c = flux.tampon[flux.debut];
        consommer(flux, 1);
        if (c == '\n') {
            break;
        }
        if (longueur + 1 < capacite) {
            ligne[longueur] = c;
        }
        ++longueur;
    }
    if (capacite > 0) {
        ligne[longueur < capacite ? longueur : capacite - 1] = '\0';
    }
    return Lecture::Ok;
}

// explicit_bzero is used since a compiler may drop a memset whose result is never read.
void effacerDejaLu(Flux& flux) {
    // Ce qui est en attente occupe [debut, fin) ; tout le reste est passé.
    explicit_bzero(flux.tampon, flux.debut);
    explicit_bzero(flux.tampon + flux.fin, TAILLE_TAMPON_FLUX - flux.fin);
}

long long ligneCourante(const Flux& flux) {
    return flux.sautsDeLigne + 1;
}
