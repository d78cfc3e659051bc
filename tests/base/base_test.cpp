// Les programmes sur un vrai serveur PostgreSQL (celui des tests, PGHOST,
// PGPORT… dans l'environnement) : donnee/base.conf, magasin-base, le
// chargement, la sauvegarde des changements, plusieurs caisses, les pannes.
// Chaque test a sa propre base, neuve.
#include "base_de_test.h"
#include "store/fichiers/journal_commandes.h"
#include "store/sauvegarde.h"

#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using essai::DELAI;
using essai::ecrire;
using essai::lire;
using essai::psql;
using essai::SurLaBase;

// Les deux lignes de magasin-commandes qui nomment la base, telles que les
// fichiers les disent : le reste de la liste est le même d'une demeure à l'autre.
std::string commeSurLesFichiers(const std::string& liste) {
    std::string s =
        std::regex_replace(liste, std::regex(R"(Commandes enregistrées dans la base \([^)]*\))"),
                           "Commandes enregistrées dans donnee/commandes.txt");
    return std::regex_replace(s, std::regex(R"(catalogue d'aujourd'hui \(base [^)]*\)\.)"),
                              "catalogue d'aujourd'hui (donnee/articles.txt).");
}

const std::string ARTICLES = "\t 12\t  1.50\t 2.00\t 4.25\n\t 20\t  0.75\t 1.20\t 2.30\n";
const std::string CLIENTS = "1 10.00 0\n2 3.00 1\n";

// Client 1, sans budget, grande voiture, un article 12 (crédit 0.42), quitte
// sans rien déduire.
const std::string ACHAT_12 = "2\n1\n0\n50\n50\n2\n12\n1\n9\n0\n";

// --- donnee/base.conf ----------------------------------------------------------

TEST_F(SurLaBase, UnBaseConfRefuseArreteTout) {
    remplir(ARTICLES, CLIENTS);
    struct Cas {
        const char* nom;
        std::string texte;
        mode_t mode;
        const char* message;
    };
    const Cas cas[] = {
        {"mot de passe lisible par le groupe", "dbname=" + nom_ + " password=Secret42\n", 0640,
         "contient un mot de passe"},
        {"mot de passe d'une URI lisible par tous",
         "postgresql://postgres:Secret42@localhost/" + nom_ + "\n", 0604,
         "contient un mot de passe"},
        {"chaîne illisible", "host = 'Secret42\n", 0600,
         "ne tient pas une chaîne de connexion PostgreSQL valide"},
        {"base inconnue", "dbname=absente user=postgres\n", 0600,
         "base absente) : connection to server at"},
        {"serveur injoignable", "host=127.0.0.1 port=1 dbname=" + nom_ + "\n", 0600,
         "connexion impossible au serveur PostgreSQL (hôte 127.0.0.1, port 1, base "},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        conf(c.texte, c.mode);
        // magasin s'arrête avec le code 5, magasin-commandes avec son code 1.
        const std::pair<const char*, int> programmes[] = {{MAGASIN_PROGRAMME, 5},
                                                          {MAGASIN_COMMANDES, 1}};
        for (const auto& [programme, code] : programmes) {
            lanceur::Execution r = lancer(programme, {}, "2\n1\n");
            EXPECT_EQ(r.code, code);
            EXPECT_EQ(r.sortie, "") << "rien n'est demandé";
            EXPECT_NE(r.erreur.find(c.message), std::string::npos) << r.erreur;
            EXPECT_EQ(r.erreur.find("Secret42"), std::string::npos)
                << "jamais de secret : " << r.erreur;
        }
        EXPECT_EQ(essai::entrees(donnee()), std::vector<std::string>{"base.conf"})
            << "jamais de repli sur les fichiers";
    }
}

