// Ce que les tests lisent de donnee/commandes.txt.
#pragma once

#include <string>

namespace essai {

// « client déduit » de chaque ligne de commande (2e et 4e colonnes), une par ligne.
inline std::string deductions(const std::string& commandes) {
    std::string r;
    std::size_t debut = 0;
    while (debut < commandes.size()) {
        std::size_t fin = commandes.find('\n', debut);
        std::string ligne = commandes.substr(debut, fin - debut);
        std::size_t a = ligne.find('\t');
        std::size_t b = ligne.find('\t', a + 1);
        std::size_t c = ligne.find('\t', b + 1);
        std::size_t d = ligne.find('\t', c + 1);
        r += ligne.substr(a + 1, b - a - 1) + " " + ligne.substr(c + 1, d - c - 1) + "\n";
        debut = fin == std::string::npos ? commandes.size() : fin + 1;
    }
    return r;
}

} // namespace essai
