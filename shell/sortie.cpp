#include "shell/sortie.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void preparerSortie() {
    std::setvbuf(stdout, nullptr, _IOFBF, 65536);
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
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}