// Un mot de passe sous toute forme que libpq lit : la base.conf lisible par
// d'autres est refusée ; protégée, le serveur n'est nommé que par base.conf,
// sans le texte de libpq, qui peut citer la chaîne.
TEST_F(SurLaBase, UnMotDePasseSousToutesSesFormesNeSeMontreJamais) {
    const char* vrai = std::getenv("PGPASSWORD");
    ASSERT_NE(vrai, nullptr);
    struct Cas {
        const char* nom;
        std::string texte;
        mode_t mode;
        const char* message;
        std::vector<std::string> secrets;
    };
    const Cas cas[] = {
        {"URI, @ non échappé",
         "postgresql://caisse:Zorg@Blix7@localhost/" + nom_ + "\n",
         0600,
         "(le serveur de donnee/base.conf) : connexion refusée ou impossible",
         {"Zorg", "Blix7"}},
        {"URI, @ échappé",
         "postgresql://caisse:Zorg%40Blix7@localhost/" + nom_ + "\n",
         0600,
         "(le serveur de donnee/base.conf) : connexion refusée ou impossible",
         {"Zorg", "Blix7"}},
        {"chaîne dans dbname",
         "dbname='host=localhost password=Quux9Vorn'\n",
         0600,
         "(le serveur de donnee/base.conf) : connexion refusée ou impossible",
         {"Quux9Vorn"}},
        {"chaîne dans dbname, lisible par tous",
         "dbname='host=localhost password=Quux9Vorn'\n",
         0644,
         "contient un mot de passe",
         {"Quux9Vorn"}},
        {"URI dans une chaîne dans dbname, lisible par le groupe",
         "dbname='dbname=\\'postgresql://caisse:Quux9Vorn@localhost/base\\''\n",
         0640,
         "contient un mot de passe",
         {"Quux9Vorn"}},
        {"sslpassword, lisible par tous",
         "sslpassword=Frob3Nitz dbname=" + nom_ + "\n",
         0644,
         "contient un mot de passe",
         {"Frob3Nitz"}},
        {"sslpassword, base absente",
         "sslpassword=Frob3Nitz dbname=absente_Frob\n",
         0600,
         "(le serveur de donnee/base.conf) : connexion refusée ou impossible",
         {"Frob3Nitz", "absente_Frob"}},
        {"vrai mot de passe, base sans schéma",
         std::string("dbname=postgres password=") + vrai + "\n",
         0600,
         "la base (le serveur de donnee/base.conf) n'a pas le schéma du magasin",
         {vrai}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        conf(c.texte, c.mode);
        lanceur::Execution r = lancer(MAGASIN_PROGRAMME, {}, "2\n1\n");
        EXPECT_EQ(r.code, 5);
        EXPECT_EQ(r.sortie, "") << "rien n'est demandé";
        EXPECT_NE(r.erreur.find(c.message), std::string::npos) << r.erreur;
        EXPECT_EQ(r.erreur.find("hôte"), std::string::npos) << r.erreur;
        for (const std::string& secret : c.secrets) {
            EXPECT_EQ((r.sortie + r.erreur).find(secret), std::string::npos)
                << "jamais de secret : " << r.erreur;
        }
    }
}

TEST_F(SurLaBase, CommentairesLignesVidesEtMotDePasseProtegeSontAdmis) {
    remplir(ARTICLES, CLIENTS);
    const char* motDePasse = std::getenv("PGPASSWORD");
    ASSERT_NE(motDePasse, nullptr);
    conf(std::string("# la base du magasin\n\n  host=localhost\n") + "dbname=" + nom_ +
             " password=" + motDePasse + "\n",
         0600);
    ::unsetenv("PGPASSWORD");
    lanceur::Execution r = lancer(MAGASIN_PROGRAMME, {}, ACHAT_12);
    ::setenv("PGPASSWORD", motDePasse, 1);
    EXPECT_EQ(r.code, 0) << r.erreur;
    EXPECT_EQ(r.erreur, "");
    EXPECT_EQ(exporte("client.txt"), "1 10.43 0\n2 3.00 1\n");
}

TEST_F(SurLaBase, SansSchemaOuDUneAutreVersionIlFautCreer) {
    lanceur::Execution r = lancer(MAGASIN_PROGRAMME, {}, "2\n1\n");
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.sortie, "");
    EXPECT_NE(r.erreur.find("n'a pas le schéma du magasin : lancez « magasin-base creer »"),
              std::string::npos)
        << r.erreur;
    ASSERT_EQ(base({"creer"}).code, 0);
    ASSERT_TRUE(psql(nom_, "UPDATE magasin_schema SET version = 7"));
    r = lancer(MAGASIN_PROGRAMME, {}, "2\n1\n");
    EXPECT_EQ(r.code, 5);
    EXPECT_NE(r.erreur.find("version 7, ce programme lit la version 2 : lancez « magasin-base "
                            "creer »"),
              std::string::npos)
        << r.erreur;
    r = base({"creer"});
    EXPECT_EQ(r.code, 1) << "une autre version n'est jamais changée";
    std::string version;
    psql(nom_, "SELECT version FROM magasin_schema", &version);
    EXPECT_EQ(version, "7\n");
}

// --- magasin-base ---------------------------------------------------------------

