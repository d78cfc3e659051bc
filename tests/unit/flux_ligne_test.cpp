/*
 * Exercises line reading on a pipe, which cannot be rewound. The helper writes the whole text and
 * closes the write end before any read, so the stream meets the text and then its end. Each test
 * closes the read end after its last check.
 */
#include "shell/flux.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Un flux qui lit « texte » par un tube, puis la fin.
struct FluxTube {
    Flux flux;
    int lecture;
};

std::unique_ptr<FluxTube> fluxTube(const std::string& texte) {
    auto f = std::make_unique<FluxTube>();
    int tube[2];
    // Nobody reads during this write, so the text must fit in the pipe's capacity or the call
    // would block.
    if (::pipe(tube) != 0 ||
        ::write(tube[1], texte.data(), texte.size()) != static_cast<ssize_t>(texte.size())) {
        ADD_FAILURE() << "tube";
    }
    ::close(tube[1]);
    f->lecture = tube[0];
    ouvrirFlux(f->flux, tube[0], false);
    return f;
}

TEST(FluxLigne, LigneEntiereBlancsComprisPuisFin) {
    // Ligne vide, blancs gardés, \r gardé, ligne trop longue, dernière ligne sans saut.
    auto f = fluxTube("\n mot de passe \t\nab\r\n0123456789abcdef\nsuite\nfin");
    char ligne[8];
    // The first line is empty, so starting from 99 shows that lireLigne really writes 0.
    std::size_t n = 99;
    struct Attendu {
        const char* garde;
        std::size_t longueur;
    } attendus[] = {{"", 0},         {" mot de", 15}, {"ab\r", 3},
                    {"0123456", 16}, {"suite", 5},    {"fin", 3}};
    for (const Attendu& a : attendus) {
        ASSERT_EQ(lireLigne(f->flux, ligne, sizeof ligne, n), Lecture::Ok) << a.garde;
        EXPECT_STREQ(ligne, a.garde);
        // The length counts the whole line, not what was kept: " mot de passe \t" yields 15
        // although only 7 characters fit before the terminator.
        EXPECT_EQ(n, a.longueur) << a.garde;
    }
    EXPECT_EQ(lireLigne(f->flux, ligne, sizeof ligne, n), Lecture::Fin);
    ::close(f->lecture);
}

TEST(FluxLigne, ApresUnNombreLitLeResteDeLaLigne) {
    auto f = fluxTube("12 reste\nlibre\n");
    std::int32_t v = 0;
    char ligne[32];
    std::size_t n = 0;
    ASSERT_EQ(lireEntier(f->flux, v), Lecture::Ok);
    ASSERT_EQ(lireLigne(f->flux, ligne, sizeof ligne, n), Lecture::Ok);
    EXPECT_STREQ(ligne, " reste");
    ASSERT_EQ(lireLigne(f->flux, ligne, sizeof ligne, n), Lecture::Ok);
    EXPECT_STREQ(ligne, "libre");
    ::close(f->lecture);
}

} // namespace
