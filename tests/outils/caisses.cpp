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
// Avec --tuer, une caisse sur trois environ est tuée (SIGKILL) quelques
// millisecondes après le lâcher, au milieu de sa sauvegarde ou non ; après
// chaque tour, un lancement ordinaire termine ce qu'elles ont laissé. Chaque
// cagnotte doit alors valoir son départ plus les crédits des commandes
// enregistrées de son client, ni plus ni moins : la commande et la cagnotte,
// les deux ou aucune, rien d'appliqué deux fois.
//
// Avec --couper (sur la base), la moitié des sessions déduisent 0.50 en
// partant, et pendant les sorties une connexion à part termine au hasard,
// quelques fois par seconde, des backends de la base (pg_terminate_backend) :
// une sortie peut alors attendre le serveur, ou garder ses changements sur la
// caisse (statut 3), que le lancement qui suit chaque tour envoie. Aucune
// commande ne doit manquer ni être là deux fois, et chaque cagnotte doit valoir
// son départ plus les crédits moins les déductions des commandes de la base.
//
// Graine, nombre de tours et de sessions fixes ; temps borné.
//   caisses PROGRAMME [--graine G] [--tours N] [--sessions N] [--banc [--un-client]]
//           [--base MAGASIN_BASE] [--tuer] [--couper]
// Avec --banc (pour bench/caisses.sh, pas un test), chaque tour est joué deux
// fois et chronométré : toutes les sorties lâchées ensemble, et les mêmes
// l'une après l'autre (chacune lâchée quand la précédente a fini). Le magasin
// a alors un client par caisse, et chaque caisse le sien (avec --un-client,
// toutes le client 1) ; pas de guetteur, qui prendrait un cœur à la mesure.
// Une ligne de tableau : pour chaque façon, le temps du lâcher à la dernière
// fin et, par caisse, la médiane et le pire du lâcher à sa fin ; le rapport
// « ensemble / l'une après l'autre » ; les crédits reçus et attendus.
#include "lanceur.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <libpq-fe.h>
#include <mutex>
#include <numeric>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Les clients du magasin de l'épreuve (au banc : un par caisse).
constexpr int CLIENTS_EPREUVE = 4;
constexpr int DELAI = 60;
// Au banc, une caisse qui attend plus de 2 s le dit : c'est attendu.
constexpr const char* ANNONCE_ATTENTE = "Attente : une autre caisse enregistre dans donnee/…\n";

using Horloge = std::chrono::steady_clock;

// Vrai si « contenu » est exactement nbClients lignes "%d %.2f %d\n" ; les
// cagnottes lues vont dans « cagnottes » (en centimes).
bool fichierEntier(const std::string& contenu, std::vector<long>& cagnottes, int nbClients) {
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
    return cagnottes.size() == static_cast<std::size_t>(nbClients);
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

// Une ligne entière par commande, chacune avec ses lignes de panier « 10:1 »,
// son total et une déduction de 0.00 ou de 0.50.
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
        int n0 = std::snprintf(total, sizeof total, "\t%ld.00\t", ici * 10);
        std::size_t p = ligne.find(total);
        std::size_t apres = p == std::string::npos ? p : p + static_cast<std::size_t>(n0);
        if (ici == 0 || p == std::string::npos ||
            (ligne.compare(apres, 5, "0.00\t") != 0 && ligne.compare(apres, 5, "0.50\t") != 0)) {
            return false;
        }
        ++n;
        lignes += ici;
    }
    return debut == texte.size() && n == commandes && lignes == lignesDePanier;
}

// Ce que disent les commandes enregistrées : par client, leurs crédits
// (1.00 par ligne de panier « 10:1 ») moins leurs déductions ; leur nombre et
// leurs lignes de panier. Le client est le champ qui suit la date, puis
// viennent le total et la déduction.
struct Enregistrees {
    std::vector<long> soldes;
    long commandes = 0;
    long lignes = 0;
};

