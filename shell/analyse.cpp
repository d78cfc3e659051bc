#include "shell/analyse.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool estChiffre(char c) {
    return c >= '0' && c <= '9';
}

const char* passerChiffres(const char* p, const char* fin) {
    while (p < fin && estChiffre(*p)) {
        ++p;
    }
    return p;
}

// Ordre de grandeur décimal du nombre (puissance de dix de son premier
// chiffre non nul), borné pour ne jamais déborder : seul son signe compte.
long long ordreDeGrandeur(const char* mantisse, const char* finMantisse, const char* exposant,
                          const char* finExposant) {
    long long puissance = -1;
    for (const char* p = mantisse; p < finMantisse && *p != '.'; ++p) {
        if (puissance < 1000000000LL) {
            ++puissance;
        }
    }
    long long ordre = 0;
    for (const char* p = mantisse; p < finMantisse; ++p) {
        if (*p == '.') {
            continue;
        }
        if (*p != '0') {
            ordre = puissance;
            break;
        }
        --puissance;
    }
    long long exp = 0;
    bool negatif = false;
    const char* p = exposant;
    if (p < finExposant && (*p == '+' || *p == '-')) {
        negatif = *p == '-';
        ++p;
    }
    for (; p < finExposant; ++p) {
        if (exp < 1000000000LL) {
            exp = exp * 10 + (*p - '0');
        }
    }
    return ordre + (negatif ? -exp : exp);
}

} // namespace

bool estBlanc(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t analyserEntier(const char* debut, const char* fin, std::int32_t& valeur) {
    const char* p = debut;
    if (p < fin && (*p == '+' || *p == '-')) {
        ++p;
    }
    const char* chiffres = p;
    p = passerChiffres(p, fin);
    if (p == chiffres) {
        return 0;
    }
    // from_chars refuse le « + » mais accepte le « - » : on lui donne le signe
    // moins seulement, pour que -2147483648 reste lisible.
    const char* depart = (*debut == '-') ? debut : chiffres;
    std::int32_t lu = 0;
    auto [fini, ec] = std::from_chars(depart, p, lu);
    if (ec != std::errc() || fini != p) {
        return 0;
    }
    valeur = lu;
    return static_cast<std::size_t>(p - debut);
}

std::size_t analyserDecimal(const char* debut, const char* fin, float& valeur) {
    const char* p = debut;
    bool negatif = false;
    if (p < fin && (*p == '+' || *p == '-')) {
        negatif = *p == '-';
        ++p;
    }
    const char* mantisse = p;
    const char* q = passerChiffres(p, fin);
    std::size_t nbChiffres = static_cast<std::size_t>(q - p);
    if (q < fin && *q == '.') {
        const char* r = passerChiffres(q + 1, fin);
        nbChiffres += static_cast<std::size_t>(r - (q + 1));
        q = r;
    }
    if (nbChiffres == 0) {
        return 0;
    }
    const char* finMantisse = q;
    const char* exposant = q;
    const char* finExposant = q;
    if (q < fin && (*q == 'e' || *q == 'E')) {
        const char* r = q + 1;
        if (r < fin && (*r == '+' || *r == '-')) {
            ++r;
        }
        const char* s = passerChiffres(r, fin);
        if (s > r) {
            exposant = q + 1;
            finExposant = s;
            q = s;
        }
    }
    const char* depart = negatif ? debut : mantisse;
    float lu = 0.0f;
    auto [fini, ec] = std::from_chars(depart, q, lu, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        if (ordreDeGrandeur(mantisse, finMantisse, exposant, finExposant) >= 0) {
            return 0; // le float le plus proche serait infini
        }
        lu = negatif ? -0.0f : 0.0f;
    } else if (ec != std::errc() || fini != q) {
        return 0;
    }
    if (!std::isfinite(lu)) {
        return 0;
    }
    valeur = lu;
    return static_cast<std::size_t>(q - debut);
}
