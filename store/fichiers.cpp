#include "store/fichiers.h"

#include "shell/deux_decimales.h"
#include "shell/flux.h"
#include "shell/sortie.h"
#include "store/enregistrement.h"
#include "store/fusion.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char* CHEMIN_ARTICLES = "donnee/articles.txt";
constexpr const char* COPIE_ARTICLES = "donnee/articles.txt.bak";
constexpr const char* CHEMIN_CLIENTS = "donnee/client.txt";
constexpr const char* COPIE_CLIENTS = "donnee/client.txt.bak";

// Une ligne d'article fait au plus 150 octets (entier et trois float
// extrêmes en "%.2f") : 100 lignes tiennent largement.
constexpr std::size_t TAILLE_CONTENU = 16384;

struct Article {
    std::int32_t ref;
    float poids;
    float volume;
    float prix;
};

struct Client {
    std::int32_t numClient;
    float cagnotte;
    std::int32_t etat;
};

bool lireArticle(Flux& flux, Article& a) {
    return lireEntier(flux, a.ref) == Lecture::Ok && lireDecimal(flux, a.poids) == Lecture::Ok &&
           lireDecimal(flux, a.volume) == Lecture::Ok && lireDecimal(flux, a.prix) == Lecture::Ok;
}

void rangerArticle(TableArticles& table, std::int32_t i, const Article& a) {
    table.ref[i] = a.ref;
    table.poids[i] = a.poids;
    table.volume[i] = a.volume;
    table.prix[i] = a.prix;
}

bool lireClient(Flux& flux, Client& c) {
    return lireEntier(flux, c.numClient) == Lecture::Ok &&
           lireDecimal(flux, c.cagnotte) == Lecture::Ok && lireEntier(flux, c.etat) == Lecture::Ok;
}

void rangerClient(TableClients& table, std::int32_t i, const Client& c) {
    table.numClient[i] = c.numClient;
    table.cagnotte[i] = c.cagnotte;
    table.etat[i] = c.etat;
}

// Les lignes chargées deviennent le point de départ de la fusion.
void retenirOrigine(TableArticles& t, std::int32_t n) {
    t.origine.nb = n;
    for (std::int32_t i = 0; i < n; ++i) {
        t.origine.ref[i] = t.ref[i];
        t.origine.poids[i] = t.poids[i];
        t.origine.volume[i] = t.volume[i];
        t.origine.prix[i] = t.prix[i];
    }
}

void retenirOrigine(TableClients& t, std::int32_t n) {
    t.origine.nb = n;
    for (std::int32_t i = 0; i < n; ++i) {
        t.origine.numClient[i] = t.numClient[i];
        t.origine.cagnotte[i] = t.cagnotte[i];
        t.origine.etat[i] = t.etat[i];
    }
}

void signalerIllisible(const char* chemin, int erreur) {
    if (erreur == EINVAL) {
        avertirf("Attention : %s n'est pas un fichier ordinaire (tube, périphérique ou socket) : "
                 "il n'est ni lu ni remplacé.\n",
                 chemin);
    } else {
        avertirSysteme("fopen", erreur);
    }
}

// Un fichier qui existe mais ne se lit pas ne sera pas remplacé à la sortie.
void noterIllisible(const char* chemin, EmpreinteFichier& fichier, int erreur) {
    fichier.present = erreur != ENOENT && erreur != ENOTDIR;
    fichier.erreur = fichier.present ? erreur : 0;
    signalerIllisible(chemin, erreur);
}

// Ouvre un fichier de données en lecture et prend l'empreinte de ses octets ;
// -1 après le message s'il ne s'ouvre pas ou ne se lit pas.
int ouvrirLecture(const char* chemin, EmpreinteFichier& fichier) {
    int erreur = 0;
    int fd = ouvrirFichierOrdinaire(chemin, erreur);
    Octets octets;
    if (fd >= 0 && !empreinteOctets(fd, octets, erreur)) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        noterIllisible(chemin, fichier, erreur);
        return -1;
    }
    fichier.present = true;
    fichier.taille = octets.taille;
    fichier.hachage = octets.hachage;
    return fd;
}

