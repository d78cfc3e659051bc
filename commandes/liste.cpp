#include "commandes/liste.h"

#include "commandes/affichage.h"
#include "shell/texte/chemins.h"
#include "shell/texte/flux.h"
#include "shell/texte/sortie.h"
#include "store/fichiers/fichiers.h"
#include "store/fichiers/ligne_commande.h"
#include "store/serveur/base.h"
#include "store/serveur/base_commandes.h"
#include "store/serveur/base_lecture.h"
#include "store/serveur/base_sql.h"
#include "store/tables/reserve.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Ce que la liste tient d'un bout à l'autre, réservé d'un bloc au début.
struct TablesListe {
    TableArticles articles;
    TableClients clients;
    CommandeEnregistree commande;
    char ligne[TAILLE_LIGNE_COMMANDE];
};

void signalerIllisible(int erreur) {
    if (erreur == EINVAL) {
        avertirProgramme("%s ne se lit pas : ce %s %s\n", CHEMIN_COMMANDES, PAS_ORDINAIRE,
                         SORTES_PAS_ORDINAIRES);
    } else {
        avertirProgramme("%s ne se lit pas : %s\n", CHEMIN_COMMANDES, texteErreur(erreur));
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
        avertirProgramme("%s n'existe pas : l'enregistrement des commandes n'est "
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

// Ce que la liste retient d'une commande à l'autre.
struct Parcours {
    const Filtre& filtre;
    TableArticles& articles;
    CommandeEnregistree& commande;
    std::int32_t nbArticles;
    Bilan bilan;
    long long numero;
};

// Une ligne entière, sans son saut de ligne : montrée, ou signalée et sautée.
void traiterLigne(Parcours& p, const char* ligne, std::size_t longueur) {
    CommandeEnregistree& commande = p.commande;
    Defaut d = analyserCommande(ligne, longueur, commande);
    if (d.raison != nullptr && d.article > 0) {
        signalerArticle(p.numero, d);
    } else if (d.raison != nullptr) {
        signaler(p.numero, d.raison);
    } else if (estRetenue(commande, p.filtre)) {
        afficherCommande(commande, p.articles, p.nbArticles);
        compterCommande(p.bilan, commande);
    }
}

void traiterLigneBase(const char* ligne, std::size_t longueur, void* contexte) {
    Parcours& p = *static_cast<Parcours*>(contexte);
    ++p.numero;
    traiterLigne(p, ligne, longueur);
}

// Dans la base : le catalogue et les commandes d'un même instantané.
StatutCommandes listerDepuisBase(SourceDonnees& source, const Filtre& filtre, TablesListe& t) {
    std::int32_t nbClients = 0;
    Parcours p = {filtre, t.articles, t.commande, 0, {0, 0.0L, 0.0L}, 0};
    PGconn* c = source.ouverte;
    char raison[TAILLE_RAISON] = "";
    bool lu = commande(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY") &&
              lireTablesBase(c, t.articles, p.nbArticles, t.clients, nbClients, raison);
    if (lu) {
        afficherEntete(filtre);
        lu = parcourirCommandesBase(c, traiterLigneBase, &p, raison);
    }
    if (!lu) {
        if (raison[0] == '\0') {
            raisonSurUneLigne(PQerrorMessage(c), raison);
        }
        char serveur[512];
        decrireServeur(c, serveur);
        avertirProgramme("les commandes n'ont pas pu être lues sur le serveur "
                         "PostgreSQL (%s) : %s\n",
                         serveur, raison);
        fermerDonnees(source);
        return COMMANDES_ILLISIBLES;
    }
    fermerDonnees(source);
    afficherBilan(p.bilan);
    return COMMANDES_LISTEES;
}

// Dans donnee/commandes.txt, ouvert en « fd ».
StatutCommandes listerDepuisFichier(int fd, const Filtre& filtre, TablesListe& t) {
    std::int32_t nbArticles = chargerCatalogue(t.articles);

    afficherEntete(filtre);
    Flux flux;
    ouvrirFlux(flux, fd, false);
    char* ligne = t.ligne;
    Parcours p = {filtre, t.articles, t.commande, nbArticles, {0, 0.0L, 0.0L}, 0};
    for (;;) {
        p.numero = ligneCourante(flux);
        std::size_t longueur = 0;
        if (lireLigne(flux, ligne, sizeof t.ligne, longueur) != Lecture::Ok) {
            break;
        }
        // Jamais une moitié de ligne prise pour une commande entière.
        if (longueur >= sizeof t.ligne) {
            signaler(p.numero, "ligne trop longue");
            continue;
        }
        if (ligneCourante(flux) == p.numero) {
            signaler(p.numero, "dernière ligne sans saut de ligne (peut-être coupée)");
            continue;
        }
        traiterLigne(p, ligne, longueur);
    }
    ::close(fd);
    if (flux.erreur != 0) {
        // Une liste coupée ne doit pas passer pour la liste entière.
        signalerIllisible(flux.erreur);
        return COMMANDES_ILLISIBLES;
    }
    afficherBilan(p.bilan);
    return COMMANDES_LISTEES;
}

} // namespace

StatutCommandes listerCommandes(const Filtre& filtre) {
    SourceDonnees source;
    Ouverture o = ouvrirDonnees(source);
    if (o == Ouverture::Echec) {
        return source.schemaAncien ? COMMANDES_SCHEMA_ANCIEN : COMMANDES_ILLISIBLES;
    }
    TablesListe* t = reserver<TablesListe>();
    if (t == nullptr) {
        signalerReserveImpossible();
        if (o == Ouverture::Base) {
            fermerDonnees(source);
        }
        return COMMANDES_ILLISIBLES;
    }
    StatutCommandes statut = COMMANDES_ILLISIBLES;
    if (o == Ouverture::Base) {
        statut = listerDepuisBase(source, filtre, *t);
    } else {
        int fd = ouvrirCommandes();
        if (fd >= 0) {
            statut = listerDepuisFichier(fd, filtre, *t);
        }
    }
    rendre(t);
    return statut;
}
