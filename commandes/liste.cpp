#include "commandes/liste.h"

#include "commandes/affichage.h"
#include "shell/chemins.h"
#include "shell/flux.h"
#include "shell/sortie.h"
#include "store/fichiers.h"
#include "store/ligne_commande.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Toute ligne qu'une session écrit tient, saut de ligne compris, dans
// LONGUEUR_MAX_LIGNE_COMMANDE ; une ligne plus longue n'a pas été écrite par une
// session. 8 Kio au moins, comme avant l'enregistrement des prix.
constexpr std::size_t TAILLE_LIGNE =
    LONGUEUR_MAX_LIGNE_COMMANDE + 1 > 8192 ? LONGUEUR_MAX_LIGNE_COMMANDE + 1 : 8192;

void signalerIllisible(int erreur) {
    if (erreur == EINVAL) {
        avertirf("magasin-commandes : %s ne se lit pas : ce %s %s\n", CHEMIN_COMMANDES,
                 PAS_ORDINAIRE, SORTES_PAS_ORDINAIRES);
    } else {
        avertirf("magasin-commandes : %s ne se lit pas : %s\n", CHEMIN_COMMANDES,
                 texteErreur(erreur));
    }
}

// Le descripteur, ou -1 après le message : absent, l'enregistrement n'est
// pas activé ; sinon le fichier ne se lit pas (un dossier, par exemple). Un
// tube ou un périphérique est refusé sans attendre qu'on y écrive.
int ouvrirCommandes() {
    int erreur = 0;
    int fd = ouvrirFichierOrdinaire(CHEMIN_COMMANDES, erreur);
    if (fd >= 0) {
        return fd;
    }
    if (erreur == ENOENT) {
        avertirf("magasin-commandes : %s n'existe pas : l'enregistrement des commandes n'est "
                 "pas activé.\nPour l'activer, créer ce fichier vide : touch %s\n",
                 CHEMIN_COMMANDES, CHEMIN_COMMANDES);
    } else {
        signalerIllisible(erreur);
    }
    return -1;
}

std::int32_t chargerCatalogue(TableArticles& articles) {
    std::int32_t n = chargementArticles(articles, TAILLE_MAX);
    if (n < 0) {
        avertir("Attention : sans donnee/articles.txt, chaque référence est montrée absente du "
                "catalogue.\n");
        return 0;
    }
    return n;
}

void signaler(long long numero, const char* raison) {
    avertirf("Attention : %s, ligne %lld : %s, commande ignorée.\n", CHEMIN_COMMANDES, numero,
             raison);
}

void signalerArticle(long long numero, const Defaut& d) {
    avertirf("Attention : %s, ligne %lld : article %d %s, commande ignorée.\n", CHEMIN_COMMANDES,
             numero, d.article, d.raison);
}

} // namespace

StatutCommandes listerCommandes(const Filtre& filtre) {
    int fd = ouvrirCommandes();
    if (fd < 0) {
        return COMMANDES_ILLISIBLES;
    }
    TableArticles articles;
    std::int32_t nbArticles = chargerCatalogue(articles);

    afficherEntete(filtre);
    Flux flux;
    ouvrirFlux(flux, fd, false);
    char ligne[TAILLE_LIGNE];
    CommandeEnregistree commande;
    Bilan bilan{0, 0.0L, 0.0L};
    for (;;) {
        long long numero = ligneCourante(flux);
        std::size_t longueur = 0;
        if (lireLigne(flux, ligne, sizeof ligne, longueur) != Lecture::Ok) {
            break;
        }
        // Jamais une moitié de ligne prise pour une commande entière.
        if (longueur >= sizeof ligne) {
            signaler(numero, "ligne trop longue");
            continue;
        }
        if (ligneCourante(flux) == numero) {
            signaler(numero, "dernière ligne sans saut de ligne (peut-être coupée)");
            continue;
        }
        Defaut d = analyserCommande(ligne, longueur, commande);
        if (d.raison != nullptr && d.article > 0) {
            signalerArticle(numero, d);
        } else if (d.raison != nullptr) {
            signaler(numero, d.raison);
        } else if (estRetenue(commande, filtre)) {
            afficherCommande(commande, articles, nbArticles);
            compterCommande(bilan, commande);
        }
    }
    ::close(fd);
    if (flux.erreur != 0) {
        // Une liste coupée ne doit pas passer pour la liste entière.
        signalerIllisible(flux.erreur);
        return COMMANDES_ILLISIBLES;
    }
    afficherBilan(bilan);
    return COMMANDES_LISTEES;
}