Enregistrees enregistrees(const std::string& texte, int nbClients) {
    Enregistrees e;
    e.soldes.assign(static_cast<std::size_t>(nbClients), 0);
    std::size_t debut = 0;
    for (std::size_t fin; (fin = texte.find('\n', debut)) != std::string::npos; debut = fin + 1) {
        std::string ligne = texte.substr(debut, fin - debut);
        std::size_t date = ligne.find('T');
        std::size_t apres = date == std::string::npos ? date : ligne.find('\t', date);
        int client = 0;
        long euros = 0, centimes = 0, deduitEuros = 0, deduitCentimes = 0;
        if (apres != std::string::npos) {
            std::sscanf(ligne.c_str() + apres + 1, "%d\t%ld.%ld\t%ld.%ld", &client, &euros,
                        &centimes, &deduitEuros, &deduitCentimes);
        }
        long ici = 0;
        for (std::size_t p = 0; (p = ligne.find("\t10:1", p)) != std::string::npos; p += 5) {
            ++ici;
        }
        if (client >= 1 && client <= nbClients) {
            e.soldes[static_cast<std::size_t>(client - 1)] +=
                100 * ici - (100 * deduitEuros + deduitCentimes);
        }
        ++e.commandes;
        e.lignes += ici;
    }
    return e;
}

// Ce qu'imprime une commande du shell (psql), ou rien si elle échoue.
std::string sortieSh(const std::string& commande) {
    FILE* f = ::popen(commande.c_str(), "r");
    if (f == nullptr) {
        return "";
    }
    std::string lu;
    char tampon[512];
    for (std::size_t n; (n = std::fread(tampon, 1, sizeof tampon, f)) > 0;) {
        lu.append(tampon, n);
    }
    return ::pclose(f) == 0 ? lu : "";
}

// Le coupeur : pendant qu'il est actif, sa connexion à part termine au
// hasard la moitié des autres backends de la base, toutes les 0 à 300 ms, et
// une fois dans les 20 ms qui suivent le lâcher (les sorties sont courtes).
// « enCours » est tenu pendant chaque coupure : qui le prend après avoir
// arrêté le coupeur sait qu'aucune n'est plus en route.
struct Coupeur {
    PGconn* connexion = nullptr;
    std::mt19937_64 hasard; // celui du coupeur
    std::mt19937_64 pauses; // celui des tours, avant le lâcher
    std::atomic<bool> actif{false};
    std::atomic<bool> lache{false};
    std::atomic<bool> fini{false};
    std::mutex enCours;
    std::atomic<long> coupures{0}; // backends terminés
    std::atomic<long> essais{0};   // requêtes de coupure
};

void couper(Coupeur& k) {
    const char* sql =
        "SELECT count(*) FILTER (WHERE pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
        "datname = current_database() AND pid <> pg_backend_pid() AND backend_type = 'client "
        "backend' AND random() < 0.5";
    auto dans = [&k](int maximum) {
        return Horloge::now() +
               std::chrono::milliseconds(std::uniform_int_distribution<int>(0, maximum)(k.hasard));
    };
    bool armee = false;
    Horloge::time_point prochaine;
    while (!k.fini) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!k.actif) {
            armee = false;
            continue;
        }
        if (!armee) {
            armee = true;
            prochaine = dans(300);
        }
        if (k.lache.exchange(false)) {
            prochaine = dans(20);
        }
        if (Horloge::now() < prochaine) {
            continue;
        }
        std::lock_guard<std::mutex> garde(k.enCours);
        if (k.actif) {
            PGresult* r = PQexec(k.connexion, sql);
            if (PQresultStatus(r) == PGRES_TUPLES_OK) {
                k.coupures += std::atol(PQgetvalue(r, 0, 0));
            } else {
                std::fprintf(stderr, "coupeur : %s", PQerrorMessage(k.connexion));
            }
            PQclear(r);
            ++k.essais;
        }
        prochaine = dans(300);
    }
}

