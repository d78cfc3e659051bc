// La table des cas de fusion (tests/outils/cas_fusion.h) jouée sur le serveur
// de test, par l'étape de sauvegarde seule (store/sauvegarde.h) : les deux
// demeures des données doivent garder les mêmes lignes, dans le même ordre,
// et dire les mêmes remarques. Chaque cas a sa propre base, neuve.
#include "cas_fusion.h"
#include "dossier_de_test.h"
#include "lanceur.h"
#include "nom_de_cas.h"
#include "serveur_de_test.h"
#include "store/sauvegarde.h"
#include "store/serveur/base.h"
#include "store/tables/lignes.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using essai::CasFusion;

constexpr int DELAI = 60;

// Une requête et ses paramètres en texte ; faux (échec du test) si le
// serveur la refuse.
bool executer(PGconn* c, const std::string& sql, const std::vector<std::string>& parametres = {},
              std::string* lignes = nullptr) {
    std::vector<const char*> p;
    for (const std::string& x : parametres) {
        p.push_back(x.c_str());
    }
    PGresult* r = PQexecParams(c, sql.c_str(), static_cast<int>(p.size()), nullptr, p.data(),
                               nullptr, nullptr, 0);
    ExecStatusType etat = PQresultStatus(r);
    bool fait = etat == PGRES_COMMAND_OK || etat == PGRES_TUPLES_OK;
    EXPECT_TRUE(fait) << sql << " : " << PQresultErrorMessage(r);
    // Les lignes rendues, champs séparés par des blancs : le texte d'un cas.
    for (int i = 0; fait && lignes != nullptr && i < PQntuples(r); ++i) {
        for (int j = 0; j < PQnfields(r); ++j) {
            *lignes += std::string(PQgetvalue(r, i, j)) + " ";
        }
    }
    PQclear(r);
    return fait;
}

// Ce que le test écrit et relit lui-même dans une table, sans le programme.
struct TableSql {
    const char* inserer;
    const char* relire; // dans l'ordre des lignes (rang)
    std::size_t colonnes;
};

const TableSql SQL_CLIENTS = {"INSERT INTO clients (num, cagnotte, etat) VALUES ($1, $2, $3)",
                              "SELECT num, cagnotte, etat FROM clients ORDER BY rang", 3};
const TableSql SQL_ARTICLES = {
    "INSERT INTO articles (ref, poids, volume, prix) VALUES ($1, $2, $3, $4)",
    "SELECT ref, poids, volume, prix FROM articles ORDER BY rang", 4};

int compteur = 0;

// Un dossier dont donnee/base.conf nomme une base neuve, avec le schéma de
// magasin-base creer, et qui devient le dossier courant.
class SurUneBaseNeuve : public ::testing::TestWithParam<CasFusion> {
  protected:
    void SetUp() override {
        if (!essai::serveurDisponible()) {
            std::printf("IGNORÉ : pas de serveur PostgreSQL de test\n");
            GTEST_SKIP();
        }
        postgres_ = PQconnectdb("dbname=postgres");
        ASSERT_EQ(PQstatus(postgres_), CONNECTION_OK) << PQerrorMessage(postgres_);
        std::string nom = "fusion_" + std::to_string(::getpid()) + "_" + std::to_string(++compteur);
        ASSERT_TRUE(executer(postgres_, "CREATE DATABASE " + nom));
        nom_ = nom;
        fs::create_directory(dossier_.chemin / "donnee");
        essai::ecrire(dossier_.chemin / "donnee" / "base.conf", "dbname=" + nom_ + "\n");
        lanceur::Execution r = lanceur::executer(MAGASIN_BASE, dossier_.chemin.string(), "", DELAI,
                                                 nullptr, 0, nullptr, {"creer"});
        ASSERT_EQ(r.code, 0) << r.erreur;
        base_ = PQconnectdb(("dbname=" + nom_).c_str());
        ASSERT_EQ(PQstatus(base_), CONNECTION_OK) << PQerrorMessage(base_);
        ancien_ = fs::current_path();
        fs::current_path(dossier_.chemin);
        ASSERT_EQ(ouvrirDonnees(source_), Ouverture::Base);
        fermerDonnees(source_); // comme une session, une fois ses tables chargées
    }

