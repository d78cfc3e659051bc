// Le serveur PostgreSQL de test (tests/outils/serveur_pg.sh) vu des
// exécutables GoogleTest qui en ont besoin.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#ifndef MAGASIN_SERVEUR_PG
#error "MAGASIN_SERVEUR_PG (le dossier du serveur de test) doit être défini par la construction"
#endif

namespace essai {

// L'environnement du serveur de test : déjà là (lancé par serveur_pg.sh), ou
// dans le fichier env du dossier du serveur de la construction. Faux s'il n'y
// a pas de serveur.
inline bool serveurDisponible() {
    if (std::getenv("PGPORT") != nullptr) {
        return true;
    }
    std::ifstream env(MAGASIN_SERVEUR_PG "/env");
    for (std::string ligne; std::getline(env, ligne);) {
        std::size_t egal = ligne.find('=');
        if (egal != std::string::npos) {
            ::setenv(ligne.substr(0, egal).c_str(), ligne.substr(egal + 1).c_str(), 1);
        }
    }
    return std::getenv("PGPORT") != nullptr;
}

} // namespace essai
