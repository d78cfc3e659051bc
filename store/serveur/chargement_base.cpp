#include "store/serveur/base_lecture.h"

#include "shell/texte/sortie.h"
#include "store/serveur/base_sql.h"
#include "store/serveur/lignes_base.h"
#include "store/tables/lignes.h"

#include <cstdio>
#include <cstring>

namespace {

void noterRaison(PGconn* c, PGresult* erreur, char (&raison)[TAILLE_RAISON]) {
    raisonSurUneLigne(erreur != nullptr ? PQresultErrorMessage(erreur) : PQerrorMessage(c), raison);
    PQclear(erreur);
}

// Au plus TAILLE_MAX lignes, dans leur ordre, dans « lignes » ; au-delà, le
// dire comme un fichier trop long, avec le nombre de lignes de la base.
bool chargerLignes(PGconn* c, const DescriptionTable& d, void* lignes, std::int32_t& nb,
                   char (&raison)[TAILLE_RAISON]) {
    char limite[16];
    std::snprintf(limite, sizeof limite, "%d", TAILLE_MAX + 1);
    const char* p[] = {limite};
    PGresult* erreur = nullptr;
    PGresult* r = requete(c, d.sql.charger, 1, p, &erreur);
    if (r == nullptr) {
        noterRaison(c, erreur, raison);
        return false;
    }
    int n = PQntuples(r);
    nb = 0;
    for (int i = 0; i < n && i < TAILLE_MAX; ++i) {
        if (!lireLigneBase(r, i, d, lignes, nb)) {
            avertirf("Attention : dans la base, %s %s : valeur illisible, les lignes suivantes ne "
                     "sont pas chargées.\n",
                     d.sorte, PQgetvalue(r, i, 0));
            break;
        }
        ++nb;
    }
    PQclear(r);
    if (n > TAILLE_MAX && nb == TAILLE_MAX) {
        r = requete(c, d.sql.compter, 0, nullptr, &erreur);
        if (r == nullptr) {
            noterRaison(c, erreur, raison);
            return false;
        }
        avertir("Tableau plein");
        avertirf("\nAttention : la base tient %s %s, la capacité de ce programme est de %d "
                 "(MAGASIN_CAPACITE à sa construction) : les autres ne sont ni chargés ni "
                 "touchés.\n",
                 PQgetvalue(r, 0, 0), d.pluriel, TAILLE_MAX);
        PQclear(r);
    }
    return true;
}

// Les lignes lues deviennent celles de la table, et ses lignes chargées.
template <typename Table>
bool chargerTable(PGconn* c, Table& t, std::int32_t& nb, char (&raison)[TAILLE_RAISON]) {
    if (!chargerLignes(c, decrire(t), octetsLignes(t), nb, raison)) {
        nb = 0;
        return false;
    }
    t.suiteNonChargee = false;
    t.origine.fichier = {};
    retenirOrigine(t, nb);
    return true;
}

} // namespace

bool lireTablesBase(pg_conn* c, TableArticles& articles, std::int32_t& nbArticles,
                    TableClients& clients, std::int32_t& nbClients, char (&raison)[TAILLE_RAISON]) {
    return chargerTable(c, articles, nbArticles, raison) &&
           chargerTable(c, clients, nbClients, raison);
}

bool chargerDepuisBase(SourceDonnees& source, TableArticles& articles, std::int32_t& nbArticles,
                       TableClients& clients, std::int32_t& nbClients) {
    PGconn* c = source.ouverte;
    char raison[TAILLE_RAISON] = "";
    bool charge = commande(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY") &&
                  lireTablesBase(c, articles, nbArticles, clients, nbClients, raison) &&
                  commande(c, "COMMIT");
    if (!charge) {
        if (raison[0] == '\0') {
            raisonSurUneLigne(PQerrorMessage(c), raison);
        }
        char serveur[512];
        decrireServeur(c, serveur);
        avertirProgramme("les données n'ont pas pu être lues sur le serveur PostgreSQL (%s) : %s\n",
                         serveur, raison);
    }
    fermerDonnees(source);
    return charge;
}