TEST_F(SurLaBase, MagasinBaseUsageAideVersion) {
    struct Cas {
        std::vector<std::string> args;
        int code;
        const char* erreur;
    };
    const Cas cas[] = {
        {{}, 2, "une opération est attendue"},
        {{"detruire"}, 2, "opération inconnue « detruire »"},
        {{"importer", "--tout"}, 2, "option inconnue « --tout »"},
        {{"exporter"}, 2, "exporter attend le dossier"},
        {{"creer", "en_trop"}, 2, "argument inattendu « en_trop »"},
        {{"migrer", "en_trop"}, 2, "argument inattendu « en_trop »"},
        {{"--help"}, 0, ""},
        {{"importer", "--version"}, 0, ""},
    };
    for (const Cas& c : cas) {
        lanceur::Execution r = base(c.args);
        EXPECT_EQ(r.code, c.code) << c.erreur;
        EXPECT_NE(r.erreur.find(c.erreur), std::string::npos) << r.erreur;
        if (c.code == 2) {
            EXPECT_NE(r.erreur.find("Usage : magasin-base"), std::string::npos);
        }
    }
    EXPECT_NE(base({"--help"}).sortie.find("exporter DOSSIER"), std::string::npos);
    EXPECT_EQ(base({"--version"}).sortie, "magasin-base " MAGASIN_VERSION_TEST "\n");
    fs::remove(donnee("base.conf"));
    lanceur::Execution r = base({"creer"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.erreur.find("donnee/base.conf n'existe pas"), std::string::npos);
}

TEST_F(SurLaBase, CreerDeuxFoisNeChangeRien) {
    lanceur::Execution r = base({"creer"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.sortie, "magasin-base : schéma version 2 créé.\n");
    remplir(ARTICLES, CLIENTS);
    r = base({"creer"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.erreur, "");
    EXPECT_EQ(r.sortie, "magasin-base : le schéma version 2 est déjà là, rien n'est changé.\n");
    EXPECT_EQ(exporte("articles.txt"), ARTICLES);
}

TEST_F(SurLaBase, ImporterGardeLaPremiereDesClesEnDoubleEtLOrdre) {
    ASSERT_EQ(base({"creer"}).code, 0);
    ecrire(donnee("articles.txt"), "\t 20\t  1.00\t 1.00\t 1.00\n\t 12\t  2 2 2\n"
                                   "\t 20\t  9.00\t 9.00\t 9.00\n");
    ecrire(donnee("client.txt"), "3 1.005 0 1 2.00 0\n3 5.00 1\n");
    ecrire(donnee("commandes.txt"), "2026-12-24T09:15:02+0100\t3\t4.25\t0.00\t12:1\n"
                                    "2026-12-25T10:00:00-0500\t1\t8.50\t1.25\t12:2:4.25\t20:1\n");
    lanceur::Execution r = base({"importer"});
    EXPECT_EQ(r.code, 0) << r.erreur;
    EXPECT_EQ(r.erreur, "Attention : donnee/articles.txt, ligne 3 : article 20 déjà vu plus haut, "
                        "seule sa première ligne est importée.\n"
                        "Attention : donnee/client.txt, ligne 2 : client 3 déjà vu plus haut, "
                        "seule sa première ligne est importée.\n");
    EXPECT_EQ(r.sortie, "magasin-base : donnee/etats_commandes.txt n'existe pas, aucun changement "
                        "d'état importé.\n"
                        "magasin-base : 2 articles, 2 clients, 2 commandes et 0 changements "
                        "d'état importés.\n");
    EXPECT_EQ(exporte("articles.txt"),
              "\t 20\t  1.00\t 1.00\t 1.00\n\t 12\t  2.00\t 2.00\t 2.00\n");
    EXPECT_EQ(lire(dossier_.chemin / "export" / "client.txt"), "3 1.00 0\n1 2.00 0\n");
    EXPECT_EQ(lire(dossier_.chemin / "export" / "commandes.txt"), lire(donnee("commandes.txt")));
    std::string prix;
    psql(nom_, "SELECT count(*) FROM lignes_commande WHERE prix_unitaire IS NULL", &prix);
    EXPECT_EQ(prix, "2\n") << "prix inconnu des lignes de l'ancien format";
    std::string date;
    psql(nom_, "SELECT date AT TIME ZONE 'UTC' FROM commandes ORDER BY id DESC LIMIT 1", &date);
    EXPECT_EQ(date, "2026-12-25 15:00:00\n");

    r = base({"importer"});
    EXPECT_EQ(r.code, 1) << "une base remplie n'est pas écrasée";
    EXPECT_NE(r.erreur.find("--remplacer"), std::string::npos);
    ecrire(donnee("articles.txt"), ARTICLES);
    ecrire(donnee("client.txt"), CLIENTS);
    ecrire(donnee("commandes.txt"), "");
    r = base({"importer", "--remplacer"});
    EXPECT_EQ(r.code, 0) << r.erreur;
    EXPECT_EQ(exporte("articles.txt"), ARTICLES);
    EXPECT_EQ(lire(dossier_.chemin / "export" / "commandes.txt"), "");
}

TEST_F(SurLaBase, UnEnregistrementIllisibleNImporteRien) {
    ASSERT_EQ(base({"creer"}).code, 0);
    struct Cas {
        const char* fichier;
        const char* contenu;
        const char* erreur;
    };
    const Cas cas[] = {
        {"articles.txt", "\t 1\t  1.00\t 1.00\t 1.00\n\t 2\t  x\t 1\t 1\n",
         "Attention : donnee/articles.txt, ligne 2 : enregistrement illisible, rien n'est "
         "importé.\n"},
        {"client.txt", "1 2.00 0\n2 3.00\n",
         "Attention : donnee/client.txt, ligne 2 : enregistrement illisible, rien n'est "
         "importé.\n"},
        {"commandes.txt", "2026-12-24T09:15:02+0100\t3\t4.25\t0.00\t12:1\nbonjour\n",
         "Attention : donnee/commandes.txt, ligne 2 : "},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.fichier);
        ecrire(donnee("articles.txt"), ARTICLES);
        ecrire(donnee("client.txt"), CLIENTS);
        ecrire(donnee("commandes.txt"), "");
        ecrire(donnee(c.fichier), c.contenu);
        lanceur::Execution r = base({"importer"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.erreur.rfind(c.erreur, 0), 0u) << r.erreur;
        EXPECT_EQ(exporte("articles.txt"), "") << "rien n'est importé";
    }
}

// --- Chargement et sauvegarde -------------------------------------------------------

// 101 articles dans un magasin de 100 lignes : le 100e est le dernier chargé.
TEST_F(SurLaBase, AuDelaDeLaCapaciteLesLignesNonChargeesRestentIntactes) {
    constexpr int CAPACITE = MAGASIN_CAPACITE; // celle de la construction
    const std::string dernier = std::to_string(CAPACITE), deTrop = std::to_string(CAPACITE + 1);
    std::string articles;
    for (int i = 1; i <= CAPACITE + 1; ++i) {
        articles += "\t " + std::to_string(i) + "\t  1.00\t 1.00\t 1.00\n";
    }
    remplir(articles, CLIENTS);
    ecrire(donnee("mdp.txt"), lire(fs::path(MAGASIN_SOURCES) / "exemple/donnee/mdp.txt"));
    // Le responsable supprime l'article 1 et modifie le dernier chargé, puis quitte.
    lanceur::Execution r = lancer(
        MAGASIN_PROGRAMME, {}, "1\npatron2026\n6\n1\n7\n" + dernier + "\n2.00\n3.00\n4.00\n11\n");
    EXPECT_EQ(r.code, 0) << r.erreur;
    EXPECT_EQ(r.erreur, "Tableau plein\nAttention : la base tient " + deTrop +
                            " articles, la capacité de ce programme est de " + dernier +
                            " (MAGASIN_CAPACITE à sa construction) : les autres ne sont ni "
                            "chargés ni touchés.\n");
    std::string attendu;
    for (int i = 2; i <= CAPACITE + 1; ++i) {
        attendu += i == CAPACITE ? "\t " + dernier + "\t  2.00\t 3.00\t 4.00\n"
                                 : "\t " + std::to_string(i) + "\t  1.00\t 1.00\t 1.00\n";
    }
    EXPECT_EQ(exporte("articles.txt"), attendu);
}

// Chaque opération sur la base (import d'une commande, chargement, sauvegarde
// du responsable et du client, liste des commandes, export) à la capacité de
// la construction : rien de ce qui suit la capacité ne vit sur la pile (la
// construction du banc le joue à 100 000 lignes). Les programmes lancés
// ont une pile de 2 Mio, le quart de l'ordinaire : une ligne de commande de
// 100 000 articles (près de 7 Mio) n'y tient pas, ni seule ni avec le reste.
TEST_F(SurLaBase, ChaqueOperationTientALaCapaciteDeLaConstruction) {
    rlimit ordinaire{};
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &ordinaire), 0);
    rlimit reduite = ordinaire;
    reduite.rlim_cur = 2 << 20;
    if (ordinaire.rlim_cur != RLIM_INFINITY && ordinaire.rlim_cur < reduite.rlim_cur) {
        reduite.rlim_cur = ordinaire.rlim_cur;
    }
    ASSERT_EQ(::setrlimit(RLIMIT_STACK, &reduite), 0);
    struct Remettre {
        rlimit ordinaire;
        ~Remettre() { ::setrlimit(RLIMIT_STACK, &ordinaire); }
    } remettre{ordinaire};
    const std::string importee = "2026-12-24T09:15:02+0100\t2\t4.25\t0.00\t12:1:4.25\n";
    remplir(ARTICLES, CLIENTS, importee);
    ecrire(donnee("mdp.txt"), lire(fs::path(MAGASIN_SOURCES) / "exemple/donnee/mdp.txt"));
    // Le client 1 achète un 12 et déduit 2.00 ; puis le responsable ajoute le
    // 30, modifie le 20 et supprime le 12.
    lanceur::Execution r = lancer(MAGASIN_PROGRAMME, {}, "2\n1\n0\n50\n50\n2\n12\n1\n9\n1\n2.00\n");
    EXPECT_EQ(r.code, 0) << r.erreur;
    EXPECT_EQ(r.erreur, "");
    r = lancer(MAGASIN_PROGRAMME, {},
               "1\npatron2026\n5\n30\n1\n1\n1\n7\n20\n5.00\n5.00\n5.00\n6\n12\n11\n");
    EXPECT_EQ(r.code, 0) << r.erreur;
    EXPECT_EQ(r.erreur, "");
    lanceur::Execution liste = lancer(MAGASIN_COMMANDES, {"--client", "1"});
    EXPECT_EQ(liste.code, 0) << liste.erreur;
    EXPECT_NE(liste.sortie.find("12"), std::string::npos) << liste.sortie;
    EXPECT_EQ(exporte("articles.txt"),
              "\t 20\t  5.00\t 5.00\t 5.00\n\t 30\t  1.00\t 1.00\t 1.00\n");
    EXPECT_EQ(lire(dossier_.chemin / "export" / "client.txt"), "1 8.43 0\n2 3.00 1\n");
    std::string commandes = lire(dossier_.chemin / "export" / "commandes.txt");
    EXPECT_EQ(commandes.rfind(importee, 0), 0u) << commandes;
    // Numérotée après la ligne importée, avec son crédit (10.425 rangé 10.43) ;
    // la date (24 octets) suit le numéro.
    const std::string suite = commandes.substr(std::min(importee.size(), commandes.size()));
    EXPECT_EQ(suite.substr(0, 2), "2\t") << commandes;
    EXPECT_EQ(suite.substr(std::min<std::size_t>(2 + 24, suite.size())),
              "\t1\t4.25\t2.00\t0.43\t12:1:4.25\n")
        << commandes;
}

// Une commande aussi longue que le panier le permet, avec un catalogue plein
// (dans la construction du banc, 1 500 lignes, plus que les 16 Kio d'une
// ligne lue autrefois et les 8 Kio qu'importait magasin-base, et 100 000
// articles) : enregistrée par l'étape de sauvegarde comme une sortie de
// client, listée par magasin-commandes comme depuis son fichier, exportée
// telle que le fichier l'écrirait, puis importée dans une base neuve et
// réexportée octet pour octet.
TEST_F(SurLaBase, UneCommandeAussiLongueQueLePanierPasseEntiere) {
    const std::int32_t n = std::min<std::int32_t>(1500, MAGASIN_CAPACITE);
    auto k = std::make_unique<Commande>(); // à zéro, hors de la pile
    k->numClient = 1;
    k->nbLignes = n;
    k->quand = 1798100000;
    std::string articles;
    for (std::int32_t i = 0; i < MAGASIN_CAPACITE; ++i) {
        articles += "\t " + std::to_string(1000001 + i) + "\t  1.00\t 2.00\t 12345.67\n";
        if (i < n) {
            k->ref[i] = 1000001 + i;
            k->qte[i] = 1 + i % 9;
            k->prixUnitaire[i] = 12345.67f;
            k->total += 12345.67 * k->qte[i];
        }
    }
    remplir(articles, CLIENTS);

    // La sortie du client 1, par l'API d'une session, dans le dossier du magasin.
    fs::path ancien = fs::current_path();
    fs::current_path(dossier_.chemin);
    SourceDonnees source{};
    auto a = std::make_unique<TableArticles>();
    auto c = std::make_unique<TableClients>();
    std::int32_t na = 0, nc = 0;
    auto r = std::make_unique<ResultatsClient>();
    bool charge =
        ouvrirDonnees(source) == Ouverture::Base && chargerDonnees(source, *a, na, *c, nc);
    if (charge) {
        enregistrerClient(source, *c, nc, {0.0f, c->cagnotte[0], k.get()}, *r);
    }
    fs::current_path(ancien);
    ASSERT_TRUE(charge);
    ASSERT_EQ(na, MAGASIN_CAPACITE);
    ASSERT_EQ(r->commande.issue, Issue::Ecrit);
    ASSERT_EQ(r->numero, 1);

    auto ligne = std::make_unique<LigneCommande>();
    std::size_t longueur = 0;
    ASSERT_TRUE(formaterCommande(*k, r->numero, 0.0L, ligne->octets, longueur));
    const std::string attendue(ligne->octets, longueur);
    ASSERT_GT(attendue.size(), n == 1500 ? 16384u : 0u);
    EXPECT_EQ(exporte("commandes.txt"), attendue);

    // La liste depuis la base, puis depuis les fichiers exportés : la même.
    lanceur::Execution depuisBase = lancer(MAGASIN_COMMANDES, {});
    EXPECT_EQ(depuisBase.code, 0);
    EXPECT_EQ(depuisBase.erreur, "");
    EXPECT_NE(depuisBase.sortie.find("Bilan : 1 commande"), std::string::npos);
    essai::DossierNeuf autre("magasin-base-autre");
    fs::copy(dossier_.chemin / "export", autre.chemin / "donnee");
    lanceur::Execution depuisFichiers = lancer(MAGASIN_COMMANDES, {}, "", autre.chemin);
    EXPECT_EQ(depuisFichiers.erreur, "");
    EXPECT_NE(depuisBase.sortie.find("Commandes enregistrées dans la base (hôte "),
              std::string::npos);
    EXPECT_EQ(commeSurLesFichiers(depuisBase.sortie), depuisFichiers.sortie);

    // Importés dans une base neuve, les trois fichiers en ressortent les mêmes.
    autres_.push_back(nom_ + "_neuve");
    ASSERT_TRUE(psql("postgres", "CREATE DATABASE " + autres_.back()));
    ecrire(autre.chemin / "donnee" / "base.conf", "dbname=" + autres_.back() + "\n");
    ASSERT_EQ(lancer(MAGASIN_BASE, {"creer"}, "", autre.chemin).code, 0);
    lanceur::Execution import = lancer(MAGASIN_BASE, {"importer"}, "", autre.chemin);
    EXPECT_EQ(import.code, 0) << import.erreur;
    EXPECT_EQ(import.sortie, "magasin-base : donnee/etats_commandes.txt n'existe pas, aucun "
                             "changement d'état importé.\nmagasin-base : " +
                                 std::to_string(MAGASIN_CAPACITE) +
                                 " articles, 2 clients, 1 commandes et 0 changements d'état "
                                 "importés.\n");
    lanceur::Execution reexport = lancer(MAGASIN_BASE, {"exporter", "export"}, "", autre.chemin);
    EXPECT_EQ(reexport.code, 0) << reexport.erreur;
    // Comparés d'un bloc : l'écart ligne à ligne de 100 000 lignes serait trop long à dire.
    for (const char* fichier : {"articles.txt", "client.txt", "commandes.txt"}) {
        const std::string avant = lire(dossier_.chemin / "export" / fichier);
        const std::string apres = lire(autre.chemin / "export" / fichier);
        EXPECT_TRUE(avant == apres)
            << fichier << " : " << avant.size() << " octets, puis " << apres.size();
    }
}

// Un export qui échoue (write, link ou rename refusé par panne_es, chargée
// par LD_PRELOAD) laisse le dossier exactement tel qu'il était, sans
// temporaire ni ancien gardé, et dit ce qu'est devenu chaque fichier.
TEST_F(SurLaBase, UnExportQuiEchoueRemetLeDossierDAvant) {
#ifndef MAGASIN_PANNE_ES
    std::printf("IGNORÉ : sous sanitizers, une bibliothèque LD_PRELOAD ne peut pas précéder "
                "celle d'ASan\n");
    GTEST_SKIP();
#else
    remplir(ARTICLES, CLIENTS, "");
    using Fichiers = std::map<std::string, std::string>;
    const Fichiers deux = {{"articles.txt", "ancien articles\n"},
                           {"client.txt", "ancien client\n"}};
    const Fichiers commandesSeules = {{"commandes.txt", "ancienne commande\n"}};
    const std::string REMIS = "remis dans son état d'avant.";
    const std::string PAS_CHANGE = "pas changé.";
    const std::string ABSENT = "n'existait pas, rien n'est laissé.";
    struct Cas {
        const char* appel;
        int rang;
        const Fichiers& depart;
        std::vector<std::string> etats; // articles, clients, commandes
    };
    const Cas cas[] = {
        {"write", 2, deux, {PAS_CHANGE, PAS_CHANGE, ABSENT}},
        {"link", 2, deux, {PAS_CHANGE, PAS_CHANGE, ABSENT}},
        {"rename", 1, deux, {PAS_CHANGE, PAS_CHANGE, ABSENT}},
        {"rename", 2, deux, {REMIS, PAS_CHANGE, ABSENT}},
        {"rename", 3, deux, {REMIS, REMIS, ABSENT}},
        {"rename", 2, commandesSeules, {ABSENT, ABSENT, PAS_CHANGE}},
        {"rename", 3, commandesSeules, {ABSENT, ABSENT, PAS_CHANGE}},
    };
    const fs::path dossier = dossier_.chemin / "export";
    const fs::path temoin = dossier_.chemin / "temoin";
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(c.appel) + " n°" + std::to_string(c.rang));
        fs::remove_all(dossier);
        fs::remove(temoin);
        fs::create_directory(dossier);
        std::vector<std::string> noms;
        for (const auto& [nom, octets] : c.depart) {
            ecrire(dossier / nom, octets);
            noms.push_back(nom);
        }
        ::setenv("LD_PRELOAD", MAGASIN_PANNE_ES, 1);
        ::setenv("MAGASIN_PANNE_APPEL", c.appel, 1);
        ::setenv("MAGASIN_PANNE_RANG", std::to_string(c.rang).c_str(), 1);
        ::setenv("MAGASIN_PANNE_ERREUR", std::to_string(EIO).c_str(), 1);
        ::setenv("MAGASIN_PANNE_TEMOIN", temoin.c_str(), 1);
        lanceur::Execution r = base({"exporter", "export"});
        for (const char* v : {"LD_PRELOAD", "MAGASIN_PANNE_APPEL", "MAGASIN_PANNE_RANG",
                              "MAGASIN_PANNE_ERREUR", "MAGASIN_PANNE_TEMOIN"}) {
            ::unsetenv(v);
        }
        ASSERT_TRUE(fs::exists(temoin)) << "l'appel n'a jamais échoué :\n" << r.erreur;
        EXPECT_EQ(r.code, 1) << r.erreur;
        EXPECT_NE(r.erreur.find(std::strerror(EIO)), std::string::npos) << r.erreur;
        EXPECT_EQ(r.sortie, "");
        EXPECT_EQ(essai::entrees(dossier), noms);
        for (const auto& [nom, octets] : c.depart) {
            EXPECT_EQ(lire(dossier / nom), octets) << nom;
        }
        const char* fichiers[] = {"articles.txt", "client.txt", "commandes.txt"};
        for (int i = 0; i < 3; ++i) {
            std::string ligne =
                "magasin-base : export/" + std::string(fichiers[i]) + " : " + c.etats[i] + "\n";
            EXPECT_NE(r.erreur.find(ligne), std::string::npos) << ligne << "dans :\n" << r.erreur;
        }
    }
    // Sans panne, sur les anciens fichiers : les trois, et rien d'autre.
    lanceur::Execution r = base({"exporter", "export"});
    EXPECT_EQ(r.code, 0) << r.erreur;
    EXPECT_EQ(essai::entrees(dossier),
              (std::vector<std::string>{"articles.txt", "client.txt", "commandes.txt"}));
    EXPECT_EQ(lire(dossier / "client.txt"), CLIENTS);
