#include "base/operations.h"

#include "shell/texte/flux.h"
#include "shell/texte/sortie.h"
#include "store/fichiers/fichiers.h"
#include "store/fichiers/format_lignes.h"
#include "store/fichiers/ligne_commande.h"
#include "store/serveur/base.h"
#include "store/serveur/base_sql.h"
#include "store/serveur/lignes_base.h"
#include "store/tables/reserve.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Ce qui a été importé, et la raison d'un échec du serveur.
struct Import {
    PGconn* c;
    long long articles;
    long long clients;
    long long commandes;
    PGresult* erreur;
};

// Le fichier ouvert, -1 s'il n'existe pas (dit, rien à importer) ou -2
// après le message s'il ne se lit pas.
int ouvrir(const char* chemin, const char* quoi) {
    int erreur = 0;
    int fd = ouvrirFichierOrdinaire(chemin, erreur);
    if (fd >= 0) {
        return fd;
    }
    if (erreur == ENOENT) {
        ecrireProgramme("%s n'existe pas, aucun %s importé.\n", chemin, quoi);
        return -1;
    }
    avertirProgramme("%s ne se lit pas (%s) : rien n'est importé.\n", chemin, causeFichier(erreur));
    return -2;
}

void signalerIllisible(const char* chemin, long long ligne) {
    avertirf("Attention : %s, ligne %lld : enregistrement illisible, rien n'est importé.\n", chemin,
             ligne);
}

void signalerDouble(const char* chemin, long long ligne, const char* sorte, std::int32_t cle) {
    avertirf("Attention : %s, ligne %lld : %s %d déjà vu plus haut, seule sa première ligne est "
             "importée.\n",
             chemin, ligne, sorte, cle);
}

// Une ligne insérée, ou sautée quand sa clé est déjà là (0) ; -1 si le
// serveur refuse.
int inserer(Import& im, const char* sql, int n, const char* const* valeurs) {
    PGresult* r = requete(im.c, sql, n, valeurs, &im.erreur);
    if (r == nullptr) {
        return -1;
    }
    int fait = std::atoi(PQcmdTuples(r));
    PQclear(r);
    return fait;
}

// Les enregistrements d'articles ou de clients, par le lecteur des fichiers ;
// une clé déjà vue plus haut est sautée, et dite.
bool importerTable(Import& im, const DescriptionTable& d, long long& compte) {
    const char* chemin = d.chemin;
    int fd = ouvrir(chemin, d.sorte);
    if (fd < 0) {
        return fd == -1;
    }
    Flux flux;
    ouvrirFlux(flux, fd, false);
    sauterMarqueOrdre(flux);
    bool reussi = true;
    while (reussi && sauterBlancs(flux)) {
        long long ligne = ligneCourante(flux);
        Enregistrement e{};
        if (!lireEnregistrement(flux, d, e)) {
            if (flux.erreur == 0) {
                signalerIllisible(chemin, ligne);
            }
            reussi = false;
            break;
        }
        Parametres p;
        parametresLus(d, e, p);
        int fait = inserer(im, d.sql.importer, d.nbColonnes, p.valeurs);
        if (fait == 0) {
            signalerDouble(chemin, ligne, d.sorte, e.valeurs[0].entier);
        }
        reussi = fait >= 0;
        compte += fait > 0;
    }
    ::close(fd);
    if (flux.erreur != 0) {
        avertirProgramme("%s ne se lit pas (%s) : rien n'est importé.\n", chemin,
                         std::strerror(flux.erreur));
        reussi = false;
    }
    return reussi;
}

// Des centimes entiers, en euros à deux décimales comme la ligne les écrit.
void centimes(long double montant, char (&texte)[64]) {
    long double absolu = montant < 0 ? -montant : montant;
    long double euros = std::floor(absolu / 100.0L);
    int reste = static_cast<int>(absolu - euros * 100.0L);
    std::snprintf(texte, sizeof texte, "%s%.0Lf.%02d", montant < 0 ? "-" : "", euros, reste);
}