    void TearDown() override {
        if (!ancien_.empty()) {
            fs::current_path(ancien_);
        }
        PQfinish(base_);
        if (!nom_.empty()) {
            executer(postgres_, "DROP DATABASE IF EXISTS " + nom_ + " WITH (FORCE)");
        }
        PQfinish(postgres_);
    }

    // Les lignes d'un texte de cas insérées dans l'ordre : rang suit le fichier.
    void inserer(const TableSql& t, const std::string& texte) {
        std::istringstream in(texte);
        std::vector<std::string> ligne;
        for (std::string champ; in >> champ;) {
            ligne.push_back(champ);
            if (ligne.size() == t.colonnes) {
                ASSERT_TRUE(executer(base_, t.inserer, ligne));
                ligne.clear();
            }
        }
    }

    std::string relire(const TableSql& t) {
        std::string lignes;
        executer(base_, t.relire, {}, &lignes);
        return lignes;
    }

    SourceDonnees source_{};
    PGconn* postgres_ = nullptr;
    PGconn* base_ = nullptr;
    std::string nom_;
    fs::path ancien_;
    essai::DossierNeuf dossier_{"magasin-fusion"};
};

// Sur le serveur, une clé est UNIQUE : une table qui la répète n'y existe pas.
template <typename Table>
bool clesUniques(const std::string& texte, std::int32_t (*lire)(const std::string&, Table&)) {
    auto t = std::make_unique<Table>();
    std::int32_t n = lire(texte, *t);
    std::set<std::int32_t> vues(cles(*t), cles(*t) + n);
    return static_cast<std::int32_t>(vues.size()) == n;
}

template <typename Table>
bool ignorerDoublons(const CasFusion& c, std::int32_t (*lire)(const std::string&, Table&)) {
    if (clesUniques(c.base, lire) && clesUniques(c.nos, lire) && clesUniques(c.leurs, lire)) {
        return false;
    }
    std::printf("IGNORÉ : %s répète une clé, ce que le serveur n'admet pas (clé UNIQUE)\n", c.nom);
    return true;
}

// Les lignes de la table « nos » à la sortie, chargées depuis « base ».
template <typename Table>
std::unique_ptr<Table> session(const CasFusion& c, std::int32_t (*lire)(const std::string&, Table&),
                               std::int32_t& nb) {
    auto nos = std::make_unique<Table>();
    nb = lire(c.nos, *nos);
    essai::origine(c.base, *nos, lire);
    return nos;
}

// Le résultat de la table du cas : écrit, avec les remarques des fichiers.
template <typename Table>
void verifier(const CasFusion& c, const ResultatFichier& r, const std::string& relu,
              std::int32_t (*lire)(const std::string&, Table&)) {
    EXPECT_EQ(r.issue, Issue::Ecrit);
    EXPECT_EQ(essai::annonce(r), c.erreur);
    EXPECT_EQ(r.remarques.pertes, essai::pertesAttendues(c.erreur));
    auto t = std::make_unique<Table>();
    std::int32_t n = lire(relu, *t);
    EXPECT_EQ(essai::texte(*t, n), c.attendu);
}

class FusionServeurClients : public SurUneBaseNeuve {};

// Une session cliente par enregistrerClient, avec sa déduction ; sinon celle
// du responsable, qui n'a rien changé au catalogue.
TEST_P(FusionServeurClients, CommeLesFichiers) {
    const CasFusion& c = GetParam();
    if (ignorerDoublons(c, essai::clients)) {
        GTEST_SKIP() << "clé répétée, impossible sur le serveur";
    }
    inserer(SQL_CLIENTS, c.leurs);
    std::int32_t nbNos = 0;
    auto nos = session(c, essai::clients, nbNos);
    if (c.client != 0) {
        DeductionSortie d = essai::deductionDuCas(c, *nos, nbNos);
        auto vide = std::make_unique<Commande>(); // un panier vide : aucune commande
        vide->numClient = c.client;
        SortieClient sortie = {c.deduit, d.cagnotteAvant, vide.get()};
        auto r = std::make_unique<ResultatsClient>();
        enregistrerClient(source_, *nos, nbNos, sortie, *r);
        verifier(c, r->clients, relire(SQL_CLIENTS), essai::clients);
        return;
    }
    auto articles = std::make_unique<TableArticles>();
    auto r = std::make_unique<ResultatsResponsable>();
    enregistrerResponsable(source_, *articles, 0, *nos, nbNos, *r);
    verifier(c, r->clients, relire(SQL_CLIENTS), essai::clients);
    EXPECT_EQ(essai::annonce(r->articles), "");
    EXPECT_EQ(relire(SQL_ARTICLES), "");
}