#endif
}

// Deux caisses sur deux machines (deux dossiers, une base) : une cagnotte
// créditée par les deux, un ajout de la même référence, une suppression.
TEST_F(SurLaBase, DeuxCaissesSurDeuxDossiersPartagentLaBase) {
    remplir(ARTICLES, CLIENTS);
    essai::DossierNeuf autre("magasin-base-autre");
    fs::create_directory(autre.chemin / "donnee");
    fs::copy_file(donnee("base.conf"), autre.chemin / "donnee" / "base.conf");
    lanceur::Session a = lanceur::demarrer(MAGASIN_PROGRAMME, dossier_.chemin.string());
    lanceur::Session b = lanceur::demarrer(MAGASIN_PROGRAMME, autre.chemin.string());
    // Les deux ont chargé avant que l'une ou l'autre ne sauvegarde.
    const std::string menu = "Vous choisissez: ";
    lanceur::envoyer(a, "2\n1\n0\n50\n50\n2\n12\n1\n");
    lanceur::envoyer(b, "2\n1\n0\n50\n50\n2\n20\n2\n");
    ASSERT_TRUE(lanceur::attendreTexte(a, menu, DELAI)) << a.lu;
    ASSERT_TRUE(lanceur::attendreTexte(b, menu, DELAI)) << b.lu;
    lanceur::envoyer(a, "9\n1\n2.00\n");
    EXPECT_EQ(lanceur::terminer(a, DELAI), 0) << a.erreur;
    lanceur::envoyer(b, "9\n0\n");
    EXPECT_EQ(lanceur::terminer(b, DELAI), 0) << b.erreur;
    // A : 10.00 + 0.425 - 2.00, rangé 8.43 ; B ajoute son crédit, 0.46.
    EXPECT_EQ(exporte("client.txt"), "1 8.89 0\n2 3.00 1\n");
    std::string commandes = lire(dossier_.chemin / "export" / "commandes.txt");
    EXPECT_NE(commandes.find("\t1\t4.25\t2.00\t0.43\t12:1:4.25\n"), std::string::npos) << commandes;
    EXPECT_NE(commandes.find("\t1\t4.60\t0.00\t0.46\t20:2:2.30\n"), std::string::npos) << commandes;
    std::string prix;
    psql(nom_, "SELECT string_agg(prix_unitaire::text, ' ' ORDER BY ref) FROM lignes_commande",
         &prix);
    EXPECT_EQ(prix, "4.25 2.30\n");
    lanceur::Execution liste = lancer(MAGASIN_COMMANDES, {"--client", "1"}, "", autre.chemin);
    EXPECT_EQ(liste.code, 0) << liste.erreur;
    EXPECT_NE(liste.sortie.find("Bilan : 2 commandes"), std::string::npos) << liste.sortie;
}

