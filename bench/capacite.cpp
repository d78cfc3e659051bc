// Banc (pas un test) des coûts qui suivent le nombre de lignes, pour chacune
// des deux demeures des données : les fichiers de donnee/ et un serveur
// PostgreSQL. Tout passe par l'API publique de la sauvegarde
// (store/sauvegarde.h), comme une session :
//  - le chargement des deux tables (chargerDonnees) ;
//  - la sauvegarde du responsable avec 1 % des lignes changées par la session ;
//  - la fusion : la même sauvegarde, 1 % d'autres lignes ayant été changées
//    ailleurs depuis le chargement (le fichier récrit par une autre session,
//    ou un UPDATE d'une autre connexion au serveur) ;
//  - la sauvegarde d'un client qui n'a rien changé (enregistrerClient) ;
//  - avec les fichiers, une session client de 20 opérations jouée par le
//    vrai programme.
// Chaque mesure est donnée en temps par ligne (articles et clients comptés
// ensemble), sans le temps de connexion au serveur : celui-ci est mesuré juste
// avant chaque sauvegarde, par la même fonction qu'elle (connecter), et
// retranché. Un coût qui ne serait pas linéaire s'y voit comme un nombre qui
// monte. Objectifs : à 100 000 lignes, au plus 1,5 fois le temps par ligne à
// 1 000 pour le chargement, la sauvegarde et la fusion ; sur le serveur, un
// client inchangé sauvé en moins de 0,1 s à 100 000 clients.
//
// Usage : banc_capacite fichiers PROGRAMME_MAGASIN DOSSIER
//         banc_capacite base PROGRAMME_MAGASIN_BASE DOSSIER
// DOSSIER : où écrire (créé s'il manque). Pour « base », l'environnement
// (PGHOST, PGPORT…) désigne un serveur jetable : le banc y crée ses bases.
#include "store/fichiers/fichiers.h"
#include "store/sauvegarde.h"
#include "store/serveur/base.h"
#include "store/tables/reserve.h"

#include <libpq-fe.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool creerDossier(const std::string& chemin) {
    return ::mkdir(chemin.c_str(), 0755) == 0 || errno == EEXIST;
}

// Les lignes s'écrivent au format de l'écrivain des fichiers, ou en colonnes
// séparées par des tabulations pour COPY : les mêmes valeurs dans les deux
// demeures.
enum class Format { Fichier, Copie };

// n lignes ; « changee » : toutes les 100 lignes à partir de celle-ci, une
// valeur différente (-1 : aucune).
std::string articles(std::int32_t n, std::int32_t changee, Format format = Format::Fichier) {
    const char* modele =
        format == Format::Fichier ? "\t %d\t  %.2f\t %.2f\t %.2f\n" : "%d\t%.2f\t%.2f\t%.2f\n";
    std::string texte;
    char ligne[96];
    for (std::int32_t i = 0; i < n; ++i) {
        bool autre = changee >= 0 && i % 100 == changee;
        std::snprintf(ligne, sizeof ligne, modele, i + 1, autre ? 9.75 : 1.5, 2.0, 4.25 + i % 7);
        texte += ligne;
    }
    return texte;
}

std::string clients(std::int32_t n, std::int32_t changee, Format format = Format::Fichier) {
    const char* modele = format == Format::Fichier ? "%d %.2f %d\n" : "%d\t%.2f\t%d\n";
    std::string texte;
    char ligne[64];
    for (std::int32_t i = 0; i < n; ++i) {
        bool autre = changee >= 0 && i % 100 == changee;
        std::snprintf(ligne, sizeof ligne, modele, i + 1, autre ? 50.0 : 10.0 + i % 13, 0);
        texte += ligne;
    }
    return texte;
}

// Tout ce qui suit la capacité, réservé d'un bloc hors de la pile (les
// remarques d'un résultat tiennent une ligne par ligne de table).
struct Tables {
    TableArticles articles;
    TableClients clients;
    TravailSauvegarde<TableArticles> travailArticles;
    TravailSauvegarde<TableClients> travailClients;
    ResultatsResponsable responsable;
    ResultatsClient client;
    Panier panier;     // vide : le client inchangé n'a rien commandé
    Commande commande; // et sa commande, vide aussi
};