// Les prix unitaires enregistrés, NULL pour les lignes de l'ancien format.
bool tableauPrix(const CommandeEnregistree& k, char* texte, std::size_t taille) {
    std::size_t l = 0;
    for (std::int32_t i = 0; i <= k.nbLignes; ++i) {
        char prix[64] = "NULL";
        if (i < k.nbLignes && k.prixEnregistre[i]) {
            texteDecimal(k.prixUnitaire[i], prix);
        }
        if (!elementTableau(texte, taille, l, i, k.nbLignes, prix)) {
            return false;
        }
    }
    return true;
}

// Une commande analysée et ses lignes en tableaux SQL : proportionnels à la
// capacité, réservés pour l'import, hors de la pile.
struct TamponsCommande {
    CommandeEnregistree k;
    char refs[TAILLE_MAX * 12 + 4], qtes[TAILLE_MAX * 12 + 4], prix[TAILLE_MAX * 48 + 4];
};

// Une commande lisible et ses lignes, avec leurs prix unitaires quand la
// ligne les a.
bool insererCommande(Import& im, const char* ligne, TamponsCommande& t) {
    const CommandeEnregistree& k = t.k;
    char date[64], client[16], total[64], deduit[64];
    std::size_t l = static_cast<std::size_t>(std::strchr(ligne, '\t') - ligne);
    std::snprintf(date, sizeof date, "%.*s", static_cast<int>(l), ligne);
    std::snprintf(client, sizeof client, "%d", k.client);
    centimes(k.total, total);
    centimes(k.deduit, deduit);
    char locale[32], ecart[16];
    if (!decouperDate(date, locale, ecart)) {
        return false;
    }
    const char* p[] = {date, client, total, deduit, locale, ecart};
    PGresult* r = requete(im.c,
                          "INSERT INTO commandes (date_texte, date, client, total, deduit) VALUES "
                          "($1, ($5::timestamp - make_interval(mins => $6::integer)) AT TIME ZONE "
                          "'UTC', $2, $3, $4) RETURNING id",
                          6, p, &im.erreur);
    if (r == nullptr) {
        return false;
    }
    char numero[32];
    std::snprintf(numero, sizeof numero, "%s", PQgetvalue(r, 0, 0));
    PQclear(r);
    tableauEntiers(k.panier.ref, k.nbLignes, t.refs, sizeof t.refs);
    tableauEntiers(k.panier.qte, k.nbLignes, t.qtes, sizeof t.qtes);
    tableauPrix(k, t.prix, sizeof t.prix);
    const char* q[] = {numero, t.refs, t.qtes, t.prix};
    return commande(im.c,
                    "INSERT INTO lignes_commande (commande, rang, ref, qte, prix_unitaire) SELECT "
                    "$1, l.rang, l.ref, l.qte, l.prix FROM unnest($2::integer[], $3::integer[], "
                    "$4::numeric[]) WITH ORDINALITY AS l(ref, qte, prix, rang)",
                    4, q, &im.erreur);
}

