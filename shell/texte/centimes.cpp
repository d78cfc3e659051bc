/*
 * Converts between euros and whole cents through decimal text rather than arithmetic: one function
 * prints with %.2f, drops the point and reads the digits back; the other prints the digits and
 * inserts the point.
 */
#include "shell/texte/centimes.h"

#include "shell/texte/deux_decimales.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

long double centimesAffiches(double euros) {
    // Un double fini s'écrit en au plus 309 chiffres avant le point.
    char texte[400];
    int n = std::snprintf(texte, sizeof texte, "%.2f", deuxDecimales(euros));
    // A finite amount prints at least four characters (0.00); inf and nan give three, and -inf is
    // caught by isfinite.
    if (n < 4 || static_cast<std::size_t>(n) >= sizeof texte || !std::isfinite(euros)) {
        return static_cast<long double>(euros) * 100.0L;
    }
    // Les deux décimales rejoignent les euros : 12.05 devient 1205.
    texte[n - 3] = texte[n - 2];
    texte[n - 2] = texte[n - 1];
    texte[n - 1] = '\0';
    long double centimes = 0.0L;
    std::from_chars(texte, texte + n - 1, centimes, std::chars_format::fixed);
    return centimes;
}

void texteCentimes(long double centimes, char (&texte)[TAILLE_TEXTE_CENTIMES]) {
    long double valeur = std::round(centimes);
    bool negatif = valeur < 0.0L;
    char chiffres[TAILLE_TEXTE_CENTIMES];
    // At least three digits, so 5 cents print as 005 and come out as 0.05.
    int n = std::snprintf(chiffres, sizeof chiffres, "%03.0Lf", std::fabs(valeur));
    if (n < 3 || static_cast<std::size_t>(n) >= sizeof chiffres) {
        std::snprintf(texte, sizeof texte, "%s", negatif ? "-inf" : "inf");
        return;
    }
    std::snprintf(texte, sizeof texte, "%s%.*s.%s", negatif ? "-" : "", n - 2, chiffres,
                  chiffres + n - 2);
}