// Les fichiers du moment, tels que personne ne les a changés.
void preparerFichiers(std::int32_t n) {
    ecrireFichier("donnee/articles.txt", articles(n, -1));
    ecrireFichier("donnee/client.txt", clients(n, -1));
}

// Lance « argv » dans le dossier courant, l'entrée lue de « entree »
// (nullptr : rien), la sortie jetée, l'erreur aussi si « taire ». Vrai s'il
// finit par 0 ; « pointe » : sa mémoire de pointe (Kio).
bool executer(const char* const argv[], const char* entree, bool taire, long& pointe) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open(entree != nullptr ? entree : "/dev/null", O_RDONLY);
        int out = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        if (taire) {
            ::dup2(out, 2);
        }
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int statut = 0;
    struct rusage usage = {};
    if (pid < 0 || ::wait4(pid, &statut, 0, &usage) != pid) {
        return false;
    }
    pointe = usage.ru_maxrss;
    return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

// --- Les deux demeures ---------------------------------------------------

// Ce qui distingue les demeures pour le banc : sur le serveur, la base de
// cette taille, que l'« autre connexion » change.
struct Demeure {
    bool enBase;
    char base[64]; // « dbname=… »
};

// Une commande SQL sur une connexion à part ; faux après le message.
bool executerSql(PGconn* c, const char* sql) {
    PGresult* r = PQexec(c, sql);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) {
        std::fprintf(stderr, "banc_capacite : %s : %s", sql, PQerrorMessage(c));
    }
    PQclear(r);
    return ok;
}

PGconn* connexionAPart(const char* chaine) {
    PGconn* c = PQconnectdb(chaine);
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "banc_capacite : connexion (%s) : %s", chaine, PQerrorMessage(c));
        PQfinish(c);
        return nullptr;
    }
    // Les avis (« n'existe pas, ignoré »…) ne sont pas des mesures.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    return c;
}

