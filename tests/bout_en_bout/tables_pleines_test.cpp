// Les tables pleines jouées sur le vrai programme, à la capacité de la
// construction (les scénarios du même nom sont écrits pour 100 lignes) :
// catalogue et clients pleins pour le responsable, fichier d'une ligne de
// trop au chargement, panier plein pour le client.
#include "lanceur.h"
#include "nom_de_cas.h"
#include "store/tables/tables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

std::string articles(std::int32_t n) {
    std::string s;
    for (std::int32_t i = 1; i <= n; ++i) {
        s += "\t " + std::to_string(i) + "\t  0.40\t 0.50\t 1.15\n";
    }
    return s;
}

std::string clients(std::int32_t n) {
    std::string s;
    for (std::int32_t i = 1; i <= n; ++i) {
        s += std::to_string(i) + " 1.00 0\n";
    }
    return s;
}

const std::string MDP = "sdwurq2026 3\n"; // patron2026
const std::string DE_TROP = std::to_string(TAILLE_MAX + 1);

struct CasPlein {
    const char* nom;
    std::map<std::string, std::string> donnee;
    std::string entree;
    std::string erreur;
    std::map<std::string, std::string> apres; // vide : donnee/ inchangé
};

class TablePleine : public ::testing::TestWithParam<CasPlein> {};

TEST_P(TablePleine, RefuseLaLigneDeTropSansRienPerdre) {
    const CasPlein& c = GetParam();
    std::string dossier = lanceur::dossierTemporaire("magasin-plein");
    lanceur::remplirDonnee(dossier, c.donnee);
    lanceur::Execution r = lanceur::executer(MAGASIN_PROGRAMME, dossier, c.entree, 60);
    std::map<std::string, std::string> apres = lanceur::contenuDonnee(dossier);
    lanceur::supprimerArbre(dossier);
    EXPECT_EQ(r.code, 0) << lanceur::decrire(r);
    EXPECT_EQ(r.erreur, c.erreur);
    EXPECT_EQ(apres, c.apres.empty() ? c.donnee : c.apres);
}

INSTANTIATE_TEST_SUITE_P(
    Responsable, TablePleine,
    ::testing::Values(
        CasPlein{"catalogue",
                 {{"articles.txt", articles(TAILLE_MAX)}, {"client.txt", ""}, {"mdp.txt", MDP}},
                 "1\npatron2026\n5\n" + DE_TROP + "\n1\n1\n1\n11\n",
                 "Tableau plein !",
                 {}},
        CasPlein{"clients",
                 {{"articles.txt", ""}, {"client.txt", clients(TAILLE_MAX)}, {"mdp.txt", MDP}},
                 "1\npatron2026\n8\n" + DE_TROP + "\n11\n",
                 "Tableau plein !",
                 {}},
        // La ligne de trop n'est pas chargée : la sauvegarde garde d'abord le
        // fichier entier dans une copie.
        CasPlein{"fichierDUneLigneDeTrop",
                 {{"articles.txt", articles(TAILLE_MAX + 1)}, {"client.txt", ""}, {"mdp.txt", MDP}},
                 "1\npatron2026\n11\n",
                 "Tableau plein"
                 "Attention : l'ancien contenu de donnee/articles.txt est conservé dans "
                 "donnee/articles.txt.bak\n",
                 {{"articles.txt", articles(TAILLE_MAX)},
                  {"articles.txt.bak", articles(TAILLE_MAX + 1)},
                  {"client.txt", ""},
                  {"mdp.txt", MDP}}}),
    ParSonNom());

// Autant de lignes que la capacité, puis une de plus : refusée, et rien
// d'autre ne change (la cagnotte a reçu un crédit par ligne acceptée).
TEST(PanierPlein, LaLigneDeTropEstRefusee) {
    std::string dossier = lanceur::dossierTemporaire("magasin-plein");
    lanceur::remplirDonnee(dossier, {{"articles.txt", articles(1)}, {"client.txt", clients(1)}});
    std::string entree = "2\n1\n0\n1000000\n1000000\n";
    for (std::int32_t i = 0; i < TAILLE_MAX; ++i) {
        entree += "2\n1\n1\n";
    }
    entree += "2\n9\n0\n"; // refusé avant de demander la référence
    lanceur::Execution r = lanceur::executer(MAGASIN_PROGRAMME, dossier, entree, 60);
    std::map<std::string, std::string> apres = lanceur::contenuDonnee(dossier);
    lanceur::supprimerArbre(dossier);
    EXPECT_EQ(r.code, 0) << lanceur::decrire(r);
    EXPECT_EQ(r.erreur, "");
    std::size_t lignes = 0, refus = 0;
    for (std::size_t p = 0; (p = r.sortie.find("Contenu du panier :", p)) != std::string::npos;
         ++p) {
        ++lignes;
    }
    for (std::size_t p = 0; (p = r.sortie.find("ERREUR : Le panier est plein, impossible "
                                               "d'ajouter un article.\n",
                                               p)) != std::string::npos;
         ++p) {
        ++refus;
    }
    EXPECT_EQ(lignes, static_cast<std::size_t>(TAILLE_MAX));
    EXPECT_EQ(refus, 1u);
    EXPECT_EQ(apres.at("articles.txt"), articles(1));
    EXPECT_NE(apres.at("client.txt"), clients(1));
}

} // namespace
