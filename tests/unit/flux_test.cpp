/*
 * Checks a buffered text reader, Flux, which takes integers, decimals, words and whole lines from
 * a file descriptor. fluxSur writes a test's text to a temporary file and opens a Flux on it; the
 * test then reads in sequence, so each read starts where the one before stopped. The Lecture
 * result tells success (Ok), unusable input (Echec) and end of input (Fin) apart. Several texts
 * are sized from TAILLE_TAMPON_FLUX so that a value straddles two fills of the buffer or exceeds
 * it.
 */
#include "shell/texte/flux.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Un flux sur un fichier temporaire qui contient « texte ».
struct FluxSurTexte {
    Flux flux;
    // Must stay open as long as flux is read, since flux works on this file's descriptor.
    std::FILE* fichier;
};

struct Fermer {
    void operator()(FluxSurTexte* f) const {
        // Closing also deletes the file, because it comes from tmpfile. It has to happen before
        // the delete, which frees the structure holding the pointer.
        std::fclose(f->fichier);
        delete f;
    }
};

std::unique_ptr<FluxSurTexte, Fermer> fluxSur(const std::string& texte) {
    std::unique_ptr<FluxSurTexte, Fermer> f(new FluxSurTexte);
    f->fichier = std::tmpfile();
    std::fwrite(texte.data(), 1, texte.size(), f->fichier);
    // The Flux reads the descriptor directly and can't see bytes still held in the stdio buffer,
    // so they are flushed first. The rewind then brings the shared file offset back to 0; without
    // it the first read would find the end of the file.
    std::fflush(f->fichier);
    std::rewind(f->fichier);
    ouvrirFlux(f->flux, fileno(f->fichier), false);
    return f;
}

TEST(Flux, PlusieursValeursSurUneLigneEtLignesVides) {
    auto f = fluxSur("\n\n  2 5\t-3.5\n\nmot\n");
    std::int32_t a = 0, b = 0;
    float d = 0;
    char mot[20];
    std::size_t n = 0;
    ASSERT_EQ(lireEntier(f->flux, a), Lecture::Ok);
    ASSERT_EQ(lireEntier(f->flux, b), Lecture::Ok);
    ASSERT_EQ(lireDecimal(f->flux, d), Lecture::Ok);
    ASSERT_EQ(lireMot(f->flux, mot, sizeof mot, n), Lecture::Ok);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(d, -3.5f);
    EXPECT_STREQ(mot, "mot");
    // Only a newline is left, and trailing blanks count as the end of input, not as a failure.
    EXPECT_EQ(lireEntier(f->flux, a), Lecture::Fin);
}

TEST(Flux, UnEchecNeConsommeQueLesBlancs) {
    auto f = fluxSur("  abc 7\n12abc\n");
    std::int32_t v = 0;
    char mot[20];
    std::size_t n = 0;
    EXPECT_EQ(lireEntier(f->flux, v), Lecture::Echec);
    ASSERT_EQ(lireMot(f->flux, mot, sizeof mot, n), Lecture::Ok);
    EXPECT_STREQ(mot, "abc");
    EXPECT_EQ(lireEntier(f->flux, v), Lecture::Ok);
    EXPECT_EQ(v, 7);
    // "12abc" yields 12 because the integer stops at the first character that can't belong to it;
    // "abc" stays and makes the next read fail.
    EXPECT_EQ(lireEntier(f->flux, v), Lecture::Ok);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(lireEntier(f->flux, v), Lecture::Echec);
    // A failed read leaves "abc" in place, so repeating it would fail forever; dropping the line
    // is what lets the reader move on.
    ignorerLigne(f->flux);
    EXPECT_EQ(lireEntier(f->flux, v), Lecture::Fin);
}

