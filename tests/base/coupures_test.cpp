// Le serveur (backend) de la sauvegarde terminé à chacune de ses requêtes,
// tour à tour. Dans la base de test seulement, un déclencheur sur chaque
// table que la sauvegarde écrit (avant chaque requête) et un déclencheur
// différé (la validation) tirent un numéro d'une séquence, que l'annulation
// de la transaction ne rend pas ; au numéro k choisi par le test, le serveur
// de la connexion se termine. Une exécution sans coupure compte les points
// et donne ce que la base doit tenir ; puis, pour k = 1..N, la même session
// sur une copie de la base de départ : la sauvegarde finit, la base tient
// les mêmes lignes, une seule sauvegarde, rien d'appliqué deux fois.
#include "base_de_test.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using essai::DELAI;

const std::string ARTICLES = "\t 12\t  1.50\t 2.00\t 4.25\n\t 20\t  0.75\t 1.20\t 2.30\n";
const std::string CLIENTS = "1 10.00 0\n2 3.00 1\n";
const std::string MENU = "Vous choisissez: ";

// Le piège. Sans cible (0), chaque point est noté dans coupure_journal avec
// sa requête ; « coupure.hors » laisse passer ce que le test écrit lui-même.
const char* const PIEGE[] = {
    "CREATE SEQUENCE coupure_points",
    "CREATE TABLE coupure (cible bigint NOT NULL)",
    "INSERT INTO coupure VALUES (0)",
    "CREATE TABLE coupure_journal (n bigint PRIMARY KEY, quoi text NOT NULL)",
    "CREATE FUNCTION couper() RETURNS trigger LANGUAGE plpgsql AS $$ "
    "DECLARE n bigint; c bigint; BEGIN "
    "IF current_setting('coupure.hors', true) = 'oui' THEN RETURN NULL; END IF; "
    "n := nextval('coupure_points'); SELECT cible INTO c FROM coupure; "
    "IF c = 0 THEN INSERT INTO coupure_journal VALUES (n, CASE WHEN TG_WHEN = 'AFTER' "
    "THEN 'COMMIT' ELSE TG_OP || ' ' || TG_TABLE_NAME END); "
    "ELSIF n = c THEN PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(10); "
    "END IF; RETURN NULL; END $$",
    "CREATE CONSTRAINT TRIGGER couper_validation AFTER INSERT ON sauvegardes DEFERRABLE "
    "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION couper()",
};
const char* const TABLES[] = {"sauvegardes", "clients",         "articles",
                              "commandes",   "lignes_commande", "etats_commandes"};

// Ce que la base tient, sans ce qui change d'une exécution à l'autre (dates,
// numéros tirés de séquences) : les lignes dans leur ordre, les commandes
// avec leurs lignes, le nombre de sauvegardes, et si une sauvegarde a deux
// commandes.
const char* const ETAT[] = {
    "SELECT 'article ' || ref || ' ' || poids || ' ' || volume || ' ' || prix FROM articles "
    "ORDER BY rang",
    "SELECT 'client ' || num || ' ' || cagnotte || ' ' || etat FROM clients ORDER BY rang",
    "SELECT 'commande ' || c.client || ' ' || c.total || ' ' || c.deduit || ' ' || c.credit || "
    "' :' || coalesce((SELECT string_agg(' ' || l.rang || ':' || l.ref || ':' || l.qte || ':' "
    "|| coalesce(l.prix_unitaire::text, '?'), '' ORDER BY l.rang) FROM lignes_commande l "
    "WHERE l.commande = c.id), '') FROM commandes c ORDER BY c.id",
    "SELECT 'sauvegardes ' || count(*) FROM sauvegardes",
    "SELECT 'commandes ' || count(*) || ', sauvegardes distinctes ' || count(DISTINCT "
    "sauvegarde) FROM commandes",
};

struct Cas {
    const char* nom;
    bool responsable;     // donnee/mdp.txt, le mot de passe dans l'entrée
    std::string session;  // jusqu'au menu où l'on attend
    const char* ailleurs; // écrit par une autre caisse pendant l'attente, ou rien
    std::string depart;
};

const Cas CAS[] = {
    // Ajoute l'article 30, modifie le 20, supprime le 12 ; ajoute le client 3,
    // suspend le 1, supprime le 2 : des requêtes sur les deux tables.
    {"responsable", true,
     "1\npatron2026\n5\n30\n1\n1\n1\n7\n20\n5.00\n5.00\n5.00\n6\n12\n8\n3\n9\n1\n0\n10\n2\n0\n",
     nullptr, "11\n"},
    // Le client 1 prend un 12 et déduit 2.00 : la sortie simple, en salve.
    {"client_en_salve", false, "2\n1\n0\n50\n50\n2\n12\n1\n", nullptr, "9\n1\n2.00\n"},
    // La même, une autre caisse ayant changé la cagnotte entre-temps : la
    // salve se replie sur la fusion verrouillée.
    {"client_fusion", false, "2\n1\n0\n50\n50\n2\n12\n1\n",
     "UPDATE clients SET cagnotte = 20 WHERE num = 1", "9\n1\n2.00\n"},
};

// Une connexion à une base de test.
using Connexion = std::unique_ptr<PGconn, decltype(&PQfinish)>;

Connexion connecter(const std::string& base) {
    return Connexion(PQconnectdb(("dbname=" + base).c_str()), &PQfinish);
}

// Les lignes rendues, une par ligne de texte ; chaque requête doit passer.
std::string executer(const Connexion& c, const std::string& sql) {
    PGresult* r = PQexec(c.get(), sql.c_str());
    ExecStatusType e = PQresultStatus(r);
    EXPECT_TRUE(e == PGRES_COMMAND_OK || e == PGRES_TUPLES_OK)
        << sql << " : " << PQresultErrorMessage(r);
    std::string lignes;
    for (int i = 0; e == PGRES_TUPLES_OK && i < PQntuples(r); ++i) {
        lignes += std::string(PQgetvalue(r, i, 0)) + "\n";
    }
    PQclear(r);
    return lignes;
}

