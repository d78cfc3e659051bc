// Noms des cas des tests paramétrés (dernier argument d'INSTANTIATE_TEST_SUITE_P) :
// lisibles dans ctest -N et les mêmes à chaque construction, pour que
// ctest -R les trouve. GoogleTest n'y admet que lettres, chiffres et « _ ».
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

// Un texte tel que le test le lit, écrit en nom : lettres et chiffres gardés,
// chaque autre caractère nommé entre deux « _ » (« -1.5x » donne
// « moins_1_point_5x »), un octet sans nom en hexadécimal, « vide » pour rien.
inline std::string nomDeTexte(std::string_view texte) {
    struct Nomme {
        char c;
        const char* mot;
    };
    static constexpr Nomme NOMMES[] = {{'-', "moins"},   {'+', "plus"},   {'.', "point"},
                                       {',', "virgule"}, {' ', "espace"}, {'!', "exclamation"}};
    std::string nom;
    for (char c : texte) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            nom += c;
            continue;
        }
        char hexa[4];
        std::snprintf(hexa, sizeof hexa, "x%02X", static_cast<unsigned char>(c));
        std::string mot = hexa;
        for (const Nomme& n : NOMMES) {
            if (n.c == c) {
                mot = n.mot;
            }
        }
        if (!nom.empty() && nom.back() != '_') {
            nom += '_';
        }
        nom += mot + '_';
    }
    if (!nom.empty() && nom.back() == '_') {
        nom.pop_back();
    }
    return nom.empty() ? "vide" : nom;
}

inline std::string nomDeNombre(long long n) {
    return nomDeTexte(std::to_string(n));
}

// Le générateur des cas qui portent leur nom dans un champ « nom ».
struct ParSonNom {
    template <class Cas> std::string operator()(const ::testing::TestParamInfo<Cas>& info) const {
        return info.param.nom;
    }
};

// Le générateur des cas nommés d'après le texte qu'ils lisent (champ « texte »).
struct ParSonTexte {
    template <class Cas> std::string operator()(const ::testing::TestParamInfo<Cas>& info) const {
        return nomDeTexte(info.param.texte);
    }
};
