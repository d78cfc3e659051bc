// Banc (pas un test) des coûts qui suivent le nombre de lignes : chargement,
// sauvegarde sans fusion, sauvegarde avec fusion (1 % des lignes changées
// ici, 1 % d'autres lignes changées ailleurs) et une session client de 20
// opérations jouée par le vrai programme. Chaque mesure est donnée en temps
// par ligne : un coût qui ne serait pas linéaire s'y voit comme un nombre qui
// monte. À 100 000 lignes, l'objectif est de rester à moins de 1,5 fois le
// temps par ligne à 1 000 pour le chargement, la sauvegarde et la fusion.
//
// Usage : banc_capacite PROGRAMME_MAGASIN DOSSIER   (DOSSIER : où écrire, vide)
#include "store/fichiers/fichiers.h"
#include "store/sauvegarde.h"
#include "store/tables/reserve.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Horloge = std::chrono::steady_clock;

double secondesDepuis(Horloge::time_point debut) {
    return std::chrono::duration<double>(Horloge::now() - debut).count();
}

bool ecrireFichier(const std::string& chemin, const std::string& texte) {
    std::FILE* f = std::fopen(chemin.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fwrite(texte.data(), 1, texte.size(), f) == texte.size();
    return std::fclose(f) == 0 && ok;
}

// n lignes au format de l'écrivain ; « changee » : toutes les 100 lignes à
// partir de celle-ci, une valeur différente (-1 : aucune).
std::string articles(std::int32_t n, std::int32_t changee) {
    std::string texte;
    char ligne[96];
    for (std::int32_t i = 0; i < n; ++i) {
        bool autre = changee >= 0 && i % 100 == changee;
        std::snprintf(ligne, sizeof ligne, "\t %d\t  %.2f\t %.2f\t %.2f\n", i + 1,
                      autre ? 9.75 : 1.5, 2.0, 4.25 + i % 7);
        texte += ligne;
    }
    return texte;
}

std::string clients(std::int32_t n, std::int32_t changee) {
    std::string texte;
    char ligne[64];
    for (std::int32_t i = 0; i < n; ++i) {
        bool autre = changee >= 0 && i % 100 == changee;
        std::snprintf(ligne, sizeof ligne, "%d %.2f %d\n", i + 1, autre ? 50.0 : 10.0 + i % 13, 0);
        texte += ligne;
    }
    return texte;
}

struct Tables {
    TableArticles articles;
    TableClients clients;
    TravailSauvegarde<TableArticles> travailArticles;
    TravailSauvegarde<TableClients> travailClients;
};

void preparer(std::int32_t n) {
    ecrireFichier("donnee/articles.txt", articles(n, -1));
    ecrireFichier("donnee/client.txt", clients(n, -1));
}

bool charger(Tables& t, std::int32_t n) {
    return chargementArticles(t.articles, TAILLE_MAX) == n &&
           charger_clients(t.clients, TAILLE_MAX) == n;
}

bool sauver(Tables& t, std::int32_t n) {
    return sauvegardArticles(t.articles, n) && sauvegarde_clients(t.clients, n);
}

// 1 % des lignes changées par la session (les lignes 0, 100, 200…).
void changerIci(Tables& t, std::int32_t n) {
    for (std::int32_t i = 0; i < n; i += 100) {
        t.articles.prix[i] += 1.0f;
        t.clients.cagnotte[i] += 1.0f;
    }
}

// Les trois mesures des fichiers, en secondes par ligne (articles et
// clients comptés ensemble : 2n lignes par tour).
struct Mesures {
    double chargement;
    double sauvegarde;
    double fusion;
};

bool mesurerFichiers(Tables& t, std::int32_t n, std::int32_t tours, Mesures& m) {
    double lignes = 2.0 * n * tours;
    m = {0, 0, 0};
    for (std::int32_t k = 0; k < tours; ++k) {
        preparer(n);
        auto debut = Horloge::now();
        if (!charger(t, n)) {
            return false;
        }
        m.chargement += secondesDepuis(debut);
        debut = Horloge::now();
        if (!sauver(t, n)) {
            return false;
        }
        m.sauvegarde += secondesDepuis(debut);
        // Le fichier du moment a d'autres lignes changées (51, 151…).
        preparer(n);
        if (!charger(t, n)) {
            return false;
        }
        changerIci(t, n);
        ecrireFichier("donnee/articles.txt", articles(n, 51));
        ecrireFichier("donnee/client.txt", clients(n, 51));
        debut = Horloge::now();
        if (!sauver(t, n)) {
            return false;
        }
        m.fusion += secondesDepuis(debut);
    }
    m.chargement /= lignes;
    m.sauvegarde /= lignes;
    m.fusion /= lignes;
    return true;
}

// Une session client de 20 opérations sur n articles et n clients : le
// dernier client, dix ajouts du dernier article, chacun suivi du récapitulatif,
// puis la sortie qui sauve les clients. Rend les secondes et la mémoire de
// pointe (Kio) du programme.
bool mesurerSession(const char* programme, std::int32_t n, double& secondes, long& pointe) {
    preparer(n);
    std::string entree = "2\n" + std::to_string(n) + "\n0\n1000000\n1000000\n";
    for (int i = 0; i < 10; ++i) {
        entree += "2\n" + std::to_string(n) + "\n1\n1\n";
    }
    entree += "9\n0\n";
    ecrireFichier("entree", entree);
    auto debut = Horloge::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("entree", O_RDONLY);
        int out = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(programme, programme, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int statut = 0;
    struct rusage usage = {};
    if (pid < 0 || ::wait4(pid, &statut, 0, &usage) != pid) {
        return false;
    }
    secondes = secondesDepuis(debut);
    pointe = usage.ru_maxrss;
    return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

// « 0.123 (1.05x) » : µs par ligne, et le rapport à 1 000 lignes une fois mesuré.
struct Colonne {
    char texte[32];
};

Colonne colonne(double secondesParLigne, double aMille) {
    Colonne c;
    if (aMille > 0) {
        std::snprintf(c.texte, sizeof c.texte, "%9.3f (%5.2fx)", secondesParLigne * 1e6,
                      secondesParLigne / aMille);
    } else {
        std::snprintf(c.texte, sizeof c.texte, "%9.3f (  -   )", secondesParLigne * 1e6);
    }
    return c;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage : %s PROGRAMME_MAGASIN DOSSIER\n", argv[0]);
        return 2;
    }
    if (::chdir(argv[2]) != 0 || (::mkdir("donnee", 0755) != 0 && errno != EEXIST)) {
        std::perror(argv[2]);
        return 1;
    }
    Tables* t = reserver<Tables>();
    if (t == nullptr) {
        signalerReserveImpossible();
        return 1;
    }
    t->articles.travail = &t->travailArticles;
    t->clients.travail = &t->travailClients;
    std::printf("Capacité des tables : %d lignes. Temps par ligne (µs), articles et clients "
                "comptés ensemble ;\nentre parenthèses, le rapport au temps par ligne à 1 000.\n",
                TAILLE_MAX);
    std::printf("%8s  %17s  %17s  %17s  %17s  %10s\n", "lignes", "chargement", "sauvegarde",
                "fusion 1 %", "session (20 op)", "pointe Kio");
    Mesures mille = {0, 0, 0};
    double sessionMille = 0;
    for (std::int32_t n : {100, 1000, 10000, 100000}) {
        if (n > TAILLE_MAX) {
            std::printf("%8d  au-delà de la capacité de cette construction\n", n);
            continue;
        }
        // Assez de tours pour que chaque mesure porte sur ~2 millions de lignes.
        std::int32_t tours = n >= 1000000 ? 1 : 1000000 / n;
        Mesures m;
        double secondes = 0;
        long pointe = 0;
        if (!mesurerFichiers(*t, n, tours, m) || !mesurerSession(argv[1], n, secondes, pointe)) {
            std::fprintf(stderr, "échec de la mesure à %d lignes\n", n);
            return 1;
        }
        double session = secondes / n;
        if (n == 1000) {
            mille = m;
            sessionMille = session;
        }
        std::printf(
            "%8d  %s  %s  %s  %s  %10ld\n", n, colonne(m.chargement, mille.chargement).texte,
            colonne(m.sauvegarde, mille.sauvegarde).texte, colonne(m.fusion, mille.fusion).texte,
            colonne(session, sessionMille).texte, pointe);
        std::fflush(stdout);
    }
    rendre(t);
    return 0;
}