// Le coupeur arrêté, et sa dernière coupure finie.
void arreterCoupeur(Coupeur& k) {
    k.actif = false;
    std::lock_guard<std::mutex> garde(k.enCours);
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

double millisecondes(Horloge::time_point debut, Horloge::time_point fin) {
    return std::chrono::duration<double, std::milli>(fin - debut).count();
}

// Lâche une caisse : sa sortie (« 9 », puis la déduction), puis la fin de son
// entrée.
void lacher(lanceur::Session& c, const std::string& depart) {
    lanceur::envoyer(c, depart);
    ::close(c.entree);
    c.entree = -1;
}

// Lit ensemble les sorties des caisses [premiere, derniere) jusqu'à ce que
// chacune ait fermé les deux : « fins » reçoit l'heure où chacune a fini, et
// non celle où on serait venu la lire après les autres. Au-delà du délai, les
// restantes sont tuées.
void attendreFins(std::vector<lanceur::Session>& caisses, std::size_t premiere,
                  std::size_t derniere, std::vector<Horloge::time_point>& fins) {
    auto limite = Horloge::now() + std::chrono::seconds(DELAI);
    for (;;) {
        std::vector<pollfd> p;
        std::vector<std::size_t> de; // la caisse de chaque descripteur
        for (std::size_t i = premiere; i < derniere; ++i) {
            for (int fd : {caisses[i].sortie, caisses[i].erreurFd}) {
                if (fd >= 0) {
                    p.push_back({fd, POLLIN, 0});
                    de.push_back(i);
                }
            }
        }
        if (p.empty()) {
            return;
        }
        auto reste =
            std::chrono::duration_cast<std::chrono::milliseconds>(limite - Horloge::now()).count();
        if (reste <= 0) {
            for (std::size_t k = 0; k < p.size(); ++k) {
                ::kill(caisses[de[k]].pid, SIGKILL);
                fins[de[k]] = Horloge::now();
            }
            return; // terminer lira la fin et dira l'échec
        }
        if (::poll(p.data(), p.size(), static_cast<int>(reste)) < 0 && errno != EINTR) {
            std::perror("poll");
            std::exit(2);
        }
        auto maintenant = Horloge::now();
        for (std::size_t k = 0; k < p.size(); ++k) {
            if (p[k].revents == 0) {
                continue;
            }
            lanceur::Session& c = caisses[de[k]];
            bool estSortie = p[k].fd == c.sortie;
            char tampon[65536];
            ssize_t lu = ::read(p[k].fd, tampon, sizeof tampon);
            if (lu > 0) {
                (estSortie ? c.lu : c.erreur).append(tampon, static_cast<std::size_t>(lu));
                continue;
            }
            if (lu < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            ::close(p[k].fd);
            (estSortie ? c.sortie : c.erreurFd) = -1;
            if (c.sortie < 0 && c.erreurFd < 0) {
                fins[de[k]] = maintenant;
            }
        }
    }
}

// Les temps mesurés d'une façon de quitter, en ms : un total par tour (du
// premier lâcher à la dernière fin), et pour chaque caisse de chaque tour,
// de son lâcher à sa fin.
struct Temps {
    std::vector<double> totaux;
    std::vector<double> parCaisse;
};

// Ce qu'une sortie coupée du serveur peut dire : qu'elle l'a attendu, puis
// (statut 3) qu'elle a gardé ses changements sur la caisse.
constexpr const char* ATTENTE_SERVEUR =
    "Attente : le serveur ne répond pas, nouvel essai pendant 30 s au plus…\n";
constexpr const char* GARDES_SUR_LA_CAISSE =
    "Attention : le serveur ne répond pas : les changements de cette session sont gardés sur "
    "cette caisse et seront envoyés dès qu'il répondra.\n";

// Ouvre une session par entrée, attend qu'elles soient toutes au menu, puis
// les fait quitter (« departs », une par session) : toutes d'un coup
// (« ensemble »), ou chacune après la fin de la précédente. Au banc, une
// caisse qui a attendu plus de 2 s peut le dire sur l'erreur : « annonces »
// les compte. Avec un coupeur, il coupe pendant les sorties ; « gardees »
// compte celles qui ont gardé leurs changements sur la caisse.
bool jouerTour(const std::string& programme, const std::vector<std::string>& dossiers,
               const std::vector<std::string>& entrees, const std::vector<std::string>& departs,
               bool ensemble, int tour, bool banc, Temps& temps, long& annonces,
               std::mt19937_64* tueur = nullptr, Coupeur* coupeur = nullptr,
               long* gardees = nullptr) {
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
    const std::size_t n = caisses.size();
    std::vector<Horloge::time_point> lachers(n), fins(n);
    if (ensemble) {
        if (coupeur != nullptr) {
            // Au menu, la connexion de chaque session attend : coupée elle
            // aussi, parfois, avant le lâcher.
            coupeur->actif = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(
                std::uniform_int_distribution<int>(0, 200)(coupeur->pauses)));
            coupeur->lache = true;
        }
        std::fill(lachers.begin(), lachers.end(), Horloge::now());
        for (std::size_t i = 0; i < n; ++i) {
            lacher(caisses[i], departs[i]);
        }
        std::vector<bool> tues(n, false);
        if (tueur != nullptr) {
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(*tueur)));
            for (std::size_t i = 0; i < n; ++i) {
                tues[i] = std::uniform_int_distribution<int>(0, 2)(*tueur) == 0;
                if (tues[i]) {
                    ::kill(caisses[i].pid, SIGKILL);
                }
            }
        }
        attendreFins(caisses, 0, n, fins);
        if (coupeur != nullptr) {
            arreterCoupeur(*coupeur);
        }
        if (tueur != nullptr) {
            // Une caisse tuée n'a rien à dire ; les autres, rien non plus.
            for (std::size_t i = 0; i < n; ++i) {
                if (tues[i]) {
                    lanceur::terminer(caisses[i], DELAI);
                    caisses[i].erreur.clear();
                    caisses[i].pid = -1;
                }
            }
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            lachers[i] = Horloge::now();
            lacher(caisses[i], departs[i]);
            attendreFins(caisses, i, i + 1, fins);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        lanceur::Session& c = caisses[i];
        if (c.pid < 0) {
            continue; // tuée
        }
        int statut = lanceur::terminer(c, DELAI);
        // Une caisse qui termine d'abord la sauvegarde d'une caisse tuée le dit,
        // et sur la base le numéro qu'a reçu sa commande.
        while (tueur != nullptr && (c.erreur.rfind("Sauvegarde gardée du ", 0) == 0 ||
                                    c.erreur.rfind("Sa commande gardée sur la caisse ", 0) == 0)) {
            annonces += c.erreur.rfind("Sauvegarde gardée du ", 0) == 0 ? 1 : 0;
            c.erreur.erase(0, c.erreur.find('\n') + 1);
        }
        if (coupeur != nullptr) {
            for (std::size_t p; (p = c.erreur.find(ATTENTE_SERVEUR)) != std::string::npos;) {
                c.erreur.erase(p, std::strlen(ATTENTE_SERVEUR));
            }
            if (statut == 3 && c.erreur == GARDES_SUR_LA_CAISSE) {
                statut = 0;
                c.erreur.clear();
                ++*gardees;
            }
        }
        bool annonce = banc && c.erreur == ANNONCE_ATTENTE;
        if (statut != 0 || (!c.erreur.empty() && !annonce)) {
            std::fprintf(stderr, "ÉCHEC tour %d : statut %d, erreur :\n%s", tour, statut,
                         c.erreur.c_str());
            reussi = false;
        }
        annonces += annonce ? 1 : 0;
        temps.parCaisse.push_back(millisecondes(lachers[i], fins[i]));
    }
    if (n > 0) {
        temps.totaux.push_back(
            millisecondes(lachers[0], *std::max_element(fins.begin(), fins.end())));
    }
    return reussi;
}