// Sur la base comme sur les fichiers, la commande enregistre ce que la
// cagnotte a vraiment perdu : portée entre-temps à 8568459776.00 par une autre
// caisse, elle ne bouge pas de 2.00, la déduction enregistrée est 0.00 et le
// client paie tout au retrait.
TEST_F(SurLaBase, LaDeductionEnregistreeEstCeQueLaCagnotteAPerdu) {
    remplir(ARTICLES, CLIENTS);
    lanceur::Session s = lanceur::demarrer(MAGASIN_PROGRAMME, dossier_.chemin.string());
    lanceur::envoyer(s, "2\n1\n0\n50\n50\n2\n12\n1\n");
    ASSERT_TRUE(lanceur::attendreTexte(s, "Vous choisissez: ", DELAI)) << s.lu;
    ASSERT_TRUE(psql(nom_, "UPDATE clients SET cagnotte = 8568459776 WHERE num = 1"));
    lanceur::envoyer(s, "9\n1\n2.00\n");
    EXPECT_EQ(lanceur::terminer(s, DELAI), 0) << s.erreur;
    EXPECT_EQ(s.erreur, "");
    EXPECT_NE(s.lu.find("Le montant a été déduit de votre cagnotte.\nCommande n° 1 enregistrée : "
                        "4.25 euros à payer au retrait.\nAu revoir !\n"),
              std::string::npos)
        << s.lu;
    EXPECT_EQ(exporte("client.txt"), "1 8568459776.00 0\n2 3.00 1\n");
    std::string commandes = lire(dossier_.chemin / "export" / "commandes.txt");
    EXPECT_EQ(commandes.rfind("1\t", 0), 0u) << commandes;
    EXPECT_NE(commandes.find("\t1\t4.25\t0.00\t0.43\t12:1:4.25\n"), std::string::npos) << commandes;
}

