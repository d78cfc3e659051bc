/*
 * Sends ordinary text to stdout and messages to stderr, flushing stdout first so that the two
 * appear in order.
 */
#include "shell/sortie.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The stream keeps using this buffer, so it must outlive the fclose in terminerSortie.
void preparerSortie(char (&tampon)[TAILLE_TAMPON_SORTIE]) {
    std::setvbuf(stdout, tampon, _IOFBF, sizeof tampon);
}

void ecrire(const char* texte) {
    std::fputs(texte, stdout);
}

void ecriref(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void avertir(const char* texte) {
    std::fflush(stdout);
    std::fputs(texte, stderr);
}

void avertirf(const char* format, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void avertirSysteme(const char* prefixe, int numeroErreur) {
    avertirf("%s: %s\n", prefixe, std::strerror(numeroErreur));
}

bool terminerSortie() {
    // The result is kept aside so that fclose runs even after a failed flush; ferror also catches
    // writes that failed earlier.
    bool ecrite = std::fflush(stdout) == 0 && !std::ferror(stdout);
    return std::fclose(stdout) == 0 && ecrite;
}
