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
        std::size_t t1 = commandes.find('\t', debut);
        bool numerotee =
            t1 < fin && t1 > debut && commandes.find_first_not_of("0123456789", debut) == t1;
        // Les tabulations après la date, le client, le total et le déduit.
        std::size_t t5 = t1;
        for (int i = 0; numerotee && i < 4 && t5 < fin; ++i) {
            t5 = commandes.find('\t', t5 + 1);
        }
        std::size_t t6 = t5 < fin ? commandes.find_first_of("\t\n", t5 + 1) : std::string::npos;
        if (numerotee && t6 < fin) {
            r.append(commandes, t1 + 1, t5 - t1 - 1);
            r.append(commandes, t6, fin - t6);
        } else {
            r.append(commandes, debut, fin - debut);
        }
        debut = fin;
    }
    return r;
}

} // namespace essai
