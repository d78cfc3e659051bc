// Modèle des chargeurs de donnee/articles.txt et donnee/client.txt, écrit à
// part du programme pour les épreuves qui le comparent au vrai chargeur :
// tout le texte d'un coup, la marque d'ordre UTF-8 passée au tout début, des
// enregistrements de « forme » (e = entier, d = décimal) lus un à un sur tout
// le texte, séparés par n'importe quels blancs, au plus TAILLE_MAX. Seule l'analyse
// d'un nombre (éprouvée à part) est celle du programme.
#pragma once

#include "shell/texte/analyse.h"
#include "store/tables/tables.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace modele {

constexpr std::size_t LIGNES_MAX = TAILLE_MAX;

struct Champ {
    bool entier;
    std::int32_t i;
    float f;
};

struct Charge {
    std::vector<std::vector<Champ>> lignes;
    bool complet;         // tout le fichier a été lu
    long long ligneArret; // ligne de l'enregistrement illisible, 0 sinon
    bool plein;           // arrêté par un enregistrement au-delà de LIGNES_MAX
};

inline Charge charger(const std::string& t, const char* forme) {
    Charge c{{}, true, 0, false};
    std::size_t pos = t.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    auto blancs = [&] {
        while (pos < t.size() && estBlanc(t[pos])) {
            ++pos;
        }
    };
    for (;;) {
        blancs();
        if (pos == t.size()) {
            return c;
        }
        long long ligne = 1;
        for (std::size_t k = 0; k < pos; ++k) {
            ligne += t[k] == '\n';
        }
        std::vector<Champ> e;
        bool lisible = true;
        for (const char* f = forme; *f && lisible; ++f) {
            blancs();
            Champ champ{*f == 'e', 0, 0.0f};
            const char* debut = t.data() + pos;
            const char* fin = t.data() + t.size();
            std::size_t n = champ.entier ? analyserEntier(debut, fin, champ.i)
                                         : analyserDecimal(debut, fin, champ.f);
            lisible = pos < t.size() && n > 0;
            pos += n;
            e.push_back(champ);
        }
        if (!lisible) {
            c.complet = false;
            c.ligneArret = ligne;
            return c;
        }
        if (c.lignes.size() == LIGNES_MAX) {
            c.complet = false;
            c.plein = true;
            return c;
        }
        c.lignes.push_back(e);
    }
}

// L'avertissement que le chargeur doit écrire sur l'erreur standard.
inline std::string avertissement(const Charge& c, const char* chemin) {
    if (c.plein) {
        return "Tableau plein";
    }
    if (c.ligneArret == 0) {
        return "";
    }
    char message[256];
    std::snprintf(message, sizeof message,
                  "Attention : %s, ligne %lld : enregistrement illisible, la suite du fichier "
                  "est ignorée.\n",
                  chemin, c.ligneArret);
    return message;
}

} // namespace modele
