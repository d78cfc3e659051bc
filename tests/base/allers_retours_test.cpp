// Les allers-retours d'une session client avec le serveur, comptés par le
// relais tests/outils/allers_retours.cpp placé entre le client et le
// serveur de test : la connexion coûte ce que coûte l'authentification, le
// travail de la session (chargement, sauvegarde) au plus deux.
#include "commande_numerotee.h"
#include "dossier_de_test.h"
#include "lanceur.h"
#include "relais_de_test.h"
#include "serveur_de_test.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using essai::Comptes;
using essai::demarrerRelais;
using essai::finirRelais;
using essai::Relais;

constexpr int DELAI = 60;

// Les allers-retours d'une connexion jusqu'à son premier ReadyForQuery,
// selon la méthode qu'a demandée le serveur ; -1 pour une autre méthode.
int coutAuthentification(const std::string& methode) {
    if (methode == "aucune") {
        return 1; // StartupMessage, puis AuthenticationOk… ReadyForQuery
    }
    if (methode == "clair" || methode == "md5") {
        return 2; // le mot de passe demandé, puis donné
    }
    if (methode.rfind("SCRAM-", 0) == 0) {
        return 3; // SASL, SASLContinue, SASLFinal
    }
    return -1;
}

std::string valeur(const Comptes& comptes, const char* cle) {
    auto it = comptes.find(cle);
    return it == comptes.end() ? "" : it->second;
}

long nombre(const Comptes& comptes, const char* cle) {
    const std::string v = valeur(comptes, cle);
    return v.empty() ? -1 : std::strtol(v.c_str(), nullptr, 10);
}

// Une mesure entière : une connexion en clair arrivée à ReadyForQuery, puis
// le client qui ferme.
void verifierMesure(const Comptes& comptes) {
    EXPECT_EQ(valeur(comptes, "code"), "0");
    EXPECT_EQ(valeur(comptes, "fin"), "client");
    EXPECT_EQ(valeur(comptes, "chiffrement"), "non") << "sslmode=disable : ni SSL ni GSS";
    EXPECT_EQ(valeur(comptes, "pret"), "oui");
}

// Le serveur de test joint en TCP (PGHOST, PGPORT, PGPASSWORD), par un relais
// que chaque test démarre.
class AllersRetours : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!essai::serveurDisponible()) {
            std::printf("IGNORÉ : pas de serveur PostgreSQL de test\n");
            GTEST_SKIP();
        }
        const char* hote = std::getenv("PGHOST");
        if (hote == nullptr || *hote == '\0' || *hote == '/') {
            std::printf("IGNORÉ : le serveur de test n'écoute pas en TCP (PGHOST=%s)\n",
                        hote == nullptr ? "" : hote);
            GTEST_SKIP();
        }
    }

    // Un test arrêté en route n'attend pas le délai du relais.
    void TearDown() override {
        if (relais_.pid > 0) {
            ::kill(relais_.pid, SIGKILL);
            finirRelais(relais_, comptes_);
        }
    }

    std::string viaRelais(const std::string& base) const {
        return "host=127.0.0.1 port=" + std::to_string(relais_.port) + " dbname=" + base +
               " sslmode=disable";
    }

    essai::DossierNeuf dossier_{"magasin-allers-retours"};
    fs::path comptes_ = dossier_.chemin / "comptes";
    Relais relais_;
};

// Le relais lui-même, sur des requêtes de libpq dont on connaît le compte : le
// travail après la connexion compte une salve par réponse attendue.
TEST_F(AllersRetours, LeRelaisCompteLesRequetesDeLibpq) {
    struct Cas {
        const char* nom;
        int requetes;
        bool pipeline;
        long attendu;
    };
    const Cas cas[] = {
        {"une requête", 1, false, 1},
        {"deux requêtes l'une après l'autre", 2, false, 2},
        {"deux requêtes en pipeline, une synchronisation", 2, true, 1},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_TRUE(demarrerRelais(relais_, comptes_, false));
        PGconn* connexion = PQconnectdb(viaRelais("postgres").c_str());
        EXPECT_EQ(PQstatus(connexion), CONNECTION_OK) << PQerrorMessage(connexion);
        if (c.pipeline) {
            EXPECT_EQ(PQenterPipelineMode(connexion), 1);
            for (int i = 0; i < c.requetes; ++i) {
                EXPECT_EQ(PQsendQueryParams(connexion, "SELECT 1", 0, nullptr, nullptr, nullptr,
                                            nullptr, 0),
                          1);
            }
            EXPECT_EQ(PQpipelineSync(connexion), 1);
            // Chaque requête, puis la synchronisation.
            for (int i = 0; i < c.requetes; ++i) {
                PGresult* r = PQgetResult(connexion);
                EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(connexion);
                PQclear(r);
                EXPECT_EQ(PQgetResult(connexion), nullptr);
            }
            PGresult* r = PQgetResult(connexion);
            EXPECT_EQ(PQresultStatus(r), PGRES_PIPELINE_SYNC);
            PQclear(r);
        } else {
            for (int i = 0; i < c.requetes; ++i) {
                PGresult* r = PQexec(connexion, "SELECT 1");
                EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(connexion);
                PQclear(r);
            }
        }
        PQfinish(connexion);
        const auto comptes = finirRelais(relais_, comptes_);
        verifierMesure(comptes);
        const std::string methode = valeur(comptes, "authentification");
        EXPECT_EQ(nombre(comptes, "connexion"), coutAuthentification(methode)) << methode;
        EXPECT_EQ(nombre(comptes, "session"), c.attendu);
    }
}