// Chaque ligne du fichier par l'analyse de magasin-commandes : une seule
// ligne illisible, et rien n'est importé.
bool importerCommandes(Import& im) {
    int fd = ouvrir(CHEMIN_COMMANDES, "commande");
    if (fd < 0) {
        return fd == -1;
    }
    TamponsCommande* t = reserver<TamponsCommande>();
    if (t == nullptr) {
        int erreur = errno;
        ::close(fd);
        avertirProgramme("la mémoire d'une commande n'a pas pu être réservée (%s) : rien "
                         "n'est importé.\n",
                         std::strerror(erreur));
        return false;
    }
    CommandeEnregistree& k = t->k;
    Flux flux;
    ouvrirFlux(flux, fd, false);
    char ligne[8192];
    bool reussi = true;
    while (reussi) {
        long long numero = ligneCourante(flux);
        std::size_t longueur = 0;
        if (lireLigne(flux, ligne, sizeof ligne, longueur) != Lecture::Ok) {
            break;
        }
        const char* raison = nullptr;
        std::int32_t article = 0;
        if (longueur >= sizeof ligne) {
            raison = "ligne trop longue";
        } else if (ligneCourante(flux) == numero) {
            raison = "dernière ligne sans saut de ligne (peut-être coupée)";
        } else {
            Defaut d = analyserCommande(ligne, longueur, k);
            raison = d.raison;
            article = d.article;
        }
        if (raison != nullptr && article > 0) {
            avertirf("Attention : %s, ligne %lld : article %d %s, rien n'est importé.\n",
                     CHEMIN_COMMANDES, numero, article, raison);
            reussi = false;
        } else if (raison != nullptr) {
            avertirf("Attention : %s, ligne %lld : %s, rien n'est importé.\n", CHEMIN_COMMANDES,
                     numero, raison);
            reussi = false;
        } else {
            reussi = insererCommande(im, ligne, *t);
            im.commandes += reussi;
        }
    }
    ::close(fd);
    rendre(t);
    if (flux.erreur != 0) {
        avertirProgramme("%s ne se lit pas (%s) : rien n'est importé.\n", CHEMIN_COMMANDES,
                         std::strerror(flux.erreur));
        reussi = false;
    }
    return reussi;
}

// Vrai si la base n'a encore ni article, ni client, ni commande.
bool baseVide(Import& im, bool& vide) {
    PGresult* r = requete(im.c,
                          "SELECT EXISTS (SELECT 1 FROM articles) OR EXISTS (SELECT 1 FROM "
                          "clients) OR EXISTS (SELECT 1 FROM commandes)",
                          0, nullptr, &im.erreur);
    if (r == nullptr) {
        return false;
    }
    vide = std::strcmp(PQgetvalue(r, 0, 0), "f") == 0;
    PQclear(r);
    return true;
}

} // namespace

bool importerFichiers(pg_conn* c, bool remplacer) {
    Import im = {c, 0, 0, 0, nullptr};
    bool vide = true;
    // Les caisses qui sauvegardent pendant l'import attendent qu'il soit fini.
    bool pret = commande(c, "BEGIN", 0, nullptr, &im.erreur) &&
                commande(c, "LOCK TABLE articles, clients, commandes IN SHARE ROW EXCLUSIVE MODE",
                         0, nullptr, &im.erreur) &&
                baseVide(im, vide);
    if (pret && !vide && !remplacer) {
        avertirProgramme("la base a déjà des articles, des clients ou des commandes : rien "
                         "n'est importé (--remplacer les remplace).\n");
        commande(c, "ROLLBACK");
        return false;
    }
    pret = pret && (vide || (commande(c, "DELETE FROM lignes_commande", 0, nullptr, &im.erreur) &&
                             commande(c, "DELETE FROM commandes", 0, nullptr, &im.erreur) &&
                             commande(c, "DELETE FROM articles", 0, nullptr, &im.erreur) &&
                             commande(c, "DELETE FROM clients", 0, nullptr, &im.erreur)));
    bool lu = pret && importerTable(im, DESCRIPTION_ARTICLES, im.articles) &&
              importerTable(im, DESCRIPTION_CLIENTS, im.clients) && importerCommandes(im);
    if (lu && commande(c, "COMMIT", 0, nullptr, &im.erreur)) {
        ecrireProgramme("%lld articles, %lld clients et %lld commandes importés.\n", im.articles,
                        im.clients, im.commandes);
        return true;
    }
    if (im.erreur != nullptr || PQstatus(c) != CONNECTION_OK) {
        char raison[TAILLE_RAISON];
        raisonSurUneLigne(
            im.erreur != nullptr ? PQresultErrorMessage(im.erreur) : PQerrorMessage(c), raison);
        avertirProgramme("le serveur a refusé l'import, rien n'est importé : %s\n", raison);
    }
    PQclear(im.erreur);
    commande(c, "ROLLBACK");
    return false;
}
