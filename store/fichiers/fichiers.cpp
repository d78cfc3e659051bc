#include "store/fichiers/fichiers.h"

#include "shell/texte/deux_decimales.h"
#include "shell/texte/flux.h"
#include "shell/texte/sortie.h"
#include "store/disque/remplacement.h"
#include "store/fichiers/format_lignes.h"
#include "store/tables/lignes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void signalerIllisible(const char* chemin, int erreur) {
    if (erreur == ERREUR_LIEN_ETRANGER) {
        avertirf("Attention : %s est un lien symbolique d'un autre utilisateur (ni vous, ni le "
                 "propriétaire du dossier) : il n'est ni lu ni remplacé.\n",
                 chemin);
    } else if (erreur == EINVAL) {
        avertirf("Attention : %s %s %s : il n'est ni lu ni remplacé.\n", chemin, PAS_ORDINAIRE,
                 SORTES_PAS_ORDINAIRES);
    } else {
        avertirSysteme("fopen", erreur);
    }
}

// Un fichier qui existe mais ne se lit pas ne sera pas remplacé à la sortie.
void noterIllisible(FichierCharge& fichier, int erreur) {
    fichier.present = erreur != ENOENT && erreur != ENOTDIR;
    fichier.erreur = fichier.present ? erreur : 0;
}

// Ouvre un fichier de données en lecture et prend l'empreinte de ses octets ;
// -1 avec « erreur » s'il ne s'ouvre pas ou ne se lit pas.
int ouvrirLecture(const char* chemin, FichierCharge& fichier, int& erreur) {
    int fd = ouvrirFichierOrdinaire(chemin, erreur);
    Empreinte empreinte;
    if (fd >= 0 && !prendreEmpreinte(fd, empreinte, erreur)) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        noterIllisible(fichier, erreur);
        return -1;
    }
    fichier.present = true;
    fichier.empreinte = empreinte;
    return fd;
}

// Lit les enregistrements tant qu'ils sont complets et qu'il reste de la
// place, sans rien imprimer : « arret » dit où et pourquoi la lecture s'est
// arrêtée. Tout arrêt avant la fin du fichier est noté dans
// « suiteNonChargee », pour que la sauvegarde suivante n'efface pas la suite.
template <typename Table>
std::int32_t lireTable(const char* chemin, Table& table, std::int32_t capacite,
                       FichierCharge& fichier, ArretLecture& arret) {
    table.suiteNonChargee = false;
    fichier = {};
    fichier.chargee = true;
    arret = {ArretLecture::Fin, 0, 0};
    int fd = ouvrirLecture(chemin, fichier, arret.erreur);
    if (fd < 0) {
        arret.sorte = ArretLecture::Erreur;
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
        Enregistrement lue{};
        if (!lireEnregistrement(flux, decrire(table), lue)) {
            if (flux.erreur == 0) {
                arret = {ArretLecture::Illisible, ligne, 0};
                table.suiteNonChargee = true;
            }
            break;
        }
        // Testé après la lecture : un 101e enregistrement incomplet est
        // illisible, pas « Tableau plein ».
        if (nombre >= capacite) {
            arret = {ArretLecture::Plein, ligne, 0};
            table.suiteNonChargee = true;
            break;
        }
        rangerEnregistrement(decrire(table), octetsLignes(table), nombre, lue);
        ++nombre;
    }
    ::close(fd);
    if (flux.erreur != 0) {
        // Une table à moitié lue passerait pour le fichier entier.
        table.suiteNonChargee = false;
        noterIllisible(fichier, flux.erreur);
        arret = {ArretLecture::Erreur, 0, flux.erreur};
        return -1;
    }
    return nombre;
}

// Les messages d'un chargement, tels que l'utilisateur les voit au départ.
void signalerArret(const char* chemin, const ArretLecture& arret) {
    switch (arret.sorte) {
    case ArretLecture::Fin:
        break;
    case ArretLecture::Erreur:
        signalerIllisible(chemin, arret.erreur);
        break;
    case ArretLecture::Illisible:
        avertirf("Attention : %s, ligne %lld : enregistrement illisible, la suite du "
                 "fichier est ignorée.\n",
                 chemin, arret.ligne);
        break;
    case ArretLecture::Plein:
        avertir("Tableau plein");
        break;
    }
}

std::int32_t lignesAEcrire(std::int32_t n) {
    if (n < 0) {
        return 0;
    }
    return n > TAILLE_MAX ? TAILLE_MAX : n;
}

// Un chargement au départ d'une session : ses messages, et les lignes lues
// deviennent les lignes chargées de la table.
template <typename Table>
std::int32_t charger(const char* chemin, Table& table, std::int32_t capacite) {
    ArretLecture arret;
    std::int32_t n = lireTable(chemin, table, capacite, table.origine.fichier, arret);
    signalerArret(chemin, arret);
    retenirOrigine(table, n < 0 ? 0 : n);
    return n;
}

} // namespace

bool formaterLignes(const DescriptionTable& d, const void* table, std::int32_t nb, char* contenu,
                    std::size_t& longueur) {
    std::int32_t n = lignesAEcrire(nb);
    for (std::int32_t i = 0; i < n; ++i) {
        if (!ecrireLigne(d, table, i, contenu, TAILLE_CONTENU, longueur)) {
            return false;
        }
    }
    return true;
}

std::int32_t relireArticles(TableArticles& table, ArretLecture& arret) {
    return lireTable(CHEMIN_ARTICLES, table, TAILLE_MAX, table.origine.fichier, arret);
}

std::int32_t relireClients(TableClients& table, ArretLecture& arret) {
    return lireTable(CHEMIN_CLIENTS, table, TAILLE_MAX, table.origine.fichier, arret);
}

bool formaterArticles(const TableArticles& articles, std::int32_t nb, char* contenu,
                      std::size_t& longueur) {
    return formaterLignes(DESCRIPTION_ARTICLES, octetsLignes(articles), nb, contenu, longueur);
}

bool formaterClients(const TableClients& clients, std::int32_t nb, char* contenu,
                     std::size_t& longueur) {
    return formaterLignes(DESCRIPTION_CLIENTS, octetsLignes(clients), nb, contenu, longueur);
}

std::int32_t chargementArticles(TableArticles& articles, std::int32_t capacite) {
    return charger(CHEMIN_ARTICLES, articles, capacite);
}

std::int32_t charger_clients(TableClients& clients, std::int32_t capacite) {
    return charger(CHEMIN_CLIENTS, clients, capacite);
}

bool positifUneFoisEcrit(float valeur) {
    char texte[64];
    std::snprintf(texte, sizeof texte, "%.2f", deuxDecimales(valeur));
    return valeur > 0.0f && std::strcmp(texte, "0.00") != 0;
}