// Une session client entière (magasin --client : un article, puis quitter
// en déduisant de la cagnotte) : la connexion, le chargement et la
// sauvegarde, chacun en une salve (une transaction en pipeline).
TEST_F(AllersRetours, UneSessionClientEnDeuxAllersRetoursApresLaConnexion) {
    const std::string nom = "allers_" + std::to_string(::getpid());
    PGconn* postgres = PQconnectdb("dbname=postgres");
    ASSERT_EQ(PQstatus(postgres), CONNECTION_OK) << PQerrorMessage(postgres);
    auto sql = [&](const std::string& requete) {
        PGresult* r = PQexec(postgres, requete.c_str());
        const bool fait = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return fait;
    };
    ASSERT_TRUE(sql("CREATE DATABASE " + nom)) << PQerrorMessage(postgres);
    struct Nettoyer {
        std::function<void()> f;
        ~Nettoyer() { f(); }
    } nettoyer{[&] {
        sql("DROP DATABASE IF EXISTS " + nom + " WITH (FORCE)");
        PQfinish(postgres);
    }};

    // Le schéma et les données, sans le relais.
    const fs::path donnee = dossier_.chemin / "donnee";
    fs::create_directory(donnee);
    essai::ecrire(donnee / "base.conf", "dbname=" + nom + "\n");
    essai::ecrire(donnee / "articles.txt", "\t 12\t  1.50\t 2.00\t 4.25\n");
    essai::ecrire(donnee / "client.txt", "1 10.00 0\n");
    essai::ecrire(donnee / "commandes.txt", "");
    for (const char* operation : {"creer", "importer"}) {
        lanceur::Execution r = lanceur::executer(MAGASIN_BASE, dossier_.chemin.string(), "", DELAI,
                                                 nullptr, 0, nullptr, {operation});
        ASSERT_EQ(r.code, 0) << operation << " : " << r.erreur;
    }
    for (const char* fichier : {"articles.txt", "client.txt", "commandes.txt"}) {
        fs::remove(donnee / fichier);
    }

    // Client 1, sans budget, grande voiture, un article 12, quitte en
    // déduisant 2.00. --suite : une reconnexion se compte aussi.
    ASSERT_TRUE(demarrerRelais(relais_, comptes_, true));
    essai::ecrire(donnee / "base.conf", viaRelais(nom) + "\n");
    lanceur::Execution r = lanceur::executer(MAGASIN_PROGRAMME, dossier_.chemin.string(),
                                             "1\n0\n50\n50\n2\n12\n1\n9\n1\n2.00\n", DELAI, nullptr,
                                             0, nullptr, {"--client"});
    const auto comptes = finirRelais(relais_, comptes_);
    EXPECT_EQ(r.code, 0) << lanceur::decrire(r) << r.erreur;
    EXPECT_EQ(r.erreur, "");
    verifierMesure(comptes);
    const std::string methode = valeur(comptes, "authentification");
    const long connexion = nombre(comptes, "connexion"), session = nombre(comptes, "session");
    std::printf("allers-retours : connexion %ld, session %ld\n", connexion, session);
    std::printf("(authentification %s, %ld connexion(s) TCP)\n", methode.c_str(),
                nombre(comptes, "connexions"));
    EXPECT_EQ(connexion, coutAuthentification(methode))
        << "la connexion coûte ce que coûte l'authentification « " << methode << " »";
    EXPECT_LE(session, 2) << "le chargement puis la sauvegarde, chacun en un aller-retour";
    if (methode == "aucune") {
        EXPECT_LE(connexion + session, 3);
    }

    // La sauvegarde a bien eu lieu : 10.00 + 0.425 - 2.00, rangé 8.43.
    essai::ecrire(donnee / "base.conf", "dbname=" + nom + "\n");
    lanceur::Execution e = lanceur::executer(MAGASIN_BASE, dossier_.chemin.string(), "", DELAI,
                                             nullptr, 0, nullptr, {"exporter", "export"});
    EXPECT_EQ(e.code, 0) << e.erreur;
    EXPECT_EQ(essai::lire(dossier_.chemin / "export" / "client.txt"), "1 8.43 0\n");
    EXPECT_NE(essai::lire(dossier_.chemin / "export" / "commandes.txt")
                  .find("\t1\t4.25\t2.00\t0.43\t12:1:4.25\n"),
              std::string::npos);
}

} // namespace
