// Une sauvegarde sur le serveur n'attend jamais en silence ni pour toujours :
// une ligne tenue par une autre connexion (dite après 2 s, 10 s au plus, sans
// reprise ni rien d'appliqué), la réponse du COMMIT perdue (faite une fois et
// dite faite), un réseau devenu muet (fini dans le temps de la sauvegarde) ;
// et deux serveurs dans base.conf, le secours promu entre deux sessions. Le
// réseau passe par le relais allers_retours et ses pannes. Les suites
// Attentes et DeuxServeurs attendent plus de 10 s : étiquette long.
#include "base_de_test.h"
#include "relais_de_test.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using essai::DELAI;
using essai::psql;

using Horloge = std::chrono::steady_clock;

const std::string ARTICLES = "\t 12\t  1.50\t 2.00\t 4.25\n";
const std::string CLIENTS = "1 10.00 0\n2 3.00 0\n";
// Le client 1 prend un article 12 (crédit 0.425) et attend au menu ; en
// partant, il déduit 2.00 : 10.00 + 0.425 - 2.00, rangé 8.43.
const std::string ACHAT = "2\n1\n0\n50\n50\n2\n12\n1\n";
const std::string DEPART = "9\n1\n2.00\n";
const std::string CLIENTS_APRES = "1 8.43 0\n2 3.00 0\n";
const std::string MENU = "Vous choisissez: ";
const std::string ANNONCE = "Attente : une autre caisse enregistre sur le serveur…\n";
const std::string GARDEE =
    "Attention : le serveur ne répond pas : les changements de cette session "
    "sont gardés sur cette caisse et seront envoyés dès qu'il répondra.\n";

double secondesDepuis(Horloge::time_point debut) {
    return std::chrono::duration<double>(Horloge::now() - debut).count();
}

// La base de test, jointe par le relais et ses pannes.
class SurLeReseau : public essai::SurLaBase {
  protected:
    void TearDown() override {
        if (relais_.pid > 0) {
            ::kill(relais_.pid, SIGKILL);
            essai::finirRelais(relais_, comptes_);
        }
        SurLaBase::TearDown();
    }

    // base.conf par le relais, démarré avec ces pannes.
    void parLeRelais(const std::vector<std::string>& pannes) {
        ASSERT_TRUE(essai::demarrerRelais(relais_, comptes_, true, pannes));
        conf("host=127.0.0.1 port=" + std::to_string(relais_.port) + " dbname=" + nom_ +
             " sslmode=disable\n");
    }

    // Le relais fini, base.conf de nouveau droit au serveur.
    essai::Comptes sansRelais() {
        essai::Comptes c = essai::finirRelais(relais_, comptes_);
        conf("dbname=" + nom_ + "\n");
        return c;
    }

    // « commandes sauvegardes » : ce que les sauvegardes ont laissé.
    std::string enregistre() {
        std::string n;
        psql(nom_,
             "SELECT (SELECT count(*) FROM commandes) || ' ' || (SELECT count(*) FROM "
             "sauvegardes)",
             &n);
        return n;
    }

    // Rien d'appliqué, rien à moitié : les clients d'avant, ni commande ni
    // sauvegarde (lus sans magasin-base, qui enverrait ce que la caisse garde).
    void rienNEstChange() {
        std::string cagnottes;
        psql(nom_, "SELECT string_agg(num || ' ' || cagnotte, ',' ORDER BY rang) FROM clients",
             &cagnottes);
        EXPECT_EQ(cagnottes, "1 10.00,2 3.00\n");
        EXPECT_EQ(enregistre(), "0 0\n");
    }

    // Une session qui achète, attend au menu, puis part : ce qu'elle a dit, et
    // quand, depuis son départ, elle a dit attendre, puis fini.
    struct Depart {
        int code;
        std::string erreur;
        double annonce, fin;
    };
    Depart partir() {
        lanceur::Session s = lanceur::demarrer(MAGASIN_PROGRAMME, dossier_.chemin.string());
        lanceur::envoyer(s, ACHAT);
        EXPECT_TRUE(lanceur::attendreTexte(s, MENU, DELAI)) << s.lu;
        Horloge::time_point debut = Horloge::now();
        lanceur::envoyer(s, DEPART);
        EXPECT_TRUE(lanceur::attendreErreur(s, ANNONCE, DELAI)) << s.erreur;
        Depart d{0, "", secondesDepuis(debut), 0};
        d.code = lanceur::terminer(s, DELAI);
        d.fin = secondesDepuis(debut);
        d.erreur = s.erreur;
        return d;
    }

