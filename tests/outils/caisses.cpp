// Épreuve de plusieurs caisses sur un même donnee/ : à chaque tour, des
// sessions client ouvertes en même temps ajoutent chacune des articles au
// panier (chaque ligne crédite 1.00 à la cagnotte), attendent toutes au menu,
// puis quittent toutes d'un coup. Pendant ce temps, un guetteur relit sans
// cesse donnee/client.txt : il doit toujours trouver un fichier entier, au
// format exact. Après chaque tour, chaque cagnotte doit avoir reçu tous ses
// crédits, de toutes les sessions, et donnee/commandes.txt doit avoir une
// ligne entière par session.
//
// Avec --base MAGASIN_BASE (et le serveur PostgreSQL de test dans
// l'environnement), les mêmes tours sur une base neuve, les caisses réparties
// sur deux dossiers (deux machines) qui la partagent ; après chaque tour, la
// base est exportée et vérifiée de même (il n'y a pas de fichier à guetter).
//
// Graine, nombre de tours et de sessions fixes ; temps borné.
//   caisses PROGRAMME [--graine G] [--tours N] [--sessions N] [--banc] [--base MAGASIN_BASE]
// Avec --banc (pour bench/caisses.sh, pas un test), chaque tour est joué deux
// fois et chronométré : toutes les sorties lâchées ensemble, puis les mêmes
// l'une après l'autre (chacune lâchée quand la précédente a fini).
#include "lanceur.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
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

// Une ligne entière par commande, chacune avec ses lignes de panier « 10:1 ».
bool commandesEntieres(const std::string& texte, long commandes, long lignesDePanier) {
    long n = 0, lignes = 0;
    std::size_t debut = 0;
    for (std::size_t fin; (fin = texte.find('\n', debut)) != std::string::npos; debut = fin + 1) {
        std::string ligne = texte.substr(debut, fin - debut);
        long ici = 0;
        for (std::size_t p = 0; (p = ligne.find("\t10:1", p)) != std::string::npos; p += 5) {
            ++ici;
        }
        char total[32];
        std::snprintf(total, sizeof total, "\t%ld.00\t0.00\t", ici * 10);
        if (ici == 0 || ligne.find(total) == std::string::npos) {
            return false;
        }
        ++n;
        lignes += ici;
    }
    return debut == texte.size() && n == commandes && lignes == lignesDePanier;
}

bool lancerSh(const std::string& commande) {
    if (std::system(commande.c_str()) == 0) {
        return true;
    }
    std::fprintf(stderr, "ÉCHEC : %s\n", commande.c_str());
    return false;
}