INSTANTIATE_TEST_SUITE_P(Table, FusionServeurClients, ::testing::ValuesIn(essai::casClients()),
                         ParSonNom());

class FusionServeurArticles : public SurUneBaseNeuve {};

TEST_P(FusionServeurArticles, CommeLesFichiers) {
    const CasFusion& c = GetParam();
    if (ignorerDoublons(c, essai::articles)) {
        GTEST_SKIP() << "clé répétée, impossible sur le serveur";
    }
    inserer(SQL_ARTICLES, c.leurs);
    std::int32_t nbNos = 0;
    auto nos = session(c, essai::articles, nbNos);
    auto clients = std::make_unique<TableClients>();
    auto r = std::make_unique<ResultatsResponsable>();
    enregistrerResponsable(source_, *nos, nbNos, *clients, 0, *r);
    verifier(c, r->articles, relire(SQL_ARTICLES), essai::articles);
    EXPECT_EQ(essai::annonce(r->clients), "");
    EXPECT_EQ(relire(SQL_CLIENTS), "");
}

INSTANTIATE_TEST_SUITE_P(Table, FusionServeurArticles, ::testing::ValuesIn(essai::casArticles()),
                         ParSonNom());

} // namespace

// Chaque colonne de chaque table fait l'aller-retour par le serveur : une
// ligne ajoutée par une session, relue par le chargement suivant, sa valeur
// propre à chaque colonne.
class ColonnesServeur : public SurUneBaseNeuve {};

TEST_F(ColonnesServeur, ChaqueColonneFaitLAllerRetour) {
    auto a = std::make_unique<TableArticles>();
    auto c = std::make_unique<TableClients>();
    void* lignes[] = {octetsLignes(*a), octetsLignes(*c)};
    const DescriptionTable* tables[] = {&DESCRIPTION_ARTICLES, &DESCRIPTION_CLIENTS};
    auto valeur = [](const Colonne& col, int t, int k) {
        Valeur v;
        if (col.sorte == SorteColonne::Entier) {
            v.entier = -7 - 1000 * k - 100 * t;
        } else {
            v.decimal = 1.25f + static_cast<float>(k + 10 * t);
        }
        return v;
    };
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < tables[t]->nbColonnes; ++k) {
            ecrireChamp(*tables[t], lignes[t], k, 0, valeur(tables[t]->colonnes[k], t, k));
        }
    }
    auto r = std::make_unique<ResultatsResponsable>();
    enregistrerResponsable(source_, *a, 1, *c, 1, *r);
    ASSERT_EQ(r->articles.issue, Issue::Ecrit) << essai::annonce(r->articles);
    ASSERT_EQ(r->clients.issue, Issue::Ecrit) << essai::annonce(r->clients);
    SourceDonnees relue{};
    ASSERT_EQ(ouvrirDonnees(relue), Ouverture::Base);
    auto a2 = std::make_unique<TableArticles>();
    auto c2 = std::make_unique<TableClients>();
    std::int32_t na = 0, nc = 0;
    ASSERT_TRUE(chargerDonnees(relue, *a2, na, *c2, nc));
    ASSERT_EQ(na, 1);
    ASSERT_EQ(nc, 1);
    const void* relus[] = {octetsLignes(*a2), octetsLignes(*c2)};
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < tables[t]->nbColonnes; ++k) {
            const Colonne& col = tables[t]->colonnes[k];
            EXPECT_TRUE(
                memeValeur(col.sorte, lireChamp(*tables[t], relus[t], k, 0), valeur(col, t, k)))
                << tables[t]->table << "." << col.nom;
        }
    }
    fermerDonnees(relue); // la session garde sa connexion jusqu'à la sortie
}
