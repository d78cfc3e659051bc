/*
 * Appends formatted pieces to a fixed buffer, advancing longueur only when a piece fits whole.
 */
#include "shell/texte/ajout_texte.h"

#include <cstdarg>
#include <cstdio>

bool ajouterTexte(char* texte, std::size_t capacite, std::size_t& longueur, const char* format,
                  ...) {
    if (longueur >= capacite) {
        return false;
    }
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(texte + longueur, capacite - longueur, format, args);
    va_end(args);
    // n leaves out the final zero: 5 free bytes take 4 characters.
    if (n < 0 || static_cast<std::size_t>(n) >= capacite - longueur) {
        return false;
    }
    longueur += static_cast<std::size_t>(n);
    return true;
}
