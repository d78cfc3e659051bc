// Le relais tests/outils/allers_retours.cpp entre un client et le serveur de
// test, vu des tests GoogleTest : le démarrer (avec ses pannes du réseau),
// le finir, lire ses comptes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

#ifndef MAGASIN_ALLERS_RETOURS
#error "MAGASIN_ALLERS_RETOURS (le relais) doit être défini par la construction"
#endif

namespace essai {

namespace fs = std::filesystem;

constexpr int DELAI_RELAIS = 60;

// Le relais en marche : son entrée, qu'on ferme pour qu'il finisse, et son port.
struct Relais {
    pid_t pid = -1;
    int entree = -1;
    int port = 0;
};

// Lance le relais vers le serveur de test et lit son port ; faux s'il ne l'a
// pas donné.
inline bool demarrerRelais(Relais& relais, const fs::path& comptes, bool suite,
                           const std::vector<std::string>& options = {}) {
    fs::remove(comptes); // jamais les comptes d'un relais précédent
    int entree[2], sortie[2];
    if (::pipe(entree) != 0 || ::pipe(sortie) != 0) {
        return false;
    }
    std::vector<std::string> args = {MAGASIN_ALLERS_RETOURS,
                                     std::getenv("PGHOST"),
                                     std::getenv("PGPORT"),
                                     comptes.string(),
                                     "--delai",
                                     std::to_string(DELAI_RELAIS)};
    if (suite) {
        args.push_back("--suite");
    }
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, entree[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sortie[1], STDOUT_FILENO);
    for (int fd : {entree[0], entree[1], sortie[0], sortie[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    const int e = ::posix_spawn(&relais.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(entree[0]);
    ::close(sortie[1]);
    relais.entree = entree[1];
    if (e != 0) {
        relais.pid = -1;
        ::close(sortie[0]);
        return false;
    }
    std::string lu;
    pollfd p{sortie[0], POLLIN, 0};
    char c = 0;
    while (lu.find('\n') == std::string::npos && ::poll(&p, 1, DELAI_RELAIS * 1000) == 1 &&
           ::read(sortie[0], &c, 1) == 1) {
        lu += c;
    }
    ::close(sortie[0]);
    return std::sscanf(lu.c_str(), "port %d", &relais.port) == 1;
}

using Comptes = std::map<std::string, std::string>;

// Ferme l'entrée du relais, l'attend (il finit quand ses clients ont fermé,
// ou à son délai) et rend ses comptes, « code » compris.
inline Comptes finirRelais(Relais& relais, const fs::path& comptes) {
    Comptes lus;
    ::close(relais.entree);
    int statut = 0;
    relais.entree = -1;
    const pid_t pid = relais.pid;
    relais.pid = -1;
    if (pid < 0 || ::waitpid(pid, &statut, 0) != pid) {
        return lus;
    }
    lus["code"] = WIFEXITED(statut) ? std::to_string(WEXITSTATUS(statut)) : "signal";
    std::ifstream f(comptes);
    for (std::string ligne; std::getline(f, ligne);) {
        const std::size_t blanc = ligne.find(' ');
        if (blanc != std::string::npos) {
            lus[ligne.substr(0, blanc)] = ligne.substr(blanc + 1);
        }
    }
    return lus;
}

} // namespace essai
