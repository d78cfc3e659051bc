// Ce que partagent les tests GoogleTest sur le serveur PostgreSQL de test
// (tests/outils/serveur_pg.sh) : psql, et un dossier de magasin neuf relié à
// une base neuve, supprimée à la fin.
#pragma once

#include "dossier_de_test.h"
#include "lanceur.h"
#include "serveur_de_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace essai {

namespace fs = std::filesystem;

// Un nom de base que nul autre test ne prend, même lancé en même temps.
inline std::string nomDeBase(const char* prefixe) {
    static int compteur = 0;
    return std::string(prefixe) + "_" + std::to_string(::getpid()) + "_" +
           std::to_string(++compteur);
}

constexpr int DELAI = 60;

inline bool psql(const std::string& base, const std::string& sql, std::string* sortie = nullptr) {
    std::string cmd = "psql -q -X -A -t -v ON_ERROR_STOP=1 -d " + base + " -c \"" + sql + "\"";
    FILE* f = ::popen(cmd.c_str(), "r");
    if (f == nullptr) {
        return false;
    }
    std::string lu;
    char tampon[4096];
    for (std::size_t n; (n = std::fread(tampon, 1, sizeof tampon, f)) > 0;) {
        lu.append(tampon, n);
    }
    if (sortie != nullptr) {
        *sortie = lu;
    }
    return ::pclose(f) == 0;
}

// Un dossier de magasin neuf relié à une base neuve, avec ou sans schéma.
class SurLaBase : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!serveurDisponible()) {
            std::printf("IGNORÉ : pas de serveur PostgreSQL de test\n");
            GTEST_SKIP();
        }
        nom_ = nomDeBase("essai");
        ASSERT_TRUE(psql("postgres", "CREATE DATABASE " + nom_));
        fs::create_directory(dossier_.chemin / "donnee");
        conf("dbname=" + nom_ + "\n");
    }
    void TearDown() override {
        for (const std::string& nom : autres_) {
            psql("postgres", "DROP DATABASE IF EXISTS " + nom + " WITH (FORCE)");
        }
        if (!nom_.empty()) {
            psql("postgres", "DROP DATABASE IF EXISTS " + nom_ + " WITH (FORCE)");
        }
    }

    fs::path donnee(const std::string& nom = "") const { return dossier_.chemin / "donnee" / nom; }
    void conf(const std::string& texte, mode_t mode = 0644) {
        ecrire(donnee("base.conf"), texte);
        ::chmod(donnee("base.conf").c_str(), mode);
    }

    lanceur::Execution lancer(const char* programme, const std::vector<std::string>& args,
                              const std::string& entree = "", const fs::path& ou = {}) {
        return lanceur::executer(programme, (ou.empty() ? dossier_.chemin : ou).string(), entree,
                                 DELAI, nullptr, 0, nullptr, args);
    }
    lanceur::Execution base(const std::vector<std::string>& args) {
        return lancer(MAGASIN_BASE, args);
    }

    // Schéma, puis les fichiers donnés importés (celui des états s'il n'est
    // pas vide) ; donnee/ ne garde que base.conf.
    void remplir(const std::string& articles, const std::string& clients,
                 const std::string& commandes = "", const std::string& etats = "") {
        ASSERT_EQ(base({"creer"}).code, 0);
        ecrire(donnee("articles.txt"), articles);
        ecrire(donnee("client.txt"), clients);
        ecrire(donnee("commandes.txt"), commandes);
        if (!etats.empty()) {
            ecrire(donnee("etats_commandes.txt"), etats);
        }
        lanceur::Execution r = base({"importer"});
        ASSERT_EQ(r.code, 0) << r.erreur;
        for (const char* f :
             {"articles.txt", "client.txt", "commandes.txt", "etats_commandes.txt"}) {
            fs::remove(donnee(f));
        }
    }

    // Chaque validation dure une seconde (un déclencheur différé) : de quoi
    // couper la connexion pendant qu'elle se fait.
    void ralentirLesValidations() {
        ASSERT_TRUE(psql(nom_, "CREATE FUNCTION lente() RETURNS trigger LANGUAGE plpgsql AS "
                               "'BEGIN PERFORM pg_sleep(1); RETURN NULL; END'"));
        ASSERT_TRUE(psql(nom_, "CREATE CONSTRAINT TRIGGER lente AFTER INSERT ON sauvegardes "
                               "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                               "lente()"));
    }

    // Coupe la connexion qui valide dès qu'on la voit ; faux si on ne l'a pas vue.
    bool couperLaValidation() {
        std::string coupe;
        for (int i = 0; i < 200 && coupe != "t\n"; ++i) {
            psql("postgres",
                 "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + nom_ +
                     "' AND query = 'COMMIT' AND state = 'active'",
                 &coupe);
            ::usleep(20000);
        }
        return coupe == "t\n";
    }

    // Les trois fichiers exportés de la base (dans un dossier à part).
    std::string exporte(const std::string& fichier) {
        lanceur::Execution r = base({"exporter", "export"});
        EXPECT_EQ(r.code, 0) << r.erreur;
        return lire(dossier_.chemin / "export" / fichier);
    }

    essai::DossierNeuf dossier_{"magasin-base"};
    std::string nom_;
    std::vector<std::string> autres_; // d'autres bases du test, supprimées avec la sienne
};

} // namespace essai