// Les lignes d'un texte au format de COPY, en un seul envoi.
bool copier(PGconn* c, const char* sql, const std::string& lignes) {
    PGresult* r = PQexec(c, sql);
    bool ok = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    ok = ok && PQputCopyData(c, lignes.data(), static_cast<int>(lignes.size())) == 1 &&
         PQputCopyEnd(c, nullptr) == 1;
    while ((r = PQgetResult(c)) != nullptr) {
        ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    if (!ok) {
        std::fprintf(stderr, "banc_capacite : %s : %s", sql, PQerrorMessage(c));
    }
    return ok;
}

// Une base neuve de n articles et n clients pour le dossier courant :
// donnee/base.conf la nomme, magasin-base creer y met le schéma, COPY les
// lignes (d'un seul envoi : 100 000 lignes en une fraction de seconde).
bool preparerBase(const char* magasinBase, std::int32_t n, Demeure& d) {
    char nom[48], sql[128];
    std::snprintf(nom, sizeof nom, "banc_capacite_%d", n);
    std::snprintf(d.base, sizeof d.base, "dbname=%s", nom);
    PGconn* admin = connexionAPart("dbname=postgres");
    if (admin == nullptr) {
        return false;
    }
    std::snprintf(sql, sizeof sql, "DROP DATABASE IF EXISTS %s", nom);
    bool ok = executerSql(admin, sql);
    std::snprintf(sql, sizeof sql, "CREATE DATABASE %s", nom);
    ok = ok && executerSql(admin, sql);
    PQfinish(admin);
    long pointe = 0;
    const char* creer[] = {magasinBase, "creer", nullptr};
    if (!ok || !ecrireFichier("donnee/base.conf", std::string(d.base) + "\n") ||
        !executer(creer, nullptr, false, pointe)) {
        return false;
    }
    PGconn* c = connexionAPart(d.base);
    if (c == nullptr) {
        return false;
    }
    // Analysées comme l'autovacuum le ferait : des plans de requêtes stables.
    ok =
        copier(c, "COPY articles (ref, poids, volume, prix) FROM STDIN",
               articles(n, -1, Format::Copie)) &&
        copier(c, "COPY clients (num, cagnotte, etat) FROM STDIN", clients(n, -1, Format::Copie)) &&
        executerSql(c, "VACUUM ANALYZE articles") && executerSql(c, "VACUUM ANALYZE clients");
    PQfinish(c);
    return ok;
}

// Ouvre les données comme une session : base.conf lu, et sur le serveur la
// connexion du démarrage (hors mesure).
bool ouvrir(const Demeure& d, SourceDonnees& source) {
    Ouverture o = ouvrirDonnees(source);
    return o == (d.enBase ? Ouverture::Base : Ouverture::Fichiers);
}

// Les données du moment remises comme au départ : sur le serveur, rien à
// faire, chaque tour y change d'autres valeurs des mêmes lignes.
void repartir(const Demeure& d, std::int32_t n) {
    if (!d.enBase) {
        preparerFichiers(n);
    }
}

// Une autre session change 1 % d'autres lignes (51, 151…) après notre
// chargement : le fichier récrit, ou les lignes de clé 52, 152… sur le serveur.
bool changerAilleurs(const Demeure& d, std::int32_t n) {
    if (!d.enBase) {
        return ecrireFichier("donnee/articles.txt", articles(n, 51)) &&
               ecrireFichier("donnee/client.txt", clients(n, 51));
    }
    PGconn* c = connexionAPart(d.base);
    if (c == nullptr) {
        return false;
    }
    bool ok = executerSql(c, "UPDATE articles SET prix = prix + 1 WHERE ref % 100 = 52") &&
              executerSql(c, "UPDATE clients SET cagnotte = cagnotte + 1 WHERE num % 100 = 52");
    PQfinish(c);
    return ok;
}

// Le temps d'une connexion comme la sauvegarde en ouvre une (et la ferme) :
// ce qu'on retranche de sa mesure. 0 pour les fichiers, -1 en cas d'échec.
double tempsConnexion(const Demeure& d, SourceDonnees& source) {
    if (!d.enBase) {
        return 0;
    }
    char serveur[512], raison[512];
    auto debut = Horloge::now();
    pg_conn* c = connecter(source, serveur, raison);
    PQfinish(c);
    return c == nullptr ? -1 : secondesDepuis(debut);
}

bool charger(SourceDonnees& source, Tables& t, std::int32_t n) {
    std::int32_t nbArticles = 0, nbClients = 0;
    return chargerDonnees(source, t.articles, nbArticles, t.clients, nbClients) &&
           nbArticles == n && nbClients == n;
}

// 1 % des lignes changées par la session (les lignes 0, 100, 200…).
void changerIci(Tables& t, std::int32_t n) {
    for (std::int32_t i = 0; i < n; i += 100) {
        t.articles.prix[i] += 1.0f;
        t.clients.cagnotte[i] += 1.0f;
    }
}

// Les secondes d'une sauvegarde du responsable ; -1 si elle n'a pas tout
// écrit. Sur le serveur, elle se sert de la connexion que la session a
// ouverte au chargement : aucune connexion n'est comptée dedans.
double sauverResponsable(SourceDonnees& source, Tables& t, std::int32_t n) {
    auto debut = Horloge::now();
    enregistrerResponsable(source, t.articles, n, t.clients, n, t.responsable);
    double secondes = secondesDepuis(debut);
    bool ok = resultatComplet(t.responsable.articles) && resultatComplet(t.responsable.clients);
    if (!ok) {
        // Ce que la sauvegarde a dit, pour savoir pourquoi la mesure manque.
        annoncerResultat(t.responsable.articles);
        annoncerResultat(t.responsable.clients);
    }
    return ok ? secondes : -1;
}

// Les secondes de la sortie d'un client qui n'a rien changé ni commandé.
double sauverClientInchange(SourceDonnees& source, Tables& t, std::int32_t n) {
    SortieClient sortie = {};
    construireCommande(t.commande, t.clients.numClient[0], 0.0f, t.panier, 0, t.articles, n, 0);
    sortie.commande = &t.commande;
    auto debut = Horloge::now();
    enregistrerClient(source, t.clients, n, sortie, t.client);
    double secondes = secondesDepuis(debut);
    bool ok = resultatComplet(t.client.clients) && resultatComplet(t.client.commande);
    if (!ok) {
        annoncerResultat(t.client.clients);
        annoncerResultat(t.client.commande);
    }
    return ok ? secondes : -1;
}

// Les mesures d'une taille : en secondes par ligne (articles et clients
// comptés ensemble : 2n lignes par sauvegarde), sauf le client inchangé, en
// secondes par sauvegarde, et la connexion retranchée, en secondes.
struct Mesures {
    double chargement;
    double sauvegarde;
    double fusion;
    double clientInchange;
    double connexion;
};

bool mesurer(const Demeure& d, Tables& t, std::int32_t n, std::int32_t tours, Mesures& m) {
    m = {0, 0, 0, 0, 0};
    SourceDonnees source;
    for (std::int32_t k = 0; k < tours; ++k) {
        // Chargement, puis sauvegarde de 1 % changé ici.
        repartir(d, n);
        if (!ouvrir(d, source)) {
            return false;
        }
        auto debut = Horloge::now();
        if (!charger(source, t, n)) {
            return false;
        }
        m.chargement += secondesDepuis(debut);
        changerIci(t, n);
        double s = sauverResponsable(source, t, n);
        if (s < 0) {
            return false;
        }
        m.sauvegarde += s;
        // Fusion : 1 % changé ici, 1 % d'autres lignes changé ailleurs.
        repartir(d, n);
        if (!ouvrir(d, source) || !charger(source, t, n)) {
            return false;
        }
        changerIci(t, n);
        if (!changerAilleurs(d, n) || (s = sauverResponsable(source, t, n)) < 0) {
            return false;
        }
        m.fusion += s;
        // Un client qui part sans rien changer.
        repartir(d, n);
        if (!ouvrir(d, source) || !charger(source, t, n)) {
            return false;
        }
        if ((s = sauverClientInchange(source, t, n)) < 0) {
            return false;
        }
        m.clientInchange += s;
        m.connexion += tempsConnexion(d, source);
    }
    double lignes = 2.0 * n * tours;
    m.chargement /= lignes;
    m.sauvegarde /= lignes;
    m.fusion /= lignes;
    m.clientInchange /= tours;
    m.connexion /= tours;
    return true;
}

// Une session client de 20 opérations sur n articles et n clients : le
// dernier client, dix ajouts du dernier article, chacun suivi du récapitulatif,
// puis la sortie qui sauve les clients. Rend les secondes et la mémoire de
// pointe (Kio) du programme.
bool mesurerSession(const char* programme, std::int32_t n, double& secondes, long& pointe) {
    preparerFichiers(n);
    std::string entree = "2\n" + std::to_string(n) + "\n0\n1000000\n1000000\n";
    for (int i = 0; i < 10; ++i) {
        entree += "2\n" + std::to_string(n) + "\n1\n1\n";
    }
    entree += "9\n0\n";
    ecrireFichier("entree", entree);
    const char* argv[] = {programme, nullptr};
    auto debut = Horloge::now();
    bool ok = executer(argv, "entree", true, pointe);
    secondes = secondesDepuis(debut);
    return ok;
}

// « 0.123 (1.05x) » : µs par ligne, et le rapport à 1 000 lignes une fois mesuré.
struct Colonne {
    char texte[32];
};

Colonne colonne(double secondesParLigne, double aMille) {
    Colonne c;
    if (aMille > 0) {
        std::snprintf(c.texte, sizeof c.texte, "%9.3f (%6.2fx)", secondesParLigne * 1e6,
                      secondesParLigne / aMille);
    } else {
        std::snprintf(c.texte, sizeof c.texte, "%9.3f (   -   )", secondesParLigne * 1e6);
    }
    return c;
}

constexpr double RAPPORT_MAX = 1.5;
constexpr double CLIENT_INCHANGE_MAX = 0.1; // secondes, sur le serveur à 100 000 clients

const char* verdict(bool tenu) {
    return tenu ? "tenu" : "DÉPASSÉ";
}

void rapport(const char* nom, double a100000, double aMille) {
    double r = a100000 / aMille;
    std::printf("  %-12s %6.2fx  (objectif ≤ 1,5 : %s)\n", nom, r, verdict(r <= RAPPORT_MAX));
}

// Le tableau d'une demeure, puis ses rapports 100 000 / 1 000.
int banc(bool enBase, const char* programme, Tables& t) {
    std::printf("%s — temps par ligne (µs), articles et clients comptés ensemble%s ;\n"
                "entre parenthèses, le rapport au temps par ligne à 1 000 lignes. Capacité des "
                "tables : %d lignes.\n",
                enBase ? "Serveur PostgreSQL (jetable, boucle locale)" : "Fichiers de donnee/",
                enBase ? ", connexion exclue" : "", TAILLE_MAX);
    std::printf("%8s  %18s  %18s  %18s  %16s  %s\n", "lignes", "chargement", "sauvegarde 1 %",
                "fusion 1 % + 1 %", "client inchangé",
                enBase ? "connexion exclue" : "session (20 op)     pointe Kio");
    Mesures mille = {0, 0, 0, 0, 0}, cent_mille = mille;
    double sessionMille = 0;
    bool aCentMille = false;
    for (std::int32_t n : {100, 1000, 10000, 100000}) {
        // Sur le serveur, le coût fixe d'une sauvegarde écrase 100 lignes.
        if (enBase && n < 1000) {
            continue;
        }
        if (n > TAILLE_MAX) {
            std::printf("%8d  au-delà de la capacité de cette construction\n", n);
            continue;
        }
        Demeure d = {enBase, ""};
        std::string dossier = (enBase ? "base-" : "fichiers-") + std::to_string(n);
        if (!creerDossier(dossier) || ::chdir(dossier.c_str()) != 0 || !creerDossier("donnee") ||
            (enBase && !preparerBase(programme, n, d))) {
            std::fprintf(stderr,
                         "banc_capacite : les données de %d lignes n'ont pas pu être "
                         "préparées\n",
                         n);
            return 1;
        }
        // Assez de tours pour que chaque mesure porte sur ~2 millions de lignes
        // (fichiers) ou ~400 000 (serveur, où chaque tour se connecte).
        std::int32_t tours = enBase ? (n >= 100000 ? 2 : 200000 / n) : 1000000 / n;
        Mesures m;
        double secondes = 0;
        long pointe = 0;
        if (!mesurer(d, t, n, tours, m) ||
            (!enBase && !mesurerSession(programme, n, secondes, pointe))) {
            std::fprintf(stderr, "banc_capacite : échec de la mesure à %d lignes\n", n);
            return 1;
        }
        double session = secondes / n;
        if (n == 1000) {
            mille = m;
            sessionMille = session;
        }
        if (n == 100000) {
            cent_mille = m;
            aCentMille = true;
        }
        std::printf("%8d  %s  %s  %s  %14.4f s", n, colonne(m.chargement, mille.chargement).texte,
                    colonne(m.sauvegarde, mille.sauvegarde).texte,
                    colonne(m.fusion, mille.fusion).texte, m.clientInchange);
        if (enBase) {
            std::printf("  %11.2f ms\n", m.connexion * 1e3);
        } else {
            std::printf("  %s  %10ld\n", colonne(session, sessionMille).texte, pointe);
        }
        std::fflush(stdout);
        if (::chdir("..") != 0) {
            return 1;
        }
    }
    if (aCentMille && mille.chargement > 0) {
        std::printf("Rapports « par ligne à 100 000 / par ligne à 1 000 » :\n");
        rapport("chargement", cent_mille.chargement, mille.chargement);
        rapport("sauvegarde", cent_mille.sauvegarde, mille.sauvegarde);
        rapport("fusion", cent_mille.fusion, mille.fusion);
        if (enBase) {
            std::printf("Client inchangé sauvé sur le serveur à 100 000 clients : %.4f s "
                        "(objectif < 0,1 s : %s)\n",
                        cent_mille.clientInchange,
                        verdict(cent_mille.clientInchange < CLIENT_INCHANGE_MAX));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool enBase = argc == 4 && std::strcmp(argv[1], "base") == 0;
    if (argc != 4 || (!enBase && std::strcmp(argv[1], "fichiers") != 0)) {
        std::fprintf(stderr,
                     "usage : %s fichiers PROGRAMME_MAGASIN DOSSIER\n"
                     "        %s base PROGRAMME_MAGASIN_BASE DOSSIER\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (!creerDossier(argv[3]) || ::chdir(argv[3]) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    Tables* t = reserver<Tables>();
    if (t == nullptr) {
        signalerReserveImpossible();
        return 1;
    }
    t->articles.travail = &t->travailArticles;
    t->clients.travail = &t->travailClients;
    int code = banc(enBase, argv[2], *t);
    rendre(t);
    return code;
}
