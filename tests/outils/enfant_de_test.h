// Une action de test jouée dans un processus enfant, pour les réglages qui
// ne doivent pas toucher l'exécutable des tests (limite de taille, compte).
#pragma once

#include "dossier_de_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace essai {

// Lance « action » dans un enfant, après « regler » ; un enfant qui bloque
// est arrêté au bout de 10 s (SIGALRM), ce qui fait échouer le test. Rend ce
// que l'action a rendu, et son erreur standard.
inline bool dansUnEnfant(const std::function<void()>& regler, const std::function<bool()>& action,
                         std::string& erreur) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid == 0) {
        std::FILE* sortie = std::freopen("erreur-enfant", "w", stderr);
        ::alarm(10);
        regler();
        bool reussi = sortie != nullptr && action();
        std::fflush(stderr);
        ::_exit(reussi ? 0 : 1);
    }
    int statut = 0;
    EXPECT_EQ(::waitpid(pid, &statut, 0), pid);
    EXPECT_TRUE(WIFEXITED(statut)) << "enfant arrêté par le signal " << WTERMSIG(statut);
    erreur = lire("erreur-enfant");
    std::filesystem::remove("erreur-enfant");
    return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

// « sauvegarde » dans un enfant dont les fichiers ne peuvent pas dépasser
// « limite » octets ; SIGXFSZ garde son action ordinaire (tuer) : c'est la
// sauvegarde qui doit en faire un simple échec d'écriture.
inline bool sauvegardeLimitee(rlim_t limite, const std::function<bool()>& sauvegarde,
                              std::string& erreur) {
    return dansUnEnfant(
        [&] {
            struct rlimit r = {limite, limite};
            ::setrlimit(RLIMIT_FSIZE, &r);
        },
        sauvegarde, erreur);
}

} // namespace essai