TEST_F(SurLaBase, LesConflitsDesResponsablesSeDisentCommeAvecLesFichiers) {
    remplir(ARTICLES, CLIENTS);
    ecrire(donnee("mdp.txt"), lire(fs::path(MAGASIN_SOURCES) / "exemple/donnee/mdp.txt"));
    lanceur::Session a = lanceur::demarrer(MAGASIN_PROGRAMME, dossier_.chemin.string());
    lanceur::Session b = lanceur::demarrer(MAGASIN_PROGRAMME, dossier_.chemin.string());
    const std::string menu = "Vous choisissez: ";
    // A ajoute l'article 30 et modifie le 20 ; B ajoute aussi le 30 et supprime le 20.
    lanceur::envoyer(a, "1\npatron2026\n5\n30\n1\n1\n1\n7\n20\n5.00\n5.00\n5.00\n");
    lanceur::envoyer(b, "1\npatron2026\n5\n30\n2\n2\n2\n6\n20\n");
    ASSERT_TRUE(lanceur::attendreTexte(a, menu, DELAI)) << a.lu;
    ASSERT_TRUE(lanceur::attendreTexte(b, menu, DELAI)) << b.lu;
    lanceur::envoyer(b, "11\n");
    EXPECT_EQ(lanceur::terminer(b, DELAI), 0) << b.erreur;
    lanceur::envoyer(a, "11\n");
    EXPECT_EQ(lanceur::terminer(a, DELAI), 3) << "un changement perdu : " << a.erreur;
    EXPECT_EQ(a.erreur, "Attention : donnee/articles.txt, article 20 : supprimé par une autre "
                        "session, les changements de cette session ne sont pas enregistrés.\n"
                        "Attention : donnee/articles.txt, article 30 : ajouté aussi par une autre "
                        "session, c'est sa version qui est gardée.\n");
    EXPECT_EQ(exporte("articles.txt"),
              "\t 12\t  1.50\t 2.00\t 4.25\n\t 30\t  2.00\t 2.00\t 2.00\n");
}