// Lit les enregistrements tant qu'ils sont complets et qu'il reste de la
// place. Tout arrêt avant la fin du fichier est signalé et noté dans
// « suiteNonChargee », pour que la sauvegarde suivante n'efface pas la suite.
template <typename Table, typename Enregistrement>
std::int32_t lireTable(const char* chemin, Table& table, std::int32_t capacite,
                       bool (*lire)(Flux&, Enregistrement&),
                       void (*ranger)(Table&, std::int32_t, const Enregistrement&),
                       EmpreinteFichier& fichier) {
    table.suiteNonChargee = false;
    fichier = {};
    fichier.chargee = true;
    int fd = ouvrirLecture(chemin, fichier);
    if (fd < 0) {
        return -1;
    }
    if (capacite > TAILLE_MAX) {
        capacite = TAILLE_MAX;
    }
    Flux flux;
    ouvrirFlux(flux, fd, false);
    sauterMarqueOrdre(flux);
    std::int32_t nombre = 0;
    while (sauterBlancs(flux)) {
        long long ligne = ligneCourante(flux);
        Enregistrement e{};
        if (!lire(flux, e)) {
            if (flux.erreur == 0) {
                avertirf("Attention : %s, ligne %lld : enregistrement illisible, la suite du "
                         "fichier est ignorée.\n",
                         chemin, ligne);
                table.suiteNonChargee = true;
            }
            break;
        }
        // Testé après la lecture : un 101e enregistrement incomplet est
        // illisible, pas « Tableau plein ».
        if (nombre >= capacite) {
            avertir("Tableau plein");
            table.suiteNonChargee = true;
            break;
        }
        ranger(table, nombre, e);
        ++nombre;
    }
    ::close(fd);
    if (flux.erreur != 0) {
        // Une table à moitié lue passerait pour le fichier entier.
        table.suiteNonChargee = false;
        noterIllisible(chemin, fichier, flux.erreur);
        return -1;
    }
    return nombre;
}

std::int32_t lireArticles(TableArticles& table, std::int32_t capacite, EmpreinteFichier& fichier) {
    return lireTable(CHEMIN_ARTICLES, table, capacite, lireArticle, rangerArticle, fichier);
}

std::int32_t lireClients(TableClients& table, std::int32_t capacite, EmpreinteFichier& fichier) {
    return lireTable(CHEMIN_CLIENTS, table, capacite, lireClient, rangerClient, fichier);
}

// Vrai si le fichier a d'autres octets que ceux du chargement. Un fichier
// qui ne se lit pas maintenant n'est pas fusionné : faux.
bool fichierChange(const char* chemin, const EmpreinteFichier& fichier) {
    int erreur = 0;
    int fd = ouvrirFichierOrdinaire(chemin, erreur);
    if (fd < 0) {
        return false;
    }
    Octets octets;
    bool lu = empreinteOctets(fd, octets, erreur);
    ::close(fd);
    return lu && (!fichier.present || octets.taille != fichier.taille ||
                  octets.hachage != fichier.hachage);
}

