// Les lignes de commande numérotées, vues par les tests qui ne regardent pas
// le numéro ni le crédit qu'elles portent (d'autres épreuves les vérifient).
#pragma once

#include <string>

namespace essai {

// Chaque ligne numérotée (<n°>\t<date>\t<client>\t<total>\t<déduit>\t<crédit>\t…)
// sans son numéro ni son crédit, comme une ligne d'avant la numérotation ;
// les autres telles quelles.
inline std::string sansNumeroNiCredit(const std::string& commandes) {
    std::string r;
    std::size_t debut = 0;
    while (debut < commandes.size()) {
        std::size_t fin = commandes.find('\n', debut);
        fin = fin == std::string::npos ? commandes.size() : fin + 1;
        std::string ligne = commandes.substr(debut, fin - debut);
        std::size_t t1 = ligne.find('\t');
        bool numerotee =
            t1 != std::string::npos && t1 > 0 && ligne.find_first_not_of("0123456789") == t1;
        if (numerotee) {
            std::size_t t5 = t1;
            for (int i = 0; i < 4 && t5 != std::string::npos; ++i) {
                t5 = ligne.find('\t', t5 + 1);
            }
            std::size_t t6 = t5 == std::string::npos ? t5 : ligne.find_first_of("\t\n", t5 + 1);
            if (t6 != std::string::npos) {
                ligne = ligne.substr(t1 + 1, t5 - t1 - 1) + ligne.substr(t6);
            }
        }
        r += ligne;
        debut = fin;
    }
    return r;
}

} // namespace essai