// Beaucoup de caisses qui quittent ensemble, sur deux dossiers : aucun
// crédit ni aucune commande perdus, rien n'attend un verrou de fichier.
TEST_F(SurLaBase, DesCaissesQuiQuittentEnsembleNePerdentRien) {
    std::string clients;
    for (int i = 1; i <= 4; ++i) {
        clients += std::to_string(i) + " 0.00 0\n";
    }
    remplir("\t 7\t  1.00\t 1.00\t 10.00\n", clients);
    essai::DossierNeuf autre("magasin-base-autre");
    fs::create_directory(autre.chemin / "donnee");
    fs::copy_file(donnee("base.conf"), autre.chemin / "donnee" / "base.conf");
    constexpr int N = 12;
    std::vector<lanceur::Session> caisses;
    for (int i = 0; i < N; ++i) {
        const fs::path& ou = i % 2 == 0 ? dossier_.chemin : autre.chemin;
        caisses.push_back(lanceur::demarrer(MAGASIN_PROGRAMME, ou.string()));
        lanceur::envoyer(caisses.back(),
                         "2\n" + std::to_string(1 + i % 4) + "\n0\n50\n50\n2\n7\n1\n");
    }
    for (lanceur::Session& s : caisses) {
        ASSERT_TRUE(lanceur::attendreTexte(s, "Vous choisissez: ", DELAI)) << s.lu;
    }
    for (lanceur::Session& s : caisses) {
        lanceur::envoyer(s, "9\n0\n");
    }
    for (lanceur::Session& s : caisses) {
        EXPECT_EQ(lanceur::terminer(s, DELAI), 0) << s.erreur;
        EXPECT_EQ(s.erreur, "");
    }
    EXPECT_EQ(exporte("client.txt"), "1 3.00 0\n2 3.00 0\n3 3.00 0\n4 3.00 0\n");
    std::string n;
    psql(nom_, "SELECT count(*), count(DISTINCT sauvegarde) FROM commandes", &n);
    EXPECT_EQ(n, std::to_string(N) + "|" + std::to_string(N) + "\n");
}

// I3. Une connexion coupée pendant la validation : la sauvegarde ne sait pas si
// elle a eu lieu, vérifie son identifiant sur une connexion neuve, puis la
// refait, une seule fois. Un déclencheur différé fait durer la validation.
TEST_F(SurLaBase, ConnexionCoupeePendantLaValidationRepriseUneSeuleFois) {
    remplir(ARTICLES, CLIENTS);
    ralentirLesValidations();
    lanceur::Session s = lanceur::demarrer(MAGASIN_PROGRAMME, dossier_.chemin.string());
    lanceur::envoyer(s, "2\n1\n0\n50\n50\n2\n12\n1\n");
    ASSERT_TRUE(lanceur::attendreTexte(s, "Vous choisissez: ", DELAI)) << s.lu;
    lanceur::envoyer(s, "9\n0\n");
    ASSERT_TRUE(couperLaValidation()) << "la validation n'a pas été vue";
    EXPECT_EQ(lanceur::terminer(s, DELAI), 0) << s.erreur;
    EXPECT_EQ(s.erreur, "");
    EXPECT_EQ(exporte("client.txt"), "1 10.43 0\n2 3.00 1\n") << "crédit appliqué une fois";
    std::string n;
    psql(nom_,
         "SELECT (SELECT count(*) FROM commandes) || ' ' || (SELECT count(*) FROM "
         "sauvegardes)",
         &n);
    EXPECT_EQ(n, "1 1\n");
}

// --- Pannes du serveur ------------------------------------------------------------
// Ces tests arrêtent et relancent le serveur : ils ont le leur
// (serveur_pg.sh seul), jamais celui des autres tests.

bool serveur(const char* action) {
    const char* version = std::getenv("PGVERSION");
    if (version == nullptr || std::getenv("PG_CLUSTER_CONF_ROOT") == nullptr) {
        return false;
    }
    std::string cmd =
        std::string("pg_ctlcluster ") + version + " regress " + action + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

class Pannes : public SurLaBase {
  protected:
    void SetUp() override {
        if (std::getenv("PG_CLUSTER_CONF_ROOT") == nullptr) {
            std::printf("IGNORÉ : ces tests arrêtent le serveur, ils se lancent par "
                        "serveur_pg.sh seul\n");
            GTEST_SKIP();
        }
        // Le programme laissé ouvert pendant que le serveur repart ne doit
        // partager ni le groupe de processus ni le terminal de ctest : un
        // SIGHUP qui leur est destiné le tuerait.
        ASSERT_EQ(::getsid(0), ::getpgrp()) << "serveur_pg.sh seul lance les tests par setsid";
        SurLaBase::SetUp();
    }
    void TearDown() override {
        serveur("start");
        SurLaBase::TearDown();
    }
};

TEST_F(Pannes, ServeurArreteAvantLeDebut) {
    remplir(ARTICLES, CLIENTS);
    ASSERT_TRUE(serveur("stop"));
    lanceur::Execution r = lancer(MAGASIN_PROGRAMME, {}, ACHAT_12);
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.sortie, "") << "rien n'est demandé";
    std::string attendu = std::string("magasin : connexion impossible au serveur PostgreSQL ") +
                          "(hôte localhost, port " + std::getenv("PGPORT") + ", base " + nom_ +
                          ") : ";
    EXPECT_EQ(r.erreur.rfind(attendu, 0), 0u) << r.erreur;
    EXPECT_EQ(essai::entrees(donnee()), std::vector<std::string>{"base.conf"});
    r = lancer(MAGASIN_COMMANDES, {});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.erreur.find("connexion impossible"), std::string::npos);
}

