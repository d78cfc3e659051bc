#include "base/operations.h"

#include "shell/texte/chemins.h"
#include "shell/texte/sortie.h"
#include "store/disque/remplacement.h"
#include "store/fichiers/fichiers.h"
#include "store/serveur/base.h"
#include "store/serveur/base_commandes.h"
#include "store/serveur/base_sql.h"
#include "store/serveur/lignes_base.h"
#include "store/tables/reserve.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Le contenu d'un fichier exporté, sans limite de taille : la base peut
// tenir plus de lignes qu'une session n'en charge.
struct Contenu {
    std::string octets;
    long long lignes;
};

void ajouterCommande(const char* ligne, std::size_t longueur, void* contexte) {
    Contenu& c = *static_cast<Contenu*>(contexte);
    c.octets.append(ligne, longueur);
    c.octets += '\n';
    ++c.lignes;
}

template <typename Table> struct Paquet {
    Table table;
    char texte[TAILLE_CONTENU];
};

// Les lignes de la base par paquets d'une table (TAILLE_MAX lignes), chaque
// paquet écrit par le format des fichiers : exactement ce qu'une sauvegarde
// écrirait. Les valeurs sont relues par l'analyseur des fichiers.
template <typename Table>
bool exporterTable(PGconn* c, const DescriptionTable& d,
                   bool (*formater)(const Table&, std::int32_t, char*, std::size_t&),
                   Contenu& contenu, PGresult** erreur) {
    const char* sorte = d.sorte;
    PGresult* r = requete(c, d.sql.toutLire, 0, nullptr, erreur);
    if (r == nullptr) {
        return false;
    }
    // Le paquet et son texte suivent la capacité : hors de la pile.
    Paquet<Table>* z = reserver<Paquet<Table>>();
    if (z == nullptr) {
        avertirProgramme("la mémoire d'un paquet de %ss n'a pas pu être réservée (%s) : "
                         "rien n'est exporté.\n",
                         sorte, std::strerror(errno));
        PQclear(r);
        return false;
    }
    Table& paquet = z->table;
    std::int32_t n = 0;
    bool lu = true;
    for (int i = 0; lu && i <= PQntuples(r); ++i) {
        if (n == TAILLE_MAX || (i == PQntuples(r) && n > 0)) {
            std::size_t longueur = 0;
            lu = formater(paquet, n, z->texte, longueur);
            contenu.octets.append(z->texte, longueur);
            contenu.lignes += n;
            n = 0;
        }
        if (lu && i < PQntuples(r)) {
            lu = lireLigneBase(r, i, d, octetsLignes(paquet), n++);
            if (!lu) {
                avertirProgramme("%s %s de la base : valeur illisible, rien n'est "
                                 "exporté.\n",
                                 sorte, PQgetvalue(r, i, 0));
            }
        }
    }
    PQclear(r);
    rendre(z);
    return lu;
}

bool exporterArticles(PGconn* c, Contenu& contenu, PGresult** erreur) {
    return exporterTable<TableArticles>(c, DESCRIPTION_ARTICLES, formaterArticles, contenu, erreur);
}

bool exporterClients(PGconn* c, Contenu& contenu, PGresult** erreur) {
    return exporterTable<TableClients>(c, DESCRIPTION_CLIENTS, formaterClients, contenu, erreur);
}

// Par le remplacement sûr des fichiers de données : jamais un fichier à moitié écrit.
bool ecrire(const char* dossier, const char* nom, const Contenu& contenu) {
    char chemin[TAILLE_CHEMIN];
    int n = std::snprintf(chemin, sizeof chemin, "%s/%s", dossier, nom);
    int erreur = ENAMETOOLONG;
    Cible cible;
    if (n > 0 && static_cast<std::size_t>(n) < sizeof chemin &&
        preparerRemplacement(chemin, cible, erreur) &&
        remplacerFichier(cible, contenu.octets.data(), contenu.octets.size(), erreur)) {
        return true;
    }
    avertirProgramme("%s n'a pas pu être écrit (%s).\n", chemin, causeFichier(erreur));
    return false;
}

} // namespace

bool exporterFichiers(pg_conn* c, const char* dossier) {
    Contenu articles{{}, 0}, clients{{}, 0}, commandes{{}, 0};
    PGresult* erreur = nullptr;
    char raison[TAILLE_RAISON] = "";
    bool lu = commande(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", 0, nullptr, &erreur) &&
              exporterArticles(c, articles, &erreur) && exporterClients(c, clients, &erreur) &&
              parcourirCommandesBase(c, ajouterCommande, &commandes, raison) &&
              commande(c, "COMMIT", 0, nullptr, &erreur);
    if (!lu) {
        if (erreur != nullptr || raison[0] == '\0') {
            raisonSurUneLigne(erreur != nullptr ? PQresultErrorMessage(erreur) : PQerrorMessage(c),
                              raison);
        }
        PQclear(erreur);
        avertirProgramme("la base n'a pas pu être lue, rien n'est exporté : %s\n", raison);
        return false;
    }
    if (::mkdir(dossier, 0777) != 0 && errno != EEXIST) {
        avertirProgramme("le dossier %s n'a pas pu être créé (%s).\n", dossier,
                         std::strerror(errno));
        return false;
    }
    if (!ecrire(dossier, nomSansDossier(CHEMIN_ARTICLES), articles) ||
        !ecrire(dossier, nomSansDossier(CHEMIN_CLIENTS), clients) ||
        !ecrire(dossier, nomSansDossier(CHEMIN_COMMANDES), commandes)) {
        return false;
    }
    ecrireProgramme("%lld articles, %lld clients et %lld commandes exportés dans %s.\n",
                    articles.lignes, clients.lignes, commandes.lignes, dossier);
    return true;
}