// Faux si la ligne ne tient plus dans « contenu » (impossible avec 100
// lignes, mais on ne sauvegarde jamais un contenu tronqué).
bool ajouterf(char* contenu, std::size_t& longueur, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

bool ajouterf(char* contenu, std::size_t& longueur, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(contenu + longueur, TAILLE_CONTENU - longueur, format, args);
    va_end(args);
    if (n < 0 || static_cast<std::size_t>(n) >= TAILLE_CONTENU - longueur) {
        return false;
    }
    longueur += static_cast<std::size_t>(n);
    return true;
}

std::int32_t lignesAEcrire(std::int32_t n) {
    if (n < 0) {
        return 0;
    }
    return n > TAILLE_MAX ? TAILLE_MAX : n;
}

bool formaterArticles(const TableArticles& articles, std::int32_t nb, char* contenu,
                      std::size_t& longueur) {
    std::int32_t n = lignesAEcrire(nb);
    for (std::int32_t i = 0; i < n; ++i) {
        if (!ajouterf(contenu, longueur, "\t %d\t  %.2f\t %.2f\t %.2f\n", articles.ref[i],
                      deuxDecimales(articles.poids[i]), deuxDecimales(articles.volume[i]),
                      deuxDecimales(articles.prix[i]))) {
            return false;
        }
    }
    return true;
}

bool formaterClients(const TableClients& clients, std::int32_t nb, char* contenu,
                     std::size_t& longueur) {
    std::int32_t n = lignesAEcrire(nb);
    for (std::int32_t i = 0; i < n; ++i) {
        if (!ajouterf(contenu, longueur, "%d %.2f %d\n", clients.numClient[i],
                      deuxDecimales(clients.cagnotte[i]), clients.etat[i])) {
            return false;
        }
    }
    return true;
}

void signalerEchecArticles(int) {
    avertir("\n Problème ouverture ficher\n");
}

void signalerEchecClients(int erreur) {
    avertirSysteme("fopen", erreur);
}

// Ce qui distingue les deux fichiers de données pour la sauvegarde.
template <typename Table> struct Description {
    const char* chemin;
    const char* copie;
    std::int32_t (*lire)(Table&, std::int32_t, EmpreinteFichier&);
    std::int32_t (*fusionner)(const Table&, std::int32_t, const Table&, std::int32_t, Table&,
                              const char*);
    bool (*formater)(const Table&, std::int32_t, char*, std::size_t&);
    void (*signalerEchec)(int);
};

const Description<TableArticles> FICHIER_ARTICLES = {CHEMIN_ARTICLES,  COPIE_ARTICLES,
                                                     lireArticles,     fusionnerArticles,
                                                     formaterArticles, signalerEchecArticles};
const Description<TableClients> FICHIER_CLIENTS = {CHEMIN_CLIENTS,  COPIE_CLIENTS,
                                                   lireClients,     fusionnerClients,
                                                   formaterClients, signalerEchecClients};

// Réécrit le fichier sous le verrou de donnee/ que tient l'appelant. Si une
// autre session l'a changé depuis le chargement, on repart de ce qu'il
// contient maintenant et on n'y applique que les changements de la session.
// Si la lecture du fichier trouvé s'était arrêtée avant la fin, son contenu
// est d'abord gardé dans une copie. Un seul message en cas d'échec.
template <typename Table>
bool sauvegarder(const Description<Table>& d, Table& nos, std::int32_t nbNos) {
    const EmpreinteFichier& origine = nos.origine.fichier;
    if (origine.chargee && origine.erreur != 0) {
        d.signalerEchec(origine.erreur); // jamais remplacer ce qu'on n'a pas pu lire
        return false;
    }
    int erreur = 0;
    Cible cible;
    if (!preparerRemplacement(d.chemin, cible, erreur)) {
        d.signalerEchec(erreur);
        return false;
    }
    const Table* aEcrire = &nos;
    std::int32_t nb = nbNos;
    bool garder = nos.suiteNonChargee;
    Table leurs;
    Table fusion;
    if (origine.chargee && cible.existe && fichierChange(d.chemin, origine)) {
        std::int32_t nbLeurs = d.lire(leurs, TAILLE_MAX, leurs.origine.fichier);
        if (nbLeurs >= 0) {
            nb = d.fusionner(nos, nbNos, leurs, nbLeurs, fusion, d.chemin);
            aEcrire = &fusion;
            garder = leurs.suiteNonChargee;
        }
    }
    char contenu[TAILLE_CONTENU];
    std::size_t longueur = 0;
    if (!d.formater(*aEcrire, nb, contenu, longueur)) {
        d.signalerEchec(ENOBUFS);
        return false;
    }
    // Un fichier disparu depuis le chargement n'a plus rien à garder.
    if (garder && cible.existe) {
        char copie[TAILLE_CHEMIN];
        if (!garderCopie(d.chemin, d.copie, copie, erreur)) {
            d.signalerEchec(erreur);
            return false;
        }
        avertirf("Attention : l'ancien contenu de %s est conservé dans %s\n", d.chemin, copie);
    }
    if (!remplacerFichier(cible, contenu, longueur, erreur)) {
        d.signalerEchec(erreur);
        return false;
    }
    nos.suiteNonChargee = false;
    return true;
}

} // namespace

std::int32_t chargementArticles(TableArticles& articles, std::int32_t capacite) {
    std::int32_t n = lireArticles(articles, capacite, articles.origine.fichier);
    retenirOrigine(articles, n < 0 ? 0 : n);
    return n;
}

std::int32_t charger_clients(TableClients& clients, std::int32_t capacite) {
    std::int32_t n = lireClients(clients, capacite, clients.origine.fichier);
    retenirOrigine(clients, n < 0 ? 0 : n);
    return n;
}

bool sauvegardArticles(TableArticles& articles, std::int32_t nbArticles) {
    return sauvegarder(FICHIER_ARTICLES, articles, nbArticles);
}

bool sauvegarde_clients(TableClients& clients, std::int32_t nbClients) {
    return sauvegarder(FICHIER_CLIENTS, clients, nbClients);
}

bool positifUneFoisEcrit(float valeur) {
    char texte[64];
    std::snprintf(texte, sizeof texte, "%.2f", deuxDecimales(valeur));
    return valeur > 0.0f && std::strcmp(texte, "0.00") != 0;
}
