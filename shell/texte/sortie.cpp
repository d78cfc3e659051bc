/*
 * Collects the program's dialogue in the stdout buffer and remembers the errno of the first failed
 * write, so that a single report at the end covers the whole run. The functions that write to
 * stdout note a failure instead of returning it; the warnings flush stdout first, so that the two
 * streams keep their order on a terminal. preparerSortie has to run before any output, because
 * setvbuf must precede other operations on the stream, and terminerSortie comes last, because it
 * closes stdout.
 */
#include "shell/texte/sortie.h"

#include "shell/texte/etat.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The first cause wins: once it is nonzero, later failures leave it alone. EIO replaces an errno
// of 0, since 0 means here that nothing has failed.
void noterEchec() {
    if (premiereErreurSortie() == 0) {
        premiereErreurSortie() = errno != 0 ? errno : EIO;
    }
}

// Un descripteur standard fermé au lancement prendrait le numéro du prochain
// fichier ouvert : le dialogue finirait dans un fichier de données. /dev/null
// ouvert en lecture seule tient la place ; y écrire échoue (EBADF) et y lire
// donne la fin, comme sur le descripteur fermé.
void occuperDescripteursFermes() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // open gives the lowest free number, so going upwards nul is normally fd itself: with 0
        // and 2 closed, the first open returns 0 and the next one 2.
        int nul = ::open("/dev/null", O_RDONLY);
        if (nul >= 0 && nul != fd) {
            ::dup2(nul, fd);
            ::close(nul);
        }
    }
}

} // namespace

void preparerSortie(char (&tampon)[TAILLE_TAMPON_SORTIE]) {
    occuperDescripteursFermes();
    std::setvbuf(stdout, tampon, _IOFBF, sizeof tampon);
}

void ecrire(const char* texte) {
    if (std::fputs(texte, stdout) == EOF) {
        noterEchec();
    }
}

void ecriref(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (std::vprintf(format, args) < 0) {
        noterEchec();
    }
    va_end(args);
}

void viderSortie() {
    if (std::fflush(stdout) == EOF) {
        noterEchec();
    }
}

void avertir(const char* texte) {
    viderSortie();
    std::fputs(texte, stderr);
}

void avertirf(const char* format, ...) {
    viderSortie();
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

const char* texteErreur(int numeroErreur) {
    switch (numeroErreur) {
    case ERREUR_LIEN_ETRANGER:
        return "lien symbolique d'un autre utilisateur, non suivi";
    case ERREUR_COPIES_EPUISEES:
        return "plus aucun nom libre pour la copie (.bak à .bak.999)";
    default:
        return std::strerror(numeroErreur);
    }
}

const char* causeFichier(int numeroErreur) {
    return numeroErreur == EINVAL ? CAUSE_PAS_ORDINAIRE : texteErreur(numeroErreur);
}

void nommerProgramme(const char* nom) {
    programmeNomme() = nom;
}

const char* nomProgramme() {
    return programmeNomme();
}

void avertirProgramme(const char* format, ...) {
    viderSortie();
    std::fprintf(stderr, "%s : ", nomProgramme());
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void ecrireProgramme(const char* format, ...) {
    ecriref("%s : ", nomProgramme());
    va_list args;
    va_start(args, format);
    if (std::vprintf(format, args) < 0) {
        noterEchec();
    }
    va_end(args);
}

void avertirSysteme(const char* prefixe, int numeroErreur) {
    avertirf("%s: %s\n", prefixe, texteErreur(numeroErreur));
}

bool terminerSortie() {
    viderSortie();
    // The stream's error flag also reveals a failed write that nobody noted; its errno is lost by
    // now, hence EIO.
    if (std::ferror(stdout) && premiereErreurSortie() == 0) {
        premiereErreurSortie() = EIO;
    }
    // The close can itself report a failure, so its result counts before the verdict below.
    if (std::fclose(stdout) != 0) {
        noterEchec();
    }
    if (premiereErreurSortie() == 0) {
        return true;
    }
    // stdout est fermée : le message va directement sur l'erreur standard.
    std::fprintf(stderr, "%s: écriture impossible sur la sortie standard : %s\n", nomProgramme(),
                 std::strerror(premiereErreurSortie()));
    return false;
}
