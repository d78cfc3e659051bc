#include "store/fichiers.h"

#include "shell/flux.h"
#include "shell/sortie.h"
#include "store/enregistrement.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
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

// Ouvre un fichier de données en lecture ; -1 après le message « fopen »
// s'il ne s'ouvre pas ou ne se lit pas (un dossier, par exemple).
int ouvrirLecture(const char* chemin) {
    int fd = ::open(chemin, O_RDONLY | O_NOCTTY);
    if (fd < 0) {
        avertirSysteme("fopen", errno);
        return -1;
    }
    struct stat etat;
    int erreur = 0;
    if (::fstat(fd, &etat) != 0) {
        erreur = errno;
    } else if (S_ISDIR(etat.st_mode)) {
        erreur = EISDIR;
    }
    if (erreur != 0) {
        ::close(fd);
        avertirSysteme("fopen", erreur);
        return -1;
    }
    return fd;
}

// Lit les enregistrements tant qu'ils sont complets et qu'il reste de la
// place. Tout arrêt avant la fin du fichier est signalé et noté dans
// « suiteNonChargee », pour que la sauvegarde suivante n'efface pas la suite.
template <typename Table, typename Enregistrement>
std::int32_t charger(const char* chemin, Table& table, std::int32_t capacite,
                     bool (*lire)(Flux&, Enregistrement&),
                     void (*ranger)(Table&, std::int32_t, const Enregistrement&)) {
    table.suiteNonChargee = false;
    int fd = ouvrirLecture(chemin);
    if (fd < 0) {
        return -1;
    }
    if (capacite > TAILLE_MAX) {
        capacite = TAILLE_MAX;
    }
    Flux flux;
    ouvrirFlux(flux, fd, false);
    std::int32_t nombre = 0;
    while (sauterBlancs(flux)) {
        long long ligne = ligneCourante(flux);
        Enregistrement e{};
        if (!lire(flux, e)) {
            avertirf("Attention : %s, ligne %lld : enregistrement illisible, la suite du "
                     "fichier est ignorée.\n",
                     chemin, ligne);
            table.suiteNonChargee = true;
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
    return nombre;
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

void signalerEchecArticles(int) {
    avertir("\n Problème ouverture ficher\n");
}

void signalerEchecClients(int erreur) {
    avertirSysteme("fopen", erreur);
}

// Remplace le fichier par « contenu » ; si son chargement s'était arrêté
// avant la fin, garde d'abord son contenu actuel dans « cheminCopie ».
// Un seul message en cas d'échec, celui de « signalerEchec ».
bool sauvegarder(const char* chemin, const char* cheminCopie, const char* contenu,
                 std::size_t longueur, bool& suiteNonChargee, void (*signalerEchec)(int)) {
    int erreur = 0;
    mode_t mode = 0;
    bool existe = false;
    if (!preparerRemplacement(chemin, mode, existe, erreur)) {
        signalerEchec(erreur);
        return false;
    }
    // Un fichier disparu depuis le chargement n'a plus rien à garder.
    if (suiteNonChargee && existe) {
        if (!copierFichier(chemin, cheminCopie, erreur)) {
            signalerEchec(erreur);
            return false;
        }
        avertirf("Attention : l'ancien contenu de %s est conservé dans %s\n", chemin, cheminCopie);
    }
    if (!remplacerFichier(chemin, contenu, longueur, mode, erreur)) {
        signalerEchec(erreur);
        return false;
    }
    suiteNonChargee = false;
    return true;
}

} // namespace

std::int32_t chargementArticles(TableArticles& articles, std::int32_t capacite) {
    return charger(CHEMIN_ARTICLES, articles, capacite, lireArticle, rangerArticle);
}

std::int32_t charger_clients(TableClients& clients, std::int32_t capacite) {
    return charger(CHEMIN_CLIENTS, clients, capacite, lireClient, rangerClient);
}

bool sauvegardArticles(TableArticles& articles, std::int32_t nbArticles) {
    char contenu[TAILLE_CONTENU];
    std::size_t longueur = 0;
    std::int32_t n = lignesAEcrire(nbArticles);
    for (std::int32_t i = 0; i < n; ++i) {
        if (!ajouterf(contenu, longueur, "\t %d\t  %.2f\t %.2f\t %.2f\n", articles.ref[i],
                      static_cast<double>(articles.poids[i]),
                      static_cast<double>(articles.volume[i]),
                      static_cast<double>(articles.prix[i]))) {
            signalerEchecArticles(ENOBUFS);
            return false;
        }
    }
    return sauvegarder(CHEMIN_ARTICLES, COPIE_ARTICLES, contenu, longueur, articles.suiteNonChargee,
                       signalerEchecArticles);
}

bool sauvegarde_clients(TableClients& clients, std::int32_t nbClients) {
    char contenu[TAILLE_CONTENU];
    std::size_t longueur = 0;
    std::int32_t n = lignesAEcrire(nbClients);
    for (std::int32_t i = 0; i < n; ++i) {
        if (!ajouterf(contenu, longueur, "%d %.2f %d\n", clients.numClient[i],
                      static_cast<double>(clients.cagnotte[i]), clients.etat[i])) {
            signalerEchecClients(ENOBUFS);
            return false;
        }
    }
    return sauvegarder(CHEMIN_CLIENTS, COPIE_CLIENTS, contenu, longueur, clients.suiteNonChargee,
                       signalerEchecClients);
}