double mediane(std::vector<double> v) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Ouvre une session par entrée, attend qu'elles soient toutes au menu, puis
// les fait quitter : toutes d'un coup (« ensemble »), ou chacune après la fin
// de la précédente. Ajoute à « durees » le temps écoulé depuis le premier
// signal de sortie jusqu'à la fin de la dernière, en ms.
bool jouerTour(const std::string& programme, const std::vector<std::string>& dossiers,
               const std::vector<std::string>& entrees, bool ensemble, int tour,
               std::vector<double>& durees) {
    bool reussi = true;
    std::vector<lanceur::Session> caisses;
    for (const std::string& entree : entrees) {
        caisses.push_back(lanceur::demarrer(programme, dossiers[caisses.size() % dossiers.size()]));
        lanceur::envoyer(caisses.back(), entree);
    }
    for (auto& c : caisses) {
        if (!lanceur::attendreTexte(c, "Vous choisissez: ", DELAI)) {
            std::fprintf(stderr, "ÉCHEC tour %d : une session n'est pas arrivée au menu\n", tour);
            reussi = false;
        }
    }
    auto debut = std::chrono::steady_clock::now();
    if (ensemble) {
        for (auto& c : caisses) {
            lanceur::envoyer(c, "9\n0\n");
        }
    }
    for (auto& c : caisses) {
        if (!ensemble) {
            lanceur::envoyer(c, "9\n0\n");
        }
        int statut = lanceur::terminer(c, DELAI);
        if (statut != 0 || !c.erreur.empty()) {
            std::fprintf(stderr, "ÉCHEC tour %d : statut %d, erreur :\n%s", tour, statut,
                         c.erreur.c_str());
            reussi = false;
        }
    }
    durees.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut)
            .count());
    return reussi;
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
    bool banc = false;
    std::string base;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--banc") == 0) {
            banc = true;
            continue;
        }
        if (i + 1 >= argc) {
            break;
        }
        if (std::strcmp(argv[i], "--graine") == 0) {
            graine = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--tours") == 0) {
            tours = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--sessions") == 0) {
            sessions = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--base") == 0) {
            base = std::filesystem::absolute(argv[i + 1]).string();
        }
        ++i;
    }
    std::mt19937_64 hasard(graine);
    std::string dossier = lanceur::dossierTemporaire("magasin-caisses");
    std::vector<long> attendu(NB_CLIENTS, 100); // 1.00 chacun au départ
    std::vector<long> precedent = attendu;
    lanceur::remplirDonnee(dossier, {{"articles.txt", "\t 10\t  1.00\t 1.00\t 10.00\n"},
                                     {"client.txt", fichierClients(attendu)},
                                     {"commandes.txt", ""}});
    long commandes = 0, lignesCommandees = 0;
    std::vector<std::string> dossiers = {dossier};
    // Sur la base : ce qu'on vérifie est son export, après chaque tour.
    std::string verifie = dossier + "/donnee/";
    std::string nomBase = "caisses_" + std::to_string(::getpid());
    if (!base.empty()) {
        std::string autre = lanceur::dossierTemporaire("magasin-caisses-autre");
        std::string conf = "dbname=" + nomBase + "\n";
        lanceur::remplirDonnee(autre, {{"base.conf", conf}});
        lanceur::ecrireFichier(dossier + "/donnee/base.conf", conf);
        if (!lancerSh("psql -q -X -d postgres -c 'CREATE DATABASE " + nomBase + "'") ||
            !lancerSh("cd '" + dossier + "' && '" + base + "' creer >/dev/null && '" + base +
                      "' importer >/dev/null")) {
            return 1;
        }
        for (const char* f : {"articles.txt", "client.txt", "commandes.txt"}) {
            std::filesystem::remove(dossier + "/donnee/" + f);
        }
        dossiers.push_back(autre);
        verifie = dossier + "/export/";
    }

    // Le guetteur : toute lecture du fichier doit donner un fichier entier.
    std::atomic<bool> fini{false};
    std::atomic<long> lectures{0};
    std::string incident;
    std::thread guetteur([&] {
        std::vector<long> lues;
        while (!fini && base.empty()) {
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
    std::vector<double> ensemble, uneApresLautre;
    for (int tour = 1; tour <= tours && !echec; ++tour) {
        std::vector<std::string> entrees;
        for (int k = 0; k < sessions; ++k) {
            int client = std::uniform_int_distribution<int>(1, NB_CLIENTS)(hasard);
            int lignes = std::uniform_int_distribution<int>(1, 3)(hasard);
            attendu[static_cast<std::size_t>(client - 1)] += 100L * lignes;
            std::string entree = "2\n" + std::to_string(client) + "\n0\n50\n50\n";
            for (int l = 0; l < lignes; ++l) {
                entree += "2\n10\n1\n";
            }
            entrees.push_back(entree);
            commandes += banc ? 2 : 1;
            lignesCommandees += (banc ? 2 : 1) * lignes;
        }
        echec = !jouerTour(programme, dossiers, entrees, true, tour, ensemble);
        if (banc && !echec) {
            // Les mêmes crédits une seconde fois, sorties l'une après l'autre.
            for (std::size_t i = 0; i < attendu.size(); ++i) {
                attendu[i] += attendu[i] - precedent[i];
            }
            echec = !jouerTour(programme, dossiers, entrees, false, tour, uneApresLautre);
        }
        if (!base.empty() &&
            !lancerSh("cd '" + dossier + "' && '" + base + "' exporter export >/dev/null")) {
            echec = true;
        }
        std::string contenu;
        std::vector<long> lues;
        lanceur::lireFichier(verifie + "client.txt", contenu);
        if (!fichierEntier(contenu, lues) || lues != attendu) {
            std::fprintf(stderr, "ÉCHEC tour %d : crédits perdus ; attendu :\n%sobtenu :\n%s", tour,
                         fichierClients(attendu).c_str(), contenu.c_str());
            echec = true;
        }
        precedent = attendu;
        std::string texte;
        lanceur::lireFichier(verifie + "commandes.txt", texte);
        if (!commandesEntieres(texte, commandes, lignesCommandees)) {
            std::fprintf(stderr,
                         "ÉCHEC tour %d : commandes perdues ou coupées (%ld attendues, "
                         "%ld lignes de panier) :\n%s",
                         tour, commandes, lignesCommandees, texte.c_str());
            echec = true;
        }
    }
    fini = true;
    guetteur.join();
    if (!incident.empty()) {
        std::fprintf(stderr, "ÉCHEC : %s\n", incident.c_str());
        echec = true;
    }
    if (!base.empty()) {
        lancerSh("psql -q -X -d postgres -c 'DROP DATABASE " + nomBase + "'");
        lanceur::supprimerArbre(dossiers[1]);
    }
    if (echec) {
        std::fprintf(stderr, "graine %lu ; dossier gardé pour examen : %s\n", graine,
                     dossier.c_str());
        return 1;
    }
    if (banc) {
        std::printf("%d sessions qui quittent : ensemble %.1f ms, l'une après l'autre %.1f ms "
                    "(médianes sur %d tours, du signal de sortie à la fin de la dernière)\n",
                    sessions, mediane(ensemble), mediane(uneApresLautre), tours);
    }
    if (base.empty()) {
        std::printf("%d tours de %d caisses, %ld lectures du fichier pendant les sauvegardes : "
                    "aucun crédit ni aucune commande perdus, aucun fichier incomplet\n",
                    tours, sessions, lectures.load());
    } else {
        std::printf("%d tours de %d caisses sur deux dossiers et une base : aucun crédit ni "
                    "aucune commande perdus\n",
                    tours, sessions);
    }
    lanceur::supprimerArbre(dossier);
    return 0;
}