long somme(const std::vector<long>& v) {
    return std::accumulate(v.begin(), v.end(), 0L);
}

std::string euros(long centimes) {
    char s[32];
    std::snprintf(s, sizeof s, "%ld.%02ld", centimes / 100, centimes % 100);
    return s;
}

// La ligne du banc : ensemble, puis l'une après l'autre, le rapport des
// totaux (médianes des tours) et les crédits reçus sur les attendus.
void imprimerBanc(int sessions, bool unClient, const Temps& ensemble, const Temps& suite,
                  long recus, long attendus, long annonces) {
    auto pire = [](const std::vector<double>& v) {
        return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    };
    double rapport =
        mediane(suite.totaux) > 0 ? mediane(ensemble.totaux) / mediane(suite.totaux) : 0.0;
    std::printf("%7d  %s %9.1f %8.1f %8.1f %11.1f %8.1f %8.1f %9.2f   %s / %s", sessions,
                unClient ? "un        " : "différents", mediane(ensemble.totaux),
                mediane(ensemble.parCaisse), pire(ensemble.parCaisse), mediane(suite.totaux),
                mediane(suite.parCaisse), pire(suite.parCaisse), rapport, euros(recus).c_str(),
                euros(attendus).c_str());
    if (annonces > 0) {
        std::printf(" (%ld attentes de plus de 2 s dites)", annonces);
    }
    std::printf("\n");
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
    bool banc = false, unClient = false, tuer = false, coupe = false;
    std::string base;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--banc") == 0) {
            banc = true;
            continue;
        }
        if (std::strcmp(argv[i], "--un-client") == 0) {
            unClient = true;
            continue;
        }
        if (std::strcmp(argv[i], "--tuer") == 0) {
            tuer = true;
            continue;
        }
        if (std::strcmp(argv[i], "--couper") == 0) {
            coupe = true;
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
    if (coupe && (base.empty() || banc)) {
        std::fprintf(stderr, "%s : --couper se joue sur la base (--base), hors du banc\n", argv[0]);
        return 2;
    }
    std::mt19937_64 hasard(graine);
    std::string dossier = lanceur::dossierTemporaire("magasin-caisses");
    const int nbClients = banc ? sessions : CLIENTS_EPREUVE;
    std::vector<long> attendu(static_cast<std::size_t>(nbClients), 100); // 1.00 chacun au départ
    const long auDepart = somme(attendu);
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
    const bool guetter = base.empty() && !banc;
    std::thread guetteur([&] {
        std::vector<long> lues;
        while (!fini && guetter) {
            std::string contenu;
            if (lanceur::lireFichier(dossier + "/donnee/client.txt", contenu) &&
                !fichierEntier(contenu, lues, nbClients) && incident.empty()) {
                incident =
                    "fichier incomplet ou mal formé lu pendant les sauvegardes :\n" + contenu;
            }
            ++lectures;
        }
    });

    // Le coupeur, sur la base de l'épreuve, actif pendant les sorties seulement.
    Coupeur coupeur;
    coupeur.hasard.seed(graine + 1);
    coupeur.pauses.seed(graine + 2);
    if (coupe) {
        coupeur.connexion = PQconnectdb(("dbname=" + nomBase).c_str());
        if (PQstatus(coupeur.connexion) != CONNECTION_OK) {
            std::fprintf(stderr, "ÉCHEC : connexion du coupeur : %s",
                         PQerrorMessage(coupeur.connexion));
            return 1;
        }
        // Un backend parti entre la liste et sa coupure : un avertissement à taire.
        PQsetNoticeProcessor(
            coupeur.connexion, [](void*, const char*) {}, nullptr);
    }
    std::thread coupant([&] {
        if (coupe) {
            couper(coupeur);
        }
    });

    bool echec = false;
    Temps ensemble, uneApresLautre;
    long annonces = 0, recus = 0, reprises = 0, gardees = 0;
    for (int tour = 1; tour <= tours && !echec; ++tour) {
        std::vector<std::string> entrees, departs;
        for (int k = 0; k < sessions; ++k) {
            int client = !banc      ? std::uniform_int_distribution<int>(1, nbClients)(hasard)
                         : unClient ? 1
                                    : k + 1;
            int lignes = std::uniform_int_distribution<int>(1, 3)(hasard);
            attendu[static_cast<std::size_t>(client - 1)] += 100L * lignes;
            std::string entree = "2\n" + std::to_string(client) + "\n0\n50\n50\n";
            for (int l = 0; l < lignes; ++l) {
                entree += "2\n10\n1\n";
            }
            entrees.push_back(entree);
            bool deduit = coupe && std::uniform_int_distribution<int>(0, 1)(hasard) == 1;
            departs.push_back(deduit ? "9\n1\n0.50\n" : "9\n0\n");
            commandes += banc ? 2 : 1;
            lignesCommandees += (banc ? 2 : 1) * lignes;
        }
        // Au banc, les deux façons alternent la première place d'un tour à
        // l'autre : aucune ne gagne à passer la seconde.
        bool dAbord = !banc || tour % 2 == 1;
        echec = !jouerTour(programme, dossiers, entrees, departs, dAbord, tour, banc,
                           dAbord ? ensemble : uneApresLautre, tuer ? reprises : annonces,
                           tuer ? &hasard : nullptr, coupe ? &coupeur : nullptr, &gardees);
        if (tuer || coupe) {
            // Le lancement suivant termine ce que les caisses tuées ont laissé,
            // et envoie ce que les caisses coupées ont gardé.
            for (const std::string& d : dossiers) {
                lanceur::Execution e = lanceur::executer(programme, d, "", DELAI);
                for (std::size_t p = 0;
                     (p = e.erreur.find("Sauvegarde gardée du ", p)) != std::string::npos; ++p) {
                    ++reprises;
                }
                if (e.code < 0) {
                    std::fprintf(stderr, "ÉCHEC tour %d : lancement suivant : %s\n", tour,
                                 lanceur::decrire(e).c_str());
                    echec = true;
                }
            }
            for (const std::string& d : dossiers) {
                // Un enregistrement à moitié écrit n'a rien touché ; sans le
                // verrou de donnee/ (la base), il n'est enlevé qu'une fois vieux.
                for (const auto& f : std::filesystem::directory_iterator(d + "/donnee")) {
                    std::string nom = f.path().filename().string();
                    bool partiel =
                        nom.size() > 8 && nom.compare(nom.size() - 8, 8, ".partiel") == 0;
                    if (nom.rfind(".attente-", 0) == 0 && !(partiel && !base.empty())) {
                        std::fprintf(stderr, "ÉCHEC tour %d : %s reste après le lancement\n", tour,
                                     f.path().c_str());
                        echec = true;
                    }
                }
            }
        }
        if (banc && !echec) {
            // Les mêmes crédits une seconde fois, de l'autre façon.
            for (std::size_t i = 0; i < attendu.size(); ++i) {
                attendu[i] += attendu[i] - precedent[i];
            }
            echec = !jouerTour(programme, dossiers, entrees, departs, !dAbord, tour, banc,
                               dAbord ? uneApresLautre : ensemble, annonces);
        }
        if (!base.empty() &&
            !lancerSh("cd '" + dossier + "' && '" + base + "' exporter export >/dev/null")) {
            echec = true;
        }
        std::string contenu;
        std::vector<long> lues;
        lanceur::lireFichier(verifie + "client.txt", contenu);
        bool entier = fichierEntier(contenu, lues, nbClients);
        recus = somme(lues) - auDepart;
        std::string texte;
        lanceur::lireFichier(verifie + "commandes.txt", texte);
        if (tuer || coupe) {
            // Ce qui compte : les commandes vraiment enregistrées, leurs crédits
            // et leurs déductions. Sans caisse tuée, il les faut toutes.
            Enregistrees e = enregistrees(texte, nbClients);
            for (std::size_t i = 0; i < attendu.size(); ++i) {
                attendu[i] = 100 + e.soldes[i];
            }
            if (tuer) {
                commandes = e.commandes;
                lignesCommandees = e.lignes;
            }
        }
        // Une commande par sauvegarde, jamais deux.
        if (!base.empty() &&
            sortieSh("psql -q -X -A -t -d " + nomBase +
                     " -c 'SELECT count(*) = count(DISTINCT sauvegarde) FROM commandes'") !=
                "t\n") {
            std::fprintf(stderr, "ÉCHEC tour %d : une sauvegarde a plusieurs commandes\n", tour);
            echec = true;
        }
        if (!entier || lues != attendu) {
            std::fprintf(stderr, "ÉCHEC tour %d : crédits perdus ; attendu :\n%sobtenu :\n%s", tour,
                         fichierClients(attendu).c_str(), contenu.c_str());
            echec = true;
        }
        precedent = attendu;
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
    coupeur.fini = true;
    coupant.join();
    PQfinish(coupeur.connexion);
    if (coupe && coupeur.coupures == 0) {
        std::fprintf(stderr, "ÉCHEC : aucune connexion coupée en %ld essais\n",
                     coupeur.essais.load());
        echec = true;
    }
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
        imprimerBanc(sessions, unClient, ensemble, uneApresLautre, recus, somme(attendu) - auDepart,
                     annonces);
    } else if (coupe) {
        std::printf("%d tours de %d caisses, %ld connexions au serveur coupées en route, %ld "
                    "sorties gardées sur la caisse puis envoyées (%ld sauvegardes reprises) : "
                    "chacune des %ld commandes une fois, chaque cagnotte vaut son départ, plus "
                    "les crédits, moins les déductions de ses commandes\n",
                    tours, sessions, coupeur.coupures.load(), gardees, reprises, commandes);
    } else if (tuer) {
        std::printf("%d tours de %d caisses, une sur trois tuée en route, %ld sauvegardes "
                    "laissées puis terminées : chaque cagnotte vaut son départ et les crédits de "
                    "ses %ld commandes enregistrées\n",
                    tours, sessions, reprises, commandes);
    } else if (base.empty()) {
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