// Ce qu'une exécution a donné.
struct Fin {
    int code;
    std::string sortie; // numéros de commande effacés
    std::string erreur;
    std::string etat;
    bool numeroJuste; // le numéro annoncé est celui de la commande dans la base
    long long points; // le dernier numéro tiré
};

class Coupures : public essai::SurLaBase, public ::testing::WithParamInterface<Cas> {
  protected:
    // Une copie de la base de départ, piège compris, visée par « cible ».
    Fin jouer(long long cible) {
        std::string base = nom_ + "_k" + std::to_string(cible);
        autres_.push_back(base);
        EXPECT_TRUE(essai::psql("postgres", "CREATE DATABASE " + base + " TEMPLATE " + nom_));
        conf("dbname=" + base + "\n");
        Connexion c = connecter(base);
        executer(c, "UPDATE coupure SET cible = " + std::to_string(cible));
        const Cas& cas = GetParam();
        lanceur::Session s = lanceur::demarrer(MAGASIN_PROGRAMME, dossier_.chemin.string());
        lanceur::envoyer(s, cas.session);
        EXPECT_TRUE(lanceur::attendreTexte(s, MENU, DELAI)) << s.lu;
        if (cas.ailleurs != nullptr) {
            executer(c, std::string("SET coupure.hors = 'oui'; ") + cas.ailleurs);
        }
        lanceur::envoyer(s, cas.depart);
        Fin r;
        r.code = lanceur::terminer(s, DELAI);
        r.erreur = s.erreur;
        r.numeroJuste = true;
        std::smatch m;
        if (std::regex_search(s.lu, m, std::regex("Commande n° ([0-9]+) enregistrée"))) {
            r.numeroJuste = executer(c, "SELECT max(id) FROM commandes") == m[1].str() + "\n";
        }
        r.sortie = std::regex_replace(s.lu, std::regex("n° [0-9]+"), "n° N");
        for (const char* sql : ETAT) {
            r.etat += executer(c, sql);
        }
        // « 0 » d'abord, ajouté : g++ 12 à -O3 voit un faux chevauchement dans "0" + texte.
        std::string points = "0";
        points += executer(c, "SELECT last_value FROM coupure_points WHERE is_called");
        r.points = std::stoll(points);
        return r;
    }

    // Ce que chaque point de la session sans coupure a été ; ceux d'une
    // transaction annulée (la salve repliée) n'ont pas laissé leur nom.
    std::map<long long, std::string> journal() {
        Connexion c = connecter(nom_ + "_k0");
        std::map<long long, std::string> points;
        std::string lignes = executer(c, "SELECT n || ' ' || quoi FROM coupure_journal");
        for (std::size_t d = 0, f; (f = lignes.find('\n', d)) != std::string::npos; d = f + 1) {
            std::size_t blanc = lignes.find(' ', d);
            points[std::stoll(lignes.substr(d, blanc - d))] =
                lignes.substr(blanc + 1, f - blanc - 1);
        }
        return points;
    }
};

TEST_P(Coupures, ChaqueRequeteCoupeeLaSauvegardeFinitUneSeuleFois) {
    const Cas& cas = GetParam();
    remplir(ARTICLES, CLIENTS);
    if (cas.responsable) {
        essai::ecrire(donnee("mdp.txt"),
                      essai::lire(fs::path(MAGASIN_SOURCES) / "exemple/donnee/mdp.txt"));
    }
    {
        Connexion c = connecter(nom_);
        for (const char* sql : PIEGE) {
            executer(c, sql);
        }
        for (const char* table : TABLES) {
            executer(c, std::string("CREATE TRIGGER couper BEFORE INSERT OR UPDATE OR DELETE ON ") +
                            table + " FOR EACH STATEMENT EXECUTE FUNCTION couper()");
        }
    }
    const Fin sans = jouer(0);
    ASSERT_EQ(sans.code, 0) << sans.erreur;
    ASSERT_EQ(sans.erreur, "");
    ASSERT_TRUE(sans.numeroJuste) << sans.sortie;
    ASSERT_NE(sans.etat.find("sauvegardes 1\n"), std::string::npos) << sans.etat;
    std::map<long long, std::string> points = journal();
    std::printf("%lld points :", sans.points);
    for (long long k = 1; k <= sans.points; ++k) {
        auto nom = points.find(k);
        std::printf(" %s,", nom != points.end() ? nom->second.c_str() : "(annulé)");
    }
    std::printf("\n");
    ASSERT_GE(sans.points, 3) << "l'identifiant, un changement, la validation";
    EXPECT_EQ(points[sans.points], "COMMIT");
    for (long long k = 1; k <= sans.points; ++k) {
        auto nom = points.find(k);
        SCOPED_TRACE("coupé au point " + std::to_string(k) + " : " +
                     (nom != points.end() ? nom->second : "requête d'une transaction annulée"));
        const Fin r = jouer(k);
        EXPECT_GE(r.points, k) << "la coupure n'a pas eu lieu";
        EXPECT_EQ(r.code, 0) << r.erreur;
        EXPECT_EQ(r.erreur, sans.erreur);
        EXPECT_EQ(r.sortie, sans.sortie);
        EXPECT_TRUE(r.numeroJuste) << r.sortie;
        EXPECT_EQ(r.etat, sans.etat);
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, Coupures, ::testing::ValuesIn(CAS),
                         [](const ::testing::TestParamInfo<Cas>& p) { return p.param.nom; });

} // namespace
