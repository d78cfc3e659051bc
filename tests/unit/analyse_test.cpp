/*
 * Exercises the two number readers and the blank test through tables of text and expected result.
 * Each reader takes a begin and end pointer, reads a number at the start of the range, writes it
 * through its last argument and returns how many characters it used. A return of 0 means refusal,
 * and the output must then be left untouched. Text after the number is normally just left unread,
 * but some continuations make the whole reading fail.
 */
#include "shell/texte/analyse.h"

#include "tests/outils/nom_de_cas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

struct CasEntier {
    const char* texte;
    std::size_t longueur; // 0 : lecture refusée
    std::int32_t valeur;
};

class Entiers : public ::testing::TestWithParam<CasEntier> {};

TEST_P(Entiers, PrefixeLePlusLong) {
    const CasEntier& c = GetParam();
    // No row expects this value, so a reader that writes its output before refusing is caught.
    std::int32_t v = -12345;
    std::size_t n = analyserEntier(c.texte, c.texte + std::strlen(c.texte), v);
    EXPECT_EQ(n, c.longueur) << c.texte;
    EXPECT_EQ(v, c.longueur ? c.valeur : -12345) << c.texte;
}

// A separator directly followed by a digit refuses the whole text ("1.5" gives 0), while "2.", "2,
// 5" and "2..5" stop after the 2. Overflow is refused too, never cut to a shorter prefix that
// would fit. Leading zeros count in the length but not towards overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, Entiers,
    ::testing::Values(CasEntier{"12abc", 2, 12}, CasEntier{"abc", 0, 0}, CasEntier{"+7", 2, 7},
                      CasEntier{"-", 0, 0}, CasEntier{"+", 0, 0}, CasEntier{"+-5", 0, 0},
                      CasEntier{"-0", 2, 0}, CasEntier{"2147483647", 10, 2147483647},
                      CasEntier{"2147483648", 0, 0}, CasEntier{"-2147483648", 11, INT32_MIN},
                      CasEntier{"-2147483649", 0, 0}, CasEntier{"99999999999", 0, 0},
                      CasEntier{"0x10", 1, 0}, CasEntier{"1.5", 0, 0}, CasEntier{"3,5", 0, 0},
                      CasEntier{"12.50", 0, 0}, CasEntier{"-2,5", 0, 0}, CasEntier{"2.", 1, 2},
                      CasEntier{"2, 5", 1, 2}, CasEntier{"2.x", 1, 2}, CasEntier{"2..5", 1, 2},
                      CasEntier{"000000000000042", 15, 42}, CasEntier{"", 0, 0}),
    ParSonTexte());

struct CasDecimal {
    const char* texte;
    std::size_t longueur; // 0 : lecture refusée
    float valeur;
};

class Decimaux : public ::testing::TestWithParam<CasDecimal> {};

TEST_P(Decimaux, NotationOrdinaireSeulement) {
    const CasDecimal& c = GetParam();
    float v = -42.0f;
    std::size_t n = analyserDecimal(c.texte, c.texte + std::strlen(c.texte), v);
    EXPECT_EQ(n, c.longueur) << c.texte;
    if (c.longueur) {
        EXPECT_EQ(v, c.valeur) << c.texte;
        // -0.0f == 0.0f holds, so only the sign bit shows that "-1e-50" kept its minus.
        EXPECT_EQ(std::signbit(v), std::signbit(c.valeur)) << c.texte;
    } else {
        EXPECT_EQ(v, -42.0f) << c.texte;
    }
}

