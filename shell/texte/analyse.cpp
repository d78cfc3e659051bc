#include "shell/texte/analyse.h"

#include <charconv>
#include <cmath>
#include <system_error>

bool estChiffre(char c) {
    return c >= '0' && c <= '9';
}

namespace {

const char* passerChiffres(const char* p, const char* fin) {
    while (p < fin && estChiffre(*p)) {
        ++p;
    }
    return p;
}

// Un point ou une virgule suivi d'un chiffre : le nombre ne s'arrête pas là
// (2.5 pour un entier, 1.234,56 pour un décimal) ; en prendre le début
// laisserait la moitié d'un nombre à la question suivante.
bool continueParUnSeparateur(const char* p, const char* fin) {
    return fin - p >= 2 && (*p == '.' || *p == ',') && estChiffre(p[1]);
}

// Chiffres significatifs gardés pour la conversion : bien plus que les 112 qui
// peuvent départager deux float voisins ; ceux d'au-delà ne comptent que par
// un dernier chiffre 1 s'ils ne sont pas tous nuls.
constexpr std::size_t CHIFFRES_GARDES = 200;
constexpr long long BORNE_EXPOSANT = 1000000000LL;

// Le nombre réécrit « [-]chiffres e exposant », sans séparateur : la virgule
// et le point donnent ainsi exactement la même valeur.
struct Normalise {
    char texte[CHIFFRES_GARDES + 32];
    std::size_t longueur;
    std::size_t nbChiffres; // 0 : le nombre est nul
    long long exposant;
};

void garderChiffres(const char* debut, const char* fin, Normalise& n, bool& reste) {
    for (const char* p = debut; p < fin; ++p) {
        if (n.nbChiffres == 0 && *p == '0') {
            continue; // zéros de tête
        }
        if (n.nbChiffres < CHIFFRES_GARDES) {
            n.texte[n.longueur++] = *p;
            ++n.nbChiffres;
        } else {
            reste = reste || *p != '0';
            if (n.exposant < BORNE_EXPOSANT) {
                ++n.exposant;
            }
        }
    }
}

long long lireExposant(const char* p, const char* fin) {
    bool negatif = false;
    if (p < fin && (*p == '+' || *p == '-')) {
        negatif = *p == '-';
        ++p;
    }
    long long exp = 0;
    for (; p < fin; ++p) {
        if (exp < BORNE_EXPOSANT) {
            exp = exp * 10 + (*p - '0');
        }
    }
    return negatif ? -exp : exp;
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
    if (p == chiffres || continueParUnSeparateur(p, fin)) {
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
    const char* entiers = p;
    const char* finEntiers = passerChiffres(p, fin);
    const char* decimales = finEntiers;
    const char* q = finEntiers;
    // Le point sépare toujours ; la virgule seulement devant un chiffre
    // (« 5, » se lit 5 et laisse la virgule).
    if (q < fin && (*q == '.' || continueParUnSeparateur(q, fin))) {
        decimales = q + 1;
        q = passerChiffres(decimales, fin);
    }
    const char* finDecimales = q;
    if (finEntiers == entiers && finDecimales == decimales) {
        return 0;
    }
    long long exposant = 0;
    if (q < fin && (*q == 'e' || *q == 'E')) {
        const char* r = q + 1;
        if (r < fin && (*r == '+' || *r == '-')) {
            ++r;
        }
        const char* s = passerChiffres(r, fin);
        if (s > r) {
            exposant = lireExposant(q + 1, s);
            q = s;
        }
    }
    if (continueParUnSeparateur(q, fin)) {
        return 0;
    }

    Normalise n{};
    if (negatif) {
        n.texte[n.longueur++] = '-';
    }
    bool reste = false;
    garderChiffres(entiers, finEntiers, n, reste);
    garderChiffres(decimales, finDecimales, n, reste);
    float lu = negatif ? -0.0f : 0.0f;
    if (n.nbChiffres > 0) {
        if (reste) {
            n.texte[n.longueur++] = '1';
            ++n.nbChiffres;
            --n.exposant;
        }
        n.exposant += exposant - static_cast<long long>(finDecimales - decimales);
        n.texte[n.longueur++] = 'e';
        auto [finTexte, ecTexte] =
            std::to_chars(n.texte + n.longueur, n.texte + sizeof n.texte, n.exposant);
        (void)ecTexte; // vingt octets suffisent toujours à un long long
        n.longueur = static_cast<std::size_t>(finTexte - n.texte);
        auto [fini, ec] =
            std::from_chars(n.texte, n.texte + n.longueur, lu, std::chars_format::general);
        if (ec == std::errc::result_out_of_range) {
            // Ordre de grandeur : puissance de dix du premier chiffre.
            if (static_cast<long long>(n.nbChiffres) - 1 + n.exposant >= 0) {
                return 0; // le float le plus proche serait infini
            }
            lu = negatif ? -0.0f : 0.0f;
        } else if (ec != std::errc() || fini != n.texte + n.longueur) {
            return 0;
        }
    }
    if (!std::isfinite(lu)) {
        return 0;
    }
    valeur = lu;
    return static_cast<std::size_t>(q - debut);
}
