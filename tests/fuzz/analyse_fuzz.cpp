// Cible de fuzzing des analyses d'entier et de décimal : chaque entrée est
// comparée à une analyse de référence écrite autrement (préfixe reconnu à la
// main, valeur par strtoll / strtof de la libc, qui arrondit exactement ; la
// virgule décimale lui est donnée en point).
#include "shell/texte/analyse.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

[[noreturn]] void echec(const char* quoi, const std::string& texte) {
    std::fprintf(stderr, "ÉCHEC %s sur « %s »\n", quoi, texte.c_str());
    std::abort();
}

bool chiffre(char c) {
    return c >= '0' && c <= '9';
}

std::size_t chiffres(const std::string& s, std::size_t i) {
    while (i < s.size() && chiffre(s[i])) {
        ++i;
    }
    return i;
}

// Un point ou une virgule, puis un chiffre, à la position i.
bool separateurPuisChiffre(const std::string& s, std::size_t i) {
    return i + 1 < s.size() && (s[i] == '.' || s[i] == ',') && chiffre(s[i + 1]);
}

// Longueur du plus long préfixe [+-]?[0-9]+, 0 s'il continue par [.,][0-9].
std::size_t prefixeEntier(const std::string& s) {
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    std::size_t j = chiffres(s, i);
    return j > i && !separateurPuisChiffre(s, j) ? j : 0;
}

// Longueur du plus long préfixe décimal : signe, chiffres avec point (ou
// virgule devant un chiffre) et partie décimale facultatifs (un chiffre au
// moins), exposant complet facultatif ; 0 s'il continue par [.,][0-9].
std::size_t prefixeDecimal(const std::string& s) {
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    std::size_t j = chiffres(s, i);
    std::size_t nb = j - i;
    if (j < s.size() && (s[j] == '.' || separateurPuisChiffre(s, j))) {
        std::size_t k = chiffres(s, j + 1);
        nb += k - (j + 1);
        j = k;
    }
    if (nb == 0) {
        return 0;
    }
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) {
            ++k;
        }
        std::size_t l = chiffres(s, k);
        if (l > k) {
            j = l;
        }
    }
    return separateurPuisChiffre(s, j) ? 0 : j;
}

void verifierEntier(const std::string& texte, const char* debut, const char* fin) {
    const std::int32_t temoin = 0x5a5a5a5a;
    std::int32_t v = temoin;
    std::size_t n = analyserEntier(debut, fin, v);
    std::size_t attendu = prefixeEntier(texte);
    if (attendu > 0) {
        std::string nombre = texte.substr(0, attendu);
        errno = 0;
        long long ref = std::strtoll(nombre.c_str(), nullptr, 10);
        if (errno == ERANGE || ref < INT32_MIN || ref > INT32_MAX) {
            attendu = 0; // hors des entiers 32 bits : lecture refusée
        } else if (n == attendu && v != ref) {
            echec("valeur entière", texte);
        }
    }
    if (n != attendu) {
        echec("longueur entière", texte);
    }
    if (n == 0 && v != temoin) {
        echec("entier refusé mais valeur écrite", texte);
    }
}

void verifierDecimal(const std::string& texte, const char* debut, const char* fin) {
    const float temoin = -1234.5f;
    float v = temoin;
    std::size_t n = analyserDecimal(debut, fin, v);
    std::size_t attendu = prefixeDecimal(texte);
    float ref = 0.0f;
    if (attendu > 0) {
        // strtof ne connaît que le point (la locale du programme est « C »).
        std::string nombre = texte.substr(0, attendu);
        for (char& c : nombre) {
            c = c == ',' ? '.' : c;
        }
        char* finRef = nullptr;
        errno = 0;
        ref = std::strtof(nombre.c_str(), &finRef);
        if (finRef != nombre.c_str() + nombre.size()) {
            echec("préfixe décimal mal reconnu par la référence", texte);
        }
        if (std::isinf(ref)) {
            attendu = 0; // le float le plus proche serait infini
        }
    }
    if (n != attendu) {
        echec("longueur décimale", texte);
    }
    if (n == 0) {
        if (std::memcmp(&v, &temoin, sizeof v) != 0) {
            echec("décimal refusé mais valeur écrite", texte);
        }
        return;
    }
    // Égalité des bits : même float le plus proche, même signe d'un zéro.
    if (std::memcmp(&v, &ref, sizeof v) != 0) {
        echec("valeur décimale", texte);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    // Une copie exacte sur le tas : toute lecture au-delà de la fin est vue par ASan.
    std::unique_ptr<char[]> copie(new char[taille == 0 ? 1 : taille]);
    std::memcpy(copie.get(), donnees, taille);
    const char* debut = copie.get();
    const char* fin = debut + taille;
    std::string texte(debut, taille);

    // Chaque suffixe qui suit un blanc est aussi un début de nombre possible.
    verifierEntier(texte, debut, fin);
    verifierDecimal(texte, debut, fin);
    for (std::size_t i = 0; i < taille; ++i) {
        bool blanc = std::strchr(" \t\n\v\f\r", texte[i]) != nullptr && texte[i] != '\0';
        if (estBlanc(texte[i]) != blanc) {
            echec("estBlanc", texte);
        }
        if (blanc && i + 1 < taille) {
            verifierEntier(texte.substr(i + 1), debut + i + 1, fin);
            verifierDecimal(texte.substr(i + 1), debut + i + 1, fin);
        }
    }
    return 0;
}