// A final point is consumed ("5." gives 2) but a final comma is not ("5," gives 1). An exponent
// without digits is left unread: "1e+" gives 1. Too large is refused, too small is accepted as a
// signed zero. "3.4028235e38" still rounds to the largest float, whereas "3.40282357e38" lies just
// past the rounding limit.
INSTANTIATE_TEST_SUITE_P(
    Table, Decimaux,
    ::testing::Values(
        CasDecimal{"3,5", 3, 3.5f}, CasDecimal{"2,99", 4, 2.99f}, CasDecimal{",5", 2, 0.5f},
        CasDecimal{"-,25", 4, -0.25f}, CasDecimal{"1,5e2", 5, 150.0f}, CasDecimal{"5,", 1, 5.0f},
        CasDecimal{"5, 5", 1, 5.0f}, CasDecimal{",", 0, 0}, CasDecimal{",e5", 0, 0},
        CasDecimal{"1.234,56", 0, 0}, CasDecimal{"1,234.5", 0, 0}, CasDecimal{"1e5.5", 0, 0},
        CasDecimal{"1e5,5", 0, 0}, CasDecimal{"5.,5", 0, 0}, CasDecimal{"1.5.", 3, 1.5f},
        CasDecimal{"1e5,", 3, 100000.0f}, CasDecimal{".5", 2, 0.5f}, CasDecimal{"5.", 2, 5.0f},
        CasDecimal{".", 0, 0}, CasDecimal{"-.", 0, 0}, CasDecimal{"+2.25", 5, 2.25f},
        CasDecimal{"-1.5x", 4, -1.5f}, CasDecimal{"1e", 1, 1.0f}, CasDecimal{"1e+", 1, 1.0f},
        CasDecimal{"1e3", 3, 1000.0f}, CasDecimal{"1E-2", 4, 0.01f}, CasDecimal{"1e39", 0, 0},
        CasDecimal{"-1e39", 0, 0}, CasDecimal{"3.4028235e38", 12, 3.4028235e38f},
        CasDecimal{"3.40282357e38", 0, 0}, CasDecimal{"1e99999999999999999999", 0, 0},
        CasDecimal{"1e-50", 5, 0.0f}, CasDecimal{"-1e-50", 6, -0.0f},
        CasDecimal{"0.0000000000000000000000000000000000000000000001", 48, 0.0f},
        CasDecimal{"1e-40", 5, 1e-40f}, CasDecimal{"1e-99999999999999999999", 23, 0.0f},
        CasDecimal{"inf", 0, 0}, CasDecimal{"nan", 0, 0}, CasDecimal{"infinity", 0, 0},
        CasDecimal{"0x10", 1, 0.0f}, CasDecimal{"1.005", 5, 1.005f}, CasDecimal{"abc", 0, 0},
        CasDecimal{"", 0, 0}),
    ParSonTexte());

// 1 + 2^-24 est à mi-chemin entre 1 et le float suivant : un chiffre non nul
// loin derrière, au-delà de ceux que la conversion garde, doit encore
// l'emporter sur l'arrondi au pair.
TEST(Decimaux, ChiffresLointainsDecidentDeLArrondi) {
    const std::string milieu = "1,000000059604644775390625";
    const std::string zeros(300, '0');
    const float suivant = std::nextafter(1.0f, 2.0f);
    for (char separateur : {',', '.'}) {
        std::string base = milieu;
        base[1] = separateur;
        // Trailing or leading zeros keep the exact tie, which goes to the even 1.0f; a 1 after 300
        // zeros must give the next float, with or without an exponent behind it.
        for (const auto& [texte, attendu] :
             {std::pair{base, 1.0f}, std::pair{base + zeros, 1.0f},
              std::pair{base + zeros + "1", suivant}, std::pair{"0" + zeros + base, 1.0f},
              std::pair{base + zeros + "1e0", suivant}}) {
            float v = 0.0f;
            EXPECT_EQ(analyserDecimal(texte.data(), texte.data() + texte.size(), v), texte.size())
                << texte;
            EXPECT_EQ(v, attendu) << texte;
        }
    }
}

TEST(Blancs, JeuDuC) {
    for (char c : {' ', '\t', '\n', '\r', '\v', '\f'}) {
        EXPECT_TRUE(estBlanc(c)) << int(c);
    }
    // The last two bytes are negative where char is signed.
    for (char c : {'a', '0', '\0', '\x85', '\xa0'}) {
        EXPECT_FALSE(estBlanc(c)) << int(c);
    }
}

} // namespace
