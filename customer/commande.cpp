/*
 * Turns a leaving client's basket into one tab-separated line and appends it to the order file.
 * The whole line is first built in a stack buffer, each step running only if the previous ones
 * succeeded, and ajouterEnFin gets it in a single call, so a line that fails to format is never
 * sent in part. Failures travel as errno values, which decide between silence and a warning.
 */
#include "customer/commande.h"

#include "customer/ligne_panier.h"
#include "shell/sortie.h"
#include "store/enregistrement.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* FICHIER_COMMANDES = "donnee/commandes.txt";

// L'en-tête (date, client, deux montants) et 100 lignes « réf:qté » d'au plus
// 24 octets chacune tiennent largement.
constexpr std::size_t TAILLE_COMMANDE = 4096;

bool ajouterf(char (&ligne)[TAILLE_COMMANDE], std::size_t& longueur, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

bool ajouterf(char (&ligne)[TAILLE_COMMANDE], std::size_t& longueur, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(ligne + longueur, sizeof ligne - longueur, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, without the final zero, so n equal to the
    // space left is already a truncation: with 10 bytes left, 9 characters fit and 10 do not.
    // longueur then stays where it was.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof ligne - longueur) {
        return false;
    }
    longueur += static_cast<std::size_t>(n);
    return true;
}

bool dateLocale(char (&date)[64]) {
    std::time_t maintenant = std::time(nullptr);
    std::tm local;
    return ::localtime_r(&maintenant, &local) != nullptr &&
           std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S%z", &local) > 0;
}

void signalerCommandePerdue(int erreur) {
    avertirf("Attention : la commande n'a pas pu être enregistrée dans %s (%s).\n",
             FICHIER_COMMANDES,
             erreur == EINVAL ? "ce n'est pas un fichier ordinaire" : std::strerror(erreur));
}

} // namespace

bool enregistrerCommande(const Panier& panier, std::int32_t nbLignes, const TableArticles& articles,
                         std::int32_t nbArticles, std::int32_t numClient, float deduit) {
    if (nbLignes <= 0) {
        return true;
    }
    char date[64];
    char ligne[TAILLE_COMMANDE];
    std::size_t longueur = 0;
    bool forme =
        dateLocale(date) &&
        ajouterf(ligne, longueur, "%s\t%d\t%.2f\t%.2f", date, numClient,
                 static_cast<double>(totauxPanier(panier, nbLignes, articles, nbArticles).prix),
                 static_cast<double>(deduit));
    for (std::int32_t i = 0; forme && i < nbLignes; ++i) {
        forme = ajouterf(ligne, longueur, "\t%d:%d", panier.ref[i], panier.qte[i]);
    }
    forme = forme && ajouterf(ligne, longueur, "\n");
    // EOVERFLOW stands for any formatting failure, a failed date included, and cannot be mistaken
    // for the ENOENT tolerated below.
    int erreur = forme ? 0 : EOVERFLOW;
    if (forme && ajouterEnFin(FICHIER_COMMANDES, ligne, longueur, erreur)) {
        return true;
    }
    // Sans le fichier, le magasin n'a pas demandé l'enregistrement.
    if (erreur == ENOENT) {
        return true;
    }
    signalerCommandePerdue(erreur);
    return false;
}
