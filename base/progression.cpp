/*
 * Draws a progress line on standard error and rewrites it in place. All state sits in the caller's
 * Progression: commencerProgression must come first, and since it zeroes total, the caller sets
 * the total afterwards. Advancing adds to the count and now and then tries a redraw, which happens
 * only on a terminal and once the deadline has passed.
 */
#include "base/progression.h"

#include "shell/texte/sortie.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

constexpr std::int64_t SECONDE = 1000000000;

std::int64_t maintenant() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * SECONDE + t.tv_nsec;
}

// Directement sur le descripteur : la sortie standard garde son tampon, et
// ses messages restent après la ligne effacée.
void ecrireErreur(const char* texte, std::size_t n) {
    while (n > 0) {
        ssize_t fait = ::write(2, texte, n);
        if (fait <= 0) {
            return; // l'avancement n'est qu'une indication
        }
        texte += fait;
        n -= static_cast<std::size_t>(fait);
    }
}

} // namespace

void commencerProgression(Progression& p) {
    p.terminal = ::isatty(2) == 1;
    p.total = 0;
    p.faites = 0;
    p.debut = p.terminal ? maintenant() : 0;
    p.prochaine = p.debut + SECONDE;
    p.largeur = 0;
}

void avancerProgression(Progression& p, long long n) {
    p.faites += n;
    // L'horloge lue toutes les 256 lignes seulement.
    if ((p.faites & 255) < n) {
        rafraichirProgression(p);
    }
}

void rafraichirProgression(Progression& p) {
    if (!p.terminal) {
        return;
    }
    std::int64_t t = maintenant();
    if (t < p.prochaine) {
        return;
    }
    p.prochaine = t + SECONDE / 10;
    char ligne[128];
    // If more lines pass than total announced, the count itself is shown as the total.
    int l = std::snprintf(ligne, sizeof ligne, "\r%s : %lld / %lld lignes", nomProgramme(),
                          p.faites, p.total > p.faites ? p.total : p.faites);
    if (l > 0 && static_cast<std::size_t>(l) < sizeof ligne) {
        ecrireErreur(ligne, static_cast<std::size_t>(l));
        // The leading carriage return takes no column.
        p.largeur = static_cast<std::size_t>(l) - 1;
    }
}

void effacerProgression(Progression& p) {
    if (p.largeur == 0) {
        return;
    }
    char blancs[130];
    std::size_t n = p.largeur < sizeof blancs - 2 ? p.largeur : sizeof blancs - 2;
    blancs[0] = '\r';
    for (std::size_t i = 1; i <= n; ++i) {
        blancs[i] = ' ';
    }
    blancs[n + 1] = '\r';
    ecrireErreur(blancs, n + 2);
    p.largeur = 0;
}
