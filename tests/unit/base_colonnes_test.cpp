// Les requêtes tirées des colonnes des tables : exactement les textes que le
// schéma et les sauvegardes ont toujours envoyés (des bases déjà créées en
// dépendent), et la relecture d'une ligne de résultat dans l'ordre des colonnes.
#include "store/base_colonnes.h"
#include "store/lignes.h"
#include "store/reserve.h"

#include <gtest/gtest.h>

namespace {

struct Cas {
    const char* nom;
    const char* compose;
    const char* attendu;
};

constexpr TexteSql A_CHARGER =
    composerSql<LignesArticles>("SELECT {c} FROM {t} ORDER BY rang LIMIT $1");
constexpr TexteSql C_VERROUILLER = composerSql<LignesClients>(
    "SELECT {c} FROM {t} WHERE {k} = ANY($1::integer[]) ORDER BY {k} FOR UPDATE");
constexpr TexteSql A_MODIFIER = composerSql<LignesArticles>("UPDATE {t} SET {a} WHERE {k} = $1");
constexpr TexteSql C_MODIFIER = composerSql<LignesClients>("UPDATE {t} SET {a} WHERE {k} = $1");
constexpr TexteSql A_AJOUTER = composerSql<LignesArticles>("INSERT INTO {t} ({c}) VALUES ({p})");
constexpr TexteSql C_IMPORTER =
    composerSql<LignesClients>("INSERT INTO {t} ({c}) VALUES ({p}) ON CONFLICT ({k}) DO NOTHING");
constexpr TexteSql A_CREER = composerSql<LignesArticles>("CREATE TABLE t ({d})");
constexpr TexteSql C_CREER = composerSql<LignesClients>("CREATE TABLE t ({d})");

TEST(RequetesDesColonnes, MemesTextesQueCeuxEcritsALaMain) {
    const Cas cas[] = {
        {"charger", A_CHARGER.texte,
         "SELECT ref, poids, volume, prix FROM articles ORDER BY rang LIMIT $1"},
        {"verrouiller", C_VERROUILLER.texte,
         "SELECT num, cagnotte, etat FROM clients WHERE num = ANY($1::integer[]) ORDER BY num "
         "FOR UPDATE"},
        {"modifier articles", A_MODIFIER.texte,
         "UPDATE articles SET poids = $2, volume = $3, prix = $4 WHERE ref = $1"},
        {"modifier clients", C_MODIFIER.texte,
         "UPDATE clients SET cagnotte = $2, etat = $3 WHERE num = $1"},
        {"ajouter", A_AJOUTER.texte,
         "INSERT INTO articles (ref, poids, volume, prix) VALUES ($1, $2, $3, $4)"},
        {"importer", C_IMPORTER.texte,
         "INSERT INTO clients (num, cagnotte, etat) VALUES ($1, $2, $3) ON CONFLICT (num) DO "
         "NOTHING"},
        {"créer articles", A_CREER.texte,
         "CREATE TABLE t (ref integer NOT NULL UNIQUE, poids numeric NOT NULL, volume numeric "
         "NOT NULL, prix numeric NOT NULL)"},
        {"créer clients", C_CREER.texte,
         "CREATE TABLE t (num integer NOT NULL UNIQUE, cagnotte numeric NOT NULL, etat integer "
         "NOT NULL)"},
    };
    for (const Cas& c : cas) {
        EXPECT_STREQ(c.compose, c.attendu) << c.nom;
    }
}

// Les paramètres d'une ligne : un entier tel quel, un décimal comme le
// fichier l'écrit, dans l'ordre des colonnes.
TEST(RequetesDesColonnes, ParametresDUneLigneDansLOrdreDesColonnes) {
    // Les colonnes suivent la capacité : hors de la pile.
    LignesClients* t = reserver<LignesClients>();
    ASSERT_NE(t, nullptr);
    LignesClients& clients = *t;
    clients.numClient[1] = 42;
    clients.cagnotte[1] = -0.001f;
    clients.etat[1] = 1;
    Parametres<LignesClients> p;
    parametresLigne(clients, 1, p);
    EXPECT_STREQ(p.valeurs[0], "42");
    EXPECT_STREQ(p.valeurs[1], "0.00");
    EXPECT_STREQ(p.valeurs[2], "1");
    rendre(t);

    ArticleLu lu{7, 1.5f, 2.25f, 3.0f};
    Parametres<LignesArticles> q;
    parametresLus<LignesArticles>(lu, q);
    EXPECT_STREQ(q.valeurs[0], "7");
    EXPECT_STREQ(q.valeurs[3], "3.00");
}

} // namespace