    // Le lancement suivant envoie la sauvegarde gardée, une fois : les
    // clients et la commande de la session, et plus rien n'attend.
    void envoyeeAuLancementSuivant() {
        conf("dbname=" + nom_ + "\n");
        lanceur::Execution r = lancer(MAGASIN_PROGRAMME, {}, "");
        EXPECT_EQ(r.erreur.rfind("Sauvegarde gardée du ", 0), 0u) << r.erreur;
        EXPECT_NE(r.erreur.find(" envoyée (client 1).\n"), std::string::npos) << r.erreur;
        EXPECT_EQ(exporte("client.txt"), CLIENTS_APRES);
        EXPECT_EQ(enregistre(), "1 1\n");
        for (const auto& f : fs::directory_iterator(donnee())) {
            EXPECT_NE(f.path().filename().string().rfind(".attente-", 0), 0u) << f.path();
        }
        lanceur::Execution encore = lancer(MAGASIN_PROGRAMME, {}, "");
        EXPECT_EQ(encore.erreur.find("Sauvegarde gardée"), std::string::npos) << encore.erreur;
        EXPECT_EQ(enregistre(), "1 1\n");
    }

    std::string serveur() const {
        return "hôte 127.0.0.1, port " + std::to_string(relais_.port) + ", base " + nom_;
    }

    fs::path comptes_ = dossier_.chemin / "comptes";
    essai::Relais relais_;
};

// La réponse du COMMIT perdue : le relais passe la transaction entière au
// serveur puis coupe la connexion. La reprise trouve l'identifiant de la
// sauvegarde déjà là, ou, quand la validation dure encore (un déclencheur
// différé la fait durer 1 s), le rencontre en l'insérant : la sauvegarde est
// faite, une seule fois, et dite faite.
class CommitPerdu : public SurLeReseau, public ::testing::WithParamInterface<bool> {};