TEST(Flux, IgnorerLigneSArreteAuSautDeLigneOuALaFin) {
    auto f = fluxSur("1 2 3\n4");
    std::int32_t v = 0;
    ASSERT_EQ(lireEntier(f->flux, v), Lecture::Ok);
    ignorerLigne(f->flux);
    ASSERT_EQ(lireEntier(f->flux, v), Lecture::Ok);
    EXPECT_EQ(v, 4);
    ignorerLigne(f->flux);
    EXPECT_EQ(lireEntier(f->flux, v), Lecture::Fin);
}

TEST(Flux, NombreAChevalSurDeuxRemplissages) {
    // With N the buffer size, N - 3 blanks leave room for "123" in the first fill, and "456" comes
    // with the next.
    std::string texte(TAILLE_TAMPON_FLUX - 3, ' ');
    texte += "123456 -7.25e1 fin";
    auto f = fluxSur(texte);
    std::int32_t v = 0;
    float d = 0;
    ASSERT_EQ(lireEntier(f->flux, v), Lecture::Ok);
    EXPECT_EQ(v, 123456);
    ASSERT_EQ(lireDecimal(f->flux, d), Lecture::Ok);
    EXPECT_EQ(d, -72.5f);
}

TEST(Flux, NombrePlusLongQueLeTamponRefuseEntier) {
    // Lu en deux morceaux, « 000…01 » donnerait 0 puis 1 : deux valeurs fausses.
    std::string zeros(TAILLE_TAMPON_FLUX + 10, '0');
    for (const char* queue : {"1 7", ".5 7"}) {
        auto f = fluxSur(zeros + queue);
        // The 42s are markers: still being there after the calls shows that a refused read leaves
        // its output untouched.
        std::int32_t v = 42;
        float d = 42.0f;
        EXPECT_EQ(lireEntier(f->flux, v), Lecture::Echec) << queue;
        EXPECT_EQ(lireDecimal(f->flux, d), Lecture::Echec) << queue;
        EXPECT_EQ(v, 42);
        EXPECT_EQ(d, 42.0f);
    }
}

TEST(Flux, MotLongLuEnEntierEtTronqueDansSonStockage) {
    std::string long_(100000, 'x');
    auto f = fluxSur("  " + long_ + " 5");
    char mot[20];
    std::size_t n = 0;
    ASSERT_EQ(lireMot(f->flux, mot, sizeof mot, n), Lecture::Ok);
    // n reports the full 100000 characters, while the 20-byte array keeps 19 and the terminator.
    // Reading 5 afterwards shows that the excess was consumed too.
    EXPECT_EQ(n, long_.size());
    EXPECT_EQ(std::string(mot), std::string(19, 'x'));
    std::int32_t v = 0;
    ASSERT_EQ(lireEntier(f->flux, v), Lecture::Ok);
    EXPECT_EQ(v, 5);
}

TEST(Flux, LigneCouranteCompteLesSautsDeLigne) {
    auto f = fluxSur("1\r\n\n  2\n\n\nx");
    std::int32_t v = 0;
    EXPECT_EQ(ligneCourante(f->flux), 1);
    ASSERT_EQ(lireEntier(f->flux, v), Lecture::Ok);
    ASSERT_TRUE(sauterBlancs(f->flux));
    EXPECT_EQ(ligneCourante(f->flux), 3);
    ASSERT_EQ(lireEntier(f->flux, v), Lecture::Ok);
    ASSERT_TRUE(sauterBlancs(f->flux));
    EXPECT_EQ(ligneCourante(f->flux), 6);
}

TEST(FluxLigne, LigneEntiereBlancsComprisPuisFin) {
    // Ligne vide, blancs gardés, \r gardé, ligne trop longue, dernière ligne sans saut.
    auto f = fluxSur("\n mot de passe \t\nab\r\n0123456789abcdef\nsuite\nfin");
    char ligne[8];
    // Starts at 99 so that the empty first line has to write its 0.
    std::size_t n = 99;
    struct Attendu {
        const char* garde;
        std::size_t longueur;
    } attendus[] = {{"", 0},         {" mot de", 15}, {"ab\r", 3},
                    {"0123456", 16}, {"suite", 5},    {"fin", 3}};
    for (const Attendu& a : attendus) {
        ASSERT_EQ(lireLigne(f->flux, ligne, sizeof ligne, n), Lecture::Ok) << a.garde;
        EXPECT_STREQ(ligne, a.garde);
        EXPECT_EQ(n, a.longueur) << a.garde;
    }
    EXPECT_EQ(lireLigne(f->flux, ligne, sizeof ligne, n), Lecture::Fin);
}

