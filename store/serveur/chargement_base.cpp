#include "store/serveur/base_lecture.h"

#include "shell/texte/sortie.h"
#include "store/serveur/base_sql.h"
#include "store/serveur/lignes_base.h"
#include "store/tables/lignes.h"

#include <cstdio>
#include <cstring>

namespace {

// Au plus TAILLE_MAX lignes, dans leur ordre, du résultat « r » dans
// « lignes » ; au-delà, le dire comme un fichier trop long, avec le nombre
// de lignes de la base. Faux (le texte du serveur dans « raison ») si le
// serveur n'a pas donné les lignes.
bool lireLignes(PGconn* c, const DescriptionTable& d, const PGresult* r, void* lignes,
                std::int32_t& nb, char (&raison)[TAILLE_RAISON]) {
    nb = 0;
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        raisonDe(c, r, raison);
        return false;
    }
    int n = PQntuples(r);
    for (int i = 0; i < n && i < TAILLE_MAX; ++i) {
        if (!lireLigneBase(r, i, d, lignes, nb)) {
            avertirf("Attention : dans la base, %s %s : valeur illisible, les lignes suivantes ne "
                     "sont pas chargées.\n",
                     d.sorte, PQgetvalue(r, i, 0));
            break;
        }
        ++nb;
    }
    if (n > TAILLE_MAX && nb == TAILLE_MAX) {
        PGresult* erreur = nullptr;
        PGresult* compte = requete(c, d.sql.compter, 0, nullptr, &erreur);
        if (compte == nullptr) {
            noterRaison(c, erreur, raison);
            return false;
        }
        avertir("Tableau plein");
        avertirf("\nAttention : la base tient %s %s, la capacité de ce programme est de %d "
                 "(MAGASIN_CAPACITE à sa construction) : les autres ne sont ni chargés ni "
                 "touchés.\n",
                 PQgetvalue(compte, 0, 0), d.pluriel, TAILLE_MAX);
        PQclear(compte);
    }
    return true;
}

// La même lecture, la requête envoyée et attendue seule.
bool chargerLignes(PGconn* c, const DescriptionTable& d, void* lignes, std::int32_t& nb,
                   char (&raison)[TAILLE_RAISON]) {
    char limite[16];
    std::snprintf(limite, sizeof limite, "%d", TAILLE_MAX + 1);
    const char* p[] = {limite};
    PGresult* r = executer(c, d.sql.charger, 1, p);
    bool lu = lireLignes(c, d, r, lignes, nb, raison);
    PQclear(r);
    return lu;
}

// Les lignes lues deviennent celles de la table, et ses lignes chargées.
template <typename Table> void retenir(Table& t, std::int32_t nb) {
    t.suiteNonChargee = false;
    t.origine.fichier = {};
    retenirOrigine(t, nb);
}

// Les lignes lues deviennent celles de la table, et ses lignes chargées.
template <typename Table>
bool chargerTable(PGconn* c, Table& t, std::int32_t& nb, char (&raison)[TAILLE_RAISON]) {
    if (!chargerLignes(c, decrire(t), octetsLignes(t), nb, raison)) {
        nb = 0;
        return false;
    }
    retenir(t, nb);
    return true;
}

} // namespace

bool lireTablesBase(pg_conn* c, TableArticles& articles, std::int32_t& nbArticles,
                    TableClients& clients, std::int32_t& nbClients, char (&raison)[TAILLE_RAISON]) {
    return chargerTable(c, articles, nbArticles, raison) &&
           chargerTable(c, clients, nbClients, raison);
}

bool envoyerChargement(SourceDonnees& source) {
    PGconn* c = source.ouverte;
    char limite[16];
    std::snprintf(limite, sizeof limite, "%d", TAILLE_MAX + 1);
    const char* p[] = {limite};
    // Le schéma et les deux tables dans un seul instantané, en une seule
    // attente du serveur.
    const RequeteEnFile file[] = {
        {"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", 0, nullptr},
        {SELECT_VERSION_SCHEMA, 0, nullptr},
        {DESCRIPTION_ARTICLES.sql.charger, 1, p},
        {DESCRIPTION_CLIENTS.sql.charger, 1, p},
        {"COMMIT", 0, nullptr},
    };
    constexpr int NB = sizeof file / sizeof file[0];
    PGresult* r[NB];
    bool recu = envoyerEnFile(c, file, NB, r);
    bool schema = jugerSchema(c, recu ? r[1] : nullptr, source.schemaAncien);
    if (schema) {
        source.tablesLues[0] = r[2];
        source.tablesLues[1] = r[3];
        r[2] = r[3] = nullptr;
    }
    for (PGresult* un : r) {
        PQclear(un);
    }
    return schema;
}

bool chargerDepuisBase(SourceDonnees& source, TableArticles& articles, std::int32_t& nbArticles,
                       TableClients& clients, std::int32_t& nbClients) {
    nbArticles = nbClients = 0;
    // Sans tables lues à l'ouverture, la même lecture maintenant.
    if (source.tablesLues[0] == nullptr) {
        char serveur[512], raison[TAILLE_RAISON];
        if (source.ouverte == nullptr &&
            (source.ouverte = connecter(source, serveur, raison)) == nullptr) {
            return false;
        }
        if (!envoyerChargement(source)) {
            return false;
        }
    }
    PGconn* c = source.ouverte;
    char raison[TAILLE_RAISON] = "";
    bool charge = lireLignes(c, DESCRIPTION_ARTICLES, source.tablesLues[0], octetsLignes(articles),
                             nbArticles, raison) &&
                  lireLignes(c, DESCRIPTION_CLIENTS, source.tablesLues[1], octetsLignes(clients),
                             nbClients, raison);
    for (pg_result*& r : source.tablesLues) {
        PQclear(r);
        r = nullptr;
    }
    if (!charge) {
        char serveur[512];
        decrireServeur(c, serveur);
        avertirProgramme("les données n'ont pas pu être lues sur le serveur PostgreSQL (%s) : %s\n",
                         serveur, raison);
        nbArticles = nbClients = 0;
        return false;
    }
    retenir(articles, nbArticles);
    retenir(clients, nbClients);
    // La connexion reste ouverte : la sauvegarde de la session s'en sert.
    return true;
}