TEST_P(CommitPerdu, LaSauvegardeEstFaiteUneFoisEtDiteFaite) {
    remplir(ARTICLES, CLIENTS);
    if (GetParam()) {
        ASSERT_TRUE(psql(nom_, "CREATE FUNCTION lente() RETURNS trigger LANGUAGE plpgsql AS "
                               "'BEGIN PERFORM pg_sleep(1); RETURN NULL; END'"));
        ASSERT_TRUE(psql(nom_, "CREATE CONSTRAINT TRIGGER lente AFTER INSERT ON sauvegardes "
                               "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                               "lente()"));
    }
    parLeRelais({"--couper-apres", "INSERT INTO sauvegardes"});
    lanceur::Execution r = lancer(MAGASIN_PROGRAMME, {}, ACHAT + DEPART);
    essai::Comptes comptes = sansRelais();
    EXPECT_EQ(r.code, 0) << lanceur::decrire(r) << r.erreur;
    EXPECT_EQ(r.erreur, "");
    EXPECT_EQ(comptes["connexions"], "2") << "la coupure, puis la reprise";
    EXPECT_EQ(exporte("client.txt"), CLIENTS_APRES) << "crédit et déduction, une fois";
    EXPECT_EQ(enregistre(), "1 1\n");
}

INSTANTIATE_TEST_SUITE_P(Validation, CommitPerdu, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "lente" : "immediate";
                         });

class Attentes : public SurLeReseau {};

// Une autre connexion tient la ligne du client (SELECT … FOR UPDATE laissé
// ouvert) ; le serveur ne laisse attendre un verrou que 1 s, la sauvegarde
// garde ses 10 s : elle le dit après 2 s, finit à 10 s sans reprise, et
// rien n'est appliqué.
TEST_F(Attentes, UneLigneTenueAilleursArreteLaSauvegardeApresDixSecondes) {
    remplir(ARTICLES, CLIENTS);
    ASSERT_TRUE(psql("postgres", "ALTER DATABASE " + nom_ + " SET lock_timeout = '1s'"));
    PGconn* tient = PQconnectdb(("dbname=" + nom_).c_str());
    ASSERT_EQ(PQstatus(tient), CONNECTION_OK) << PQerrorMessage(tient);
    for (const char* sql : {"BEGIN", "SELECT * FROM clients WHERE num = 1 FOR UPDATE"}) {
        PGresult* r = PQexec(tient, sql);
        EXPECT_NE(PQresultStatus(r), PGRES_FATAL_ERROR) << PQerrorMessage(tient);
        PQclear(r);
    }
    Depart d = partir();
    PQfinish(tient);
    EXPECT_GE(d.annonce, 1.9);
    EXPECT_LT(d.annonce, 4.0);
    EXPECT_GE(d.fin, 9.9);
    EXPECT_LT(d.fin, 14.0) << "le délai du verrou, sans reprise";
    EXPECT_EQ(d.code, 3);
    EXPECT_EQ(d.erreur, ANNONCE + GARDEE);
    rienNEstChange();
    // Gardée sur la caisse, elle part au lancement suivant.
    envoyeeAuLancementSuivant();
}

// Le réseau se tait au milieu de la sauvegarde : le relais perd la
// transaction et ne fait plus rien passer, ni sur la connexion de la session
// ni sur les nouvelles. La sauvegarde le dit après 2 s, abandonne la
// connexion après 15 s sans réponse, essaie d'en ouvrir d'autres, et finit
// dans ses 40 s, sans rien d'appliqué.
TEST_F(Attentes, UnReseauMuetNeRetientPasLaCaissePlusQueLeTempsDeLaSauvegarde) {
    remplir(ARTICLES, CLIENTS);
    parLeRelais({"--muet-apres", "INSERT INTO sauvegardes"});
    Depart d = partir();
    EXPECT_LT(d.annonce, 4.0);
    EXPECT_GE(d.fin, 15.0) << "une réponse attendue 15 s";
    EXPECT_LE(d.fin, 41.0) << "le temps de toute la sauvegarde";
    EXPECT_EQ(d.code, 3);
    EXPECT_EQ(d.erreur.rfind(ANNONCE, 0), 0u) << d.erreur;
    EXPECT_EQ(d.erreur.size() - d.erreur.rfind(GARDEE), GARDEE.size()) << d.erreur;
    ::kill(relais_.pid, SIGKILL);
    sansRelais();
    rienNEstChange();
    envoyeeAuLancementSuivant();
}

// --- Deux serveurs -----------------------------------------------------------------

// Un primaire et son secours (tests/outils/deux_serveurs.sh), nommés tous les
// deux par base.conf avec target_session_attrs=read-write.
class DeuxServeurs : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string cmd = script("demarrer") + " >" + (grappes_ / "sortie").string();
        int code = std::system(cmd.c_str());
        std::string dit = essai::lire(grappes_ / "sortie");
        if (dit.rfind("IGNORÉ : ", 0) == 0) {
            std::printf("%s", dit.c_str());
            GTEST_SKIP();
        }
        ASSERT_EQ(code, 0) << essai::lire(grappes_ / "journal");
        std::sscanf(essai::lire(grappes_ / "ports").c_str(), "%d %d", &ports_[0], &ports_[1]);
        fs::create_directory(dossier_.chemin / "donnee");
        ASSERT_TRUE(sql(0, "postgres", "CREATE DATABASE magasin"));
        essai::ecrire(dossier_.chemin / "donnee" / "base.conf",
                      "# le primaire, puis son secours\nhost=127.0.0.1,127.0.0.2 port=" +
                          std::to_string(ports_[0]) + "," + std::to_string(ports_[1]) +
                          " dbname=magasin user=postgres target_session_attrs=read-write\n");
    }
    void TearDown() override {
        // Arrête ce qui tourne encore.
        EXPECT_EQ(std::system((script("detruire") + " >/dev/null 2>&1").c_str()), 0);
    }

    std::string script(const std::string& action) const {
        return "bash '" MAGASIN_SOURCES "/tests/outils/deux_serveurs.sh' " + action + " '" +
               grappes_.string() + "'";
    }

    // Une requête sur l'un des deux (0 : le primaire, 1 : le secours).
    bool sql(int serveur, const std::string& base, const std::string& requete,
             std::string* sortie = nullptr) {
        return psql(base + (serveur == 0 ? " -h 127.0.0.1" : " -h 127.0.0.2") + " -p " +
                        std::to_string(ports_[serveur]) + " -U postgres",
                    requete, sortie);
    }

    lanceur::Execution lancer(const char* programme, const std::vector<std::string>& args,
                              const std::string& entree = "") {
        return lanceur::executer(programme, dossier_.chemin.string(), entree, DELAI, nullptr, 0,
                                 nullptr, args);
    }

    std::string hote(int serveur) const {
        return std::string(serveur == 0 ? "hôte 127.0.0.1" : "hôte 127.0.0.2") + ", port " +
               std::to_string(ports_[serveur]) + ", base magasin";
    }

    essai::DossierNeuf dossier_{"magasin-deux"};
    essai::DossierNeuf grappesNeuves_{"magasin-grappes"};
    fs::path grappes_ = grappesNeuves_.chemin;
    int ports_[2] = {0, 0};
};