// La session n'a besoin du serveur qu'à la sauvegarde.
TEST_F(Pannes, ServeurPerduPendantLaSessionPuisRevenuAvantLaSauvegarde) {
    remplir(ARTICLES, CLIENTS);
    lanceur::Session s = lanceur::demarrer(MAGASIN_PROGRAMME, dossier_.chemin.string());
    lanceur::envoyer(s, "2\n1\n0\n50\n50\n2\n12\n1\n");
    ASSERT_TRUE(lanceur::attendreTexte(s, "Vous choisissez: ", DELAI)) << s.lu;
    ASSERT_TRUE(serveur("stop"));
    lanceur::envoyer(s, "1\n");
    ASSERT_TRUE(lanceur::attendreTexte(s, "Vous choisissez: ", DELAI)) << s.lu;
    ASSERT_TRUE(serveur("start"));
    lanceur::envoyer(s, "9\n0\n");
    EXPECT_EQ(lanceur::terminer(s, DELAI), 0) << s.erreur;
    EXPECT_EQ(s.erreur, "");
    EXPECT_EQ(exporte("client.txt"), "1 10.43 0\n2 3.00 1\n");
    EXPECT_NE(lire(dossier_.chemin / "export" / "commandes.txt")
                  .find("\t1\t4.25\t0.00\t0.43\t12:1:4.25\n"),
              std::string::npos);
}

// Le serveur arrêté pendant la session et jusqu'après sa fin : la sortie
// réessaie 30 s en le disant une fois, puis garde la sauvegarde sur la caisse
// (rien n'est changé sur le serveur) ; le serveur revenu, le lancement
// suivant (ici magasin-base) l'envoie, une fois : la base tient ce que la
// même session fait sur les fichiers.
TEST_F(Pannes, ServeurPerduLaSauvegardeGardeeSurLaCaissePartQuandIlRevient) {
    remplir(ARTICLES, CLIENTS);
    lanceur::Session s = lanceur::demarrer(MAGASIN_PROGRAMME, dossier_.chemin.string());
    lanceur::envoyer(s, "2\n1\n0\n50\n50\n2\n12\n1\n");
    ASSERT_TRUE(lanceur::attendreTexte(s, "Vous choisissez: ", DELAI)) << s.lu;
    ASSERT_TRUE(serveur("stop"));
    auto debut = std::chrono::steady_clock::now();
    lanceur::envoyer(s, "9\n1\n1.00\n");
    EXPECT_EQ(lanceur::terminer(s, DELAI), 3);
    double duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    EXPECT_GE(duree, 29.0);
    EXPECT_LE(duree, 41.0);
    EXPECT_NE(s.lu.find("Commande gardée sur cette caisse : 3.25 euros à payer au retrait (montant "
                        "provisoire) ; son numéro sera donné quand le serveur répondra.\nAu "
                        "revoir !\n"),
              std::string::npos)
        << s.lu;
    EXPECT_EQ(s.erreur, "Attente : le serveur ne répond pas, nouvel essai pendant 30 s au plus…\n"
                        "Attention : le serveur ne répond pas : les changements de cette session "
                        "sont gardés sur cette caisse et seront envoyés dès qu'il répondra.\n");
    ASSERT_TRUE(serveur("start"));
    // Le comptoir de cette caisse la montre, sans numéro encore, et ne change rien.
    lanceur::Execution liste = lancer(MAGASIN_COMMANDES, {});
    EXPECT_EQ(liste.code, 0) << liste.erreur;
    EXPECT_EQ(liste.erreur, "Attention : 1 sauvegarde gardée dans donnee/ attend encore : le "
                            "prochain lancement de magasin la terminera.\n");
    EXPECT_NE(liste.sortie.find("Commande gardée sur cette caisse (client 1, "), std::string::npos)
        << liste.sortie;
    EXPECT_NE(liste.sortie.find("Bilan : aucune commande\n"), std::string::npos) << liste.sortie;
    lanceur::Execution r = base({"exporter", "export"});
    EXPECT_EQ(r.code, 0) << r.erreur;
    EXPECT_EQ(r.erreur.rfind("Sauvegarde gardée du ", 0), 0u) << r.erreur;
    EXPECT_NE(
        r.erreur.find(" envoyée (client 1).\nSa commande gardée sur la caisse porte le n° 1.\n"),
        std::string::npos)
        << r.erreur;
    EXPECT_EQ(lire(dossier_.chemin / "export" / "client.txt"), "1 9.43 0\n2 3.00 1\n");
    EXPECT_NE(lire(dossier_.chemin / "export" / "commandes.txt")
                  .find("\t1\t4.25\t1.00\t0.43\t12:1:4.25\n"),
              std::string::npos);
    // Envoyée une fois : plus rien n'attend.
    EXPECT_EQ(exporte("client.txt"), "1 9.43 0\n2 3.00 1\n");
}

// Une session qui n'a rien changé n'a pas besoin du serveur en partant : même
// code et mêmes messages qu'avec les fichiers, serveur arrêté ou non.
TEST_F(Pannes, ServeurPerduSansRienASauverRienNEchoue) {
    remplir(ARTICLES, CLIENTS);
    lanceur::Session s = lanceur::demarrer(MAGASIN_PROGRAMME, dossier_.chemin.string());
    lanceur::envoyer(s, "2\n1\n0\n50\n50\n");
    ASSERT_TRUE(lanceur::attendreTexte(s, "Vous choisissez: ", DELAI)) << s.lu;
    ASSERT_TRUE(serveur("stop"));
    lanceur::envoyer(s, "9\n0\n");
    EXPECT_EQ(lanceur::terminer(s, DELAI), 0) << s.erreur;
    EXPECT_EQ(s.erreur, "");
    EXPECT_NE(s.lu.find("Au revoir !\n"), std::string::npos);
}

} // namespace