TEST(FluxLigne, ApresUnNombreLitLeResteDeLaLigne) {
    auto f = fluxSur("12 reste\nlibre\n");
    std::int32_t v = 0;
    char ligne[32];
    std::size_t n = 0;
    ASSERT_EQ(lireEntier(f->flux, v), Lecture::Ok);
    ASSERT_EQ(lireLigne(f->flux, ligne, sizeof ligne, n), Lecture::Ok);
    // The number stops right before the space, and a line read, unlike a word read, keeps leading
    // blanks.
    EXPECT_STREQ(ligne, " reste");
    ASSERT_EQ(lireLigne(f->flux, ligne, sizeof ligne, n), Lecture::Ok);
    EXPECT_STREQ(ligne, "libre");
}

// Un mot de passe lu puis effacé ne laisse aucun de ses octets dans le tampon,
// ni là où il a été lu, ni dans les restes d'un remplissage ; ce qui suit sur
// la ligne reste à lire. Les lettres du secret n'apparaissent nulle part ailleurs.
TEST(FluxSecret, EffacerDejaLuNeLaisseQueLaSuite) {
    const std::string secret = "ZQXWVK";
    struct Cas {
        const char* nom;
        bool ligne; // lu comme une ligne entière, sinon comme un mot
        std::string texte;
        std::string lu;
    };
    // With N the buffer size, these N - 6 blanks and the two characters "7 " leave 4 bytes, so
    // "ZQXW" ends one fill and "VK" starts the next.
    const std::string avant(TAILLE_TAMPON_FLUX - 6, ' ');
    const Cas cas[] = {
        {"mot", false, "7 " + secret + " 5\nsuite", secret},
        {"motAChevalSurDeuxRemplissages", false, avant + "7 " + secret + " 5\nsuite", secret},
        {"ligne", true, "7\n" + secret + " 5\nsuite", secret + " 5"},
        {"ligneAChevalSurDeuxRemplissages", true, avant + "7\n" + secret + " 5\nsuite",
         secret + " 5"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        auto f = fluxSur(c.texte);
        std::int32_t v = 0;
        ASSERT_EQ(lireEntier(f->flux, v), Lecture::Ok);
        if (c.ligne) {
            // The integer read stops before the newline; without this call lireLigne would return
            // the empty rest of the first line.
            ignorerLigne(f->flux);
        }
        char lu[32];
        std::size_t n = 0;
        ASSERT_EQ(c.ligne ? lireLigne(f->flux, lu, sizeof lu, n)
                          : lireMot(f->flux, lu, sizeof lu, n),
                  Lecture::Ok);
        // n can serve as the length only because the longest expected text, 8 characters, fits in
        // lu.
        EXPECT_EQ(std::string(lu, n), c.lu);
        effacerDejaLu(f->flux);
        // Copies the whole array with an explicit size, so bytes outside the unread part are
        // examined too and a zero byte doesn't cut the search short.
        std::string tampon(f->flux.tampon, sizeof f->flux.tampon);
        // Looks for any single letter of the secret, so even a fragment left by a fill is caught.
        EXPECT_EQ(tampon.find_first_of(secret), std::string::npos);
        char suite[32];
        // In the line cases the 5 was already taken as part of the line.
        if (!c.ligne) {
            ASSERT_EQ(lireEntier(f->flux, v), Lecture::Ok);
            EXPECT_EQ(v, 5);
        }
        ASSERT_EQ(lireMot(f->flux, suite, sizeof suite, n), Lecture::Ok);
        EXPECT_STREQ(suite, "suite");
    }
}

} // namespace