// Une caisse sauvegarde sur le primaire ; une autre charge, puis le secours
// est promu et l'ancien primaire arrêté avant qu'elle parte : elle sauvegarde
// sur le nouveau primaire, comme la session suivante, base.conf inchangé ; les
// messages nomment le serveur joint.
TEST_F(DeuxServeurs, LeSecoursPromuPrendLaSuiteSansChangerBaseConf) {
    const fs::path donnee = dossier_.chemin / "donnee";
    essai::ecrire(donnee / "articles.txt", ARTICLES);
    essai::ecrire(donnee / "client.txt", CLIENTS);
    essai::ecrire(donnee / "commandes.txt", "");
    for (const char* operation : {"creer", "importer"}) {
        lanceur::Execution r = lancer(MAGASIN_BASE, {operation});
        ASSERT_EQ(r.code, 0) << operation << " : " << r.erreur;
    }
    for (const char* fichier : {"articles.txt", "client.txt", "commandes.txt"}) {
        fs::remove(donnee / fichier);
    }
    lanceur::Execution premiere = lancer(MAGASIN_PROGRAMME, {}, ACHAT + DEPART);
    EXPECT_EQ(premiere.code, 0) << premiere.erreur;
    EXPECT_EQ(premiere.erreur, "");
    // Le secours a reçu la première sauvegarde avant d'être promu.
    std::string vu;
    for (int i = 0; i < 500 && vu != "1\n"; ++i) {
        sql(1, "magasin", "SELECT count(*) FROM sauvegardes", &vu);
        ::usleep(20000);
    }
    ASSERT_EQ(vu, "1\n");

    lanceur::Session pendant = lanceur::demarrer(MAGASIN_PROGRAMME, dossier_.chemin.string());
    lanceur::envoyer(pendant, ACHAT);
    ASSERT_TRUE(lanceur::attendreTexte(pendant, MENU, DELAI)) << pendant.lu;
    ASSERT_EQ(std::system((script("promouvoir") + " >/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((script("arreter") + " primaire >/dev/null").c_str()), 0);
    lanceur::envoyer(pendant, DEPART);
    EXPECT_EQ(lanceur::terminer(pendant, DELAI), 0) << pendant.erreur;
    EXPECT_EQ(pendant.erreur, "");
    lanceur::Execution suivante = lancer(MAGASIN_PROGRAMME, {}, ACHAT + DEPART);
    EXPECT_EQ(suivante.code, 0) << suivante.erreur;
    EXPECT_EQ(suivante.erreur, "");
    std::string clients;
    sql(1, "magasin", "SELECT string_agg(num || ' ' || cagnotte, ',' ORDER BY rang) FROM clients",
        &clients);
    // Trois achats, chacun une fois : 10.00, puis 8.43, 6.86 et 5.29.
    EXPECT_EQ(clients, "1 5.29,2 3.00\n");

    // Les messages nomment le serveur joint, puis, aucun ne répondant, les deux.
    ASSERT_TRUE(sql(1, "magasin", "UPDATE magasin_schema SET version = 7"));
    lanceur::Execution r = lancer(MAGASIN_PROGRAMME, {}, "2\n1\n");
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.erreur, "magasin : le schéma de la base (" + hote(1) +
                            ") est de la version 7, ce programme lit la version 2 : lancez « "
                            "magasin-base creer ».\n");
    ASSERT_EQ(std::system((script("arreter") + " secours >/dev/null").c_str()), 0);
    r = lancer(MAGASIN_PROGRAMME, {}, "2\n1\n");
    EXPECT_EQ(r.code, 5);
    const std::string aucun = "magasin : connexion impossible au serveur PostgreSQL (hôtes "
                              "127.0.0.1,127.0.0.2, ports " +
                              std::to_string(ports_[0]) + "," + std::to_string(ports_[1]) +
                              ", base magasin) : ";
    EXPECT_EQ(r.erreur.rfind(aucun, 0), 0u) << r.erreur;
}

} // namespace
