// Épreuve de plusieurs caisses sur un même donnee/ : à chaque tour, des
// sessions client ouvertes en même temps ajoutent chacune des articles au
// panier (chaque ligne crédite 1.00 à la cagnotte), attendent toutes au menu,
// puis quittent toutes d'un coup. Pendant ce temps, un guetteur relit sans
// cesse donnee/client.txt : il doit toujours trouver un fichier entier, au
// format exact. Après chaque tour, chaque cagnotte doit avoir reçu tous ses
// crédits, de toutes les sessions.
//
// Graine, nombre de tours et de sessions fixes ; temps borné.
//   caisses PROGRAMME [--graine G] [--tours N] [--sessions N]
#include "lanceur.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int NB_CLIENTS = 4;
constexpr int DELAI = 60;

// Vrai si « contenu » est exactement NB_CLIENTS lignes "%d %.2f %d\n" ; les
// cagnottes lues vont dans « cagnottes » (en centimes).
bool fichierEntier(const std::string& contenu, std::vector<long>& cagnottes) {
    cagnottes.clear();
    std::size_t debut = 0;
    while (debut < contenu.size()) {
        std::size_t fin = contenu.find('\n', debut);
        if (fin == std::string::npos) {
            return false;
        }
        std::string ligne = contenu.substr(debut, fin - debut);
        int num = 0, etat = 0;
        long euros = 0, centimes = 0;
        char reste = 0;
        if (std::sscanf(ligne.c_str(), "%d %ld.%2ld %d%c", &num, &euros, &centimes, &etat,
                        &reste) != 4) {
            return false;
        }
        char refait[64];
        std::snprintf(refait, sizeof refait, "%d %ld.%02ld %d", num, euros, centimes, etat);
        if (ligne != refait || num != static_cast<int>(cagnottes.size()) + 1) {
            return false;
        }
        cagnottes.push_back(euros * 100 + centimes);
        debut = fin + 1;
    }
    return cagnottes.size() == NB_CLIENTS;
}

std::string fichierClients(const std::vector<long>& cagnottes) {
    std::string s;
    for (std::size_t i = 0; i < cagnottes.size(); ++i) {
        char ligne[64];
        std::snprintf(ligne, sizeof ligne, "%zu %ld.%02ld 0\n", i + 1, cagnottes[i] / 100,
                      cagnottes[i] % 100);
        s += ligne;
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage : %s PROGRAMME [--graine G] [--tours N] [--sessions N]\n",
                     argv[0]);
        return 2;
    }
    std::string programme = std::filesystem::absolute(argv[1]).string();
    unsigned long graine = 20261224;
    int tours = 5, sessions = 8;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--graine") == 0) {
            graine = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--tours") == 0) {
            tours = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--sessions") == 0) {
            sessions = std::atoi(argv[i + 1]);
        }
    }
    std::mt19937_64 hasard(graine);
    std::string dossier = lanceur::dossierTemporaire("magasin-caisses");
    std::vector<long> attendu(NB_CLIENTS, 100); // 1.00 chacun au départ
    lanceur::remplirDonnee(dossier, {{"articles.txt", "\t 10\t  1.00\t 1.00\t 10.00\n"},
                                     {"client.txt", fichierClients(attendu)}});

    // Le guetteur : toute lecture du fichier doit donner un fichier entier.
    std::atomic<bool> fini{false};
    std::atomic<long> lectures{0};
    std::string incident;
    std::thread guetteur([&] {
        std::vector<long> lues;
        while (!fini) {
            std::string contenu;
            if (lanceur::lireFichier(dossier + "/donnee/client.txt", contenu) &&
                !fichierEntier(contenu, lues) && incident.empty()) {
                incident =
                    "fichier incomplet ou mal formé lu pendant les sauvegardes :\n" + contenu;
            }
            ++lectures;
        }
    });

    bool echec = false;
    for (int tour = 1; tour <= tours && !echec; ++tour) {
        std::vector<lanceur::Session> caisses;
        for (int k = 0; k < sessions; ++k) {
            int client = std::uniform_int_distribution<int>(1, NB_CLIENTS)(hasard);
            int lignes = std::uniform_int_distribution<int>(1, 3)(hasard);
            attendu[static_cast<std::size_t>(client - 1)] += 100L * lignes;
            std::string entree = "2\n" + std::to_string(client) + "\n0\n50\n50\n";
            for (int l = 0; l < lignes; ++l) {
                entree += "2\n10\n1\n";
            }
            caisses.push_back(lanceur::demarrer(programme, dossier));
            lanceur::envoyer(caisses.back(), entree);
        }
        // Toutes au menu, le panier rempli : on les lâche ensemble.
        for (auto& c : caisses) {
            if (!lanceur::attendreTexte(c, "Vous choisissez: ", DELAI)) {
                std::fprintf(stderr, "ÉCHEC tour %d : une session n'est pas arrivée au menu\n",
                             tour);
                echec = true;
            }
        }
        for (auto& c : caisses) {
            lanceur::envoyer(c, "9\n0\n");
        }
        for (auto& c : caisses) {
            int statut = lanceur::terminer(c, DELAI);
            if (statut != 0 || !c.erreur.empty()) {
                std::fprintf(stderr, "ÉCHEC tour %d : statut %d, erreur :\n%s", tour, statut,
                             c.erreur.c_str());
                echec = true;
            }
        }
        std::string contenu;
        std::vector<long> lues;
        lanceur::lireFichier(dossier + "/donnee/client.txt", contenu);
        if (!fichierEntier(contenu, lues) || lues != attendu) {
            std::fprintf(stderr, "ÉCHEC tour %d : crédits perdus ; attendu :\n%sobtenu :\n%s", tour,
                         fichierClients(attendu).c_str(), contenu.c_str());
            echec = true;
        }
    }
    fini = true;
    guetteur.join();
    if (!incident.empty()) {
        std::fprintf(stderr, "ÉCHEC : %s\n", incident.c_str());
        echec = true;
    }
    if (echec) {
        std::fprintf(stderr, "graine %lu ; dossier gardé pour examen : %s\n", graine,
                     dossier.c_str());
        return 1;
    }
    std::printf("%d tours de %d caisses, %ld lectures du fichier pendant les sauvegardes : "
                "aucun crédit perdu, aucun fichier incomplet\n",
                tours, sessions, lectures.load());
    lanceur::supprimerArbre(dossier);
    return 0;
}
