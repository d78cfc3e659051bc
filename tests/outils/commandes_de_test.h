// Ce que les tests lisent de donnee/commandes.txt.
#pragma once

#include <string>
#include <vector>

namespace essai {

// Les champs d'une ligne, sans le numéro en tête d'une ligne numérotée (une
// ligne d'avant la numérotation commence par sa date) ; « numero » le reçoit,
// « - » pour une ligne ancienne.
inline std::vector<std::string> champsCommande(const std::string& ligne, std::string& numero) {
    std::vector<std::string> champs;
    for (std::size_t debut = 0;;) {
        std::size_t fin = ligne.find('\t', debut);
        champs.push_back(ligne.substr(debut, fin - debut));
        if (fin == std::string::npos) {
            break;
        }
        debut = fin + 1;
    }
    bool numerotee = champs.size() > 1 && champs[0].find('T') == std::string::npos;
    numero = numerotee ? champs[0] : "-";
    if (numerotee) {
        champs.erase(champs.begin());
    }
    return champs;
}

// Une ligne de « texte » par commande, faite de ses champs par « faire ».
template <typename Faire> std::string parCommande(const std::string& commandes, Faire faire) {
    std::string r;
    std::size_t debut = 0;
    while (debut < commandes.size()) {
        std::size_t fin = commandes.find('\n', debut);
        std::string numero;
        std::vector<std::string> champs =
            champsCommande(commandes.substr(debut, fin - debut), numero);
        r += faire(numero, champs) + "\n";
        debut = fin == std::string::npos ? commandes.size() : fin + 1;
    }
    return r;
}

// « numéro client déduit crédit » de chaque ligne, une par ligne (« - » pour le
// numéro et le crédit d'une ligne ancienne).
inline std::string numerosEtCredits(const std::string& commandes) {
    return parCommande(commandes, [](const std::string& n, const std::vector<std::string>& c) {
        return n + " " + c[1] + " " + c[3] + " " + (n == "-" ? "-" : c[4]);
    });
}

} // namespace essai
