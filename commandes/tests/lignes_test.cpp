// magasin-commandes lancé pour de vrai là où une fixture de scénario ne va
// pas : des lignes trop longues pour être lues (une ligne n'est jamais coupée
// en deux commandes, et les numéros de ligne restent justes après elle), un
// tube à la place du fichier.
#include "commandes/liste.h"
#include "lanceur.h"
#include "store/fichiers/ligne_commande.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <sys/stat.h>

namespace {

const std::string ARTICLES = "\t 12\t  1.50\t 2.00\t 4.25\n";
const std::string BONNE = "2026-12-24T09:15:02+0100\t2\t12.75\t0.00\t12:3\n";

struct Resultat {
    lanceur::Execution execution;
    std::map<std::string, std::string> donneeApres;
};

Resultat lancer(const std::string& commandes, const std::vector<std::string>& arguments = {}) {
    std::string dossier = lanceur::dossierTemporaire("magasin-commandes");
    std::map<std::string, std::string> fichiers = {{"articles.txt", ARTICLES},
                                                   {"commandes.txt", commandes}};
    lanceur::remplirDonnee(dossier, fichiers);
    Resultat r{
        lanceur::executer(MAGASIN_COMMANDES, dossier, "", 60, nullptr, 0, nullptr, arguments),
        lanceur::contenuDonnee(dossier)};
    lanceur::supprimerArbre(dossier);
    EXPECT_EQ(r.donneeApres, fichiers) << "aucun fichier ne doit changer";
    return r;
}

std::size_t compter(const std::string& texte, const std::string& motif) {
    std::size_t n = 0;
    for (std::size_t i = texte.find(motif); i != std::string::npos; i = texte.find(motif, i + 1)) {
        ++n;
    }
    return n;
}

// Une ligne lisible d'exactement « longueur » octets, saut de ligne non
// compris : la quantité du dernier article est complétée de zéros en tête.
std::string ligneDeLongueur(std::size_t longueur) {
    std::string debut = "2026-12-24T09:15:02+0100\t2\t12.75\t0.00\t12:";
    std::string ligne = debut + std::string(longueur - debut.size() - 1, '0') + "3";
    EXPECT_EQ(ligne.size(), longueur);
    return ligne + "\n";
}

TEST(LignesLongues, UneLignePlusLongueQueLeFluxEstSauteeEntiere) {
    // 100 Kio : plus que le tampon de lecture, et faite de morceaux qui
    // ressembleraient chacun à une commande s'ils étaient coupés.
    std::string longue;
    while (longue.size() < 100 * 1024) {
        longue += "2026-12-24T09:15:02+0100\t9\t1.00\t0.00\t12:1 ";
    }
    Resultat r = lancer(BONNE + longue + "\n" + BONNE);
    EXPECT_EQ(r.execution.code, 0) << lanceur::decrire(r.execution);
    EXPECT_EQ(r.execution.erreur, "Attention : donnee/commandes.txt, ligne 2 : ligne trop longue, "
                                  "commande ignorée.\n");
    EXPECT_EQ(compter(r.execution.sortie, "Commande n° "), 2u) << r.execution.sortie;
    // La ligne sautée compte dans le rang : la suivante est la troisième.
    EXPECT_NE(r.execution.sortie.find("Commande n° 3 du "), std::string::npos);
    EXPECT_EQ(compter(r.execution.sortie, ", client 9"), 0u) << r.execution.sortie;
    EXPECT_NE(r.execution.sortie.find("Bilan : 2 commandes\n"), std::string::npos);
}

// 8191 octets dans un magasin de 100 lignes.
TEST(LignesLongues, LaLimiteEstUnOctetSousLaTailleDuTampon) {
    Resultat admise = lancer(ligneDeLongueur(TAILLE_LIGNE_COMMANDE - 1) + BONNE);
    EXPECT_EQ(admise.execution.erreur, "");
    EXPECT_NE(admise.execution.sortie.find("Bilan : 2 commandes\n"), std::string::npos);

    Resultat refusee = lancer(ligneDeLongueur(TAILLE_LIGNE_COMMANDE) + BONNE);
    EXPECT_EQ(refusee.execution.erreur, "Attention : donnee/commandes.txt, ligne 1 : ligne trop "
                                        "longue, commande ignorée.\n");
    EXPECT_NE(refusee.execution.sortie.find("Bilan : 1 commande\n"), std::string::npos);
}

TEST(Fichier, UnTubeEstRefuseSansAttendreDeCommandes) {
    std::string dossier = lanceur::dossierTemporaire("magasin-commandes");
    lanceur::remplirDonnee(dossier, {{"articles.txt", ARTICLES}});
    ASSERT_EQ(::mkfifo((dossier + "/donnee/commandes.txt").c_str(), 0644), 0);
    lanceur::Execution r = lanceur::executer(MAGASIN_COMMANDES, dossier, "", 10);
    lanceur::supprimerArbre(dossier);
    EXPECT_EQ(r.code, 1) << lanceur::decrire(r);
    EXPECT_EQ(r.erreur, "magasin-commandes : donnee/commandes.txt ne se lit pas : ce n'est pas un "
                        "fichier ordinaire (tube, périphérique ou socket)\n");
    EXPECT_EQ(r.sortie, "");
}

// Ce que la session écrit, le programme le liste : les fuseaux extrêmes, un
// total qui déborderait un float (enregistré en double), des montants de plus
// de 64 bits de centimes ; aucune ligne refusée, le bilan les compte toutes.
TEST(LignesEcrites, ToutesSontListees) {
    TableArticles articles{};
    articles.ref[0] = 12;
    articles.prix[0] = 4.25f;
    articles.ref[1] = 99;
    articles.prix[1] = std::numeric_limits<float>::max();
    Panier panier{};
    for (std::int32_t i = 0; i < TAILLE_MAX; ++i) {
        panier.ref[i] = i % 2 == 0 ? 12 : 99;
        panier.qte[i] = 1;
    }
    std::string commandes;
    // Le total du récapitulatif, infini dès que deux prix énormes s'ajoutent.
    float totaux[TAILLE_MAX + 1] = {0.0f};
    for (std::int32_t i = 0; i < TAILLE_MAX; ++i) {
        totaux[i + 1] = totaux[i] + articles.prix[i % 2];
    }
    const char* fuseaux[] = {"XXX+24:59", "XXX-24:59", "XXX-0:01", "UTC0", "XXX+5:30"};
    for (const char* tz : fuseaux) {
        setenv("TZ", tz, 1);
        tzset();
        for (std::int32_t nbLignes : {1, 2, TAILLE_MAX}) {
            char ligne[LONGUEUR_MAX_LIGNE_COMMANDE + 1];
            std::size_t longueur = 0;
            static Commande k;
            construireCommande(k, 7, totaux[nbLignes], panier, nbLignes, articles, 2, 1798761599);
            ASSERT_TRUE(ecrireLigneCommande(k, nbLignes, 150.0L, ligne, sizeof ligne, longueur));
            commandes.append(ligne, longueur);
        }
    }
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(commandes.find("inf"), std::string::npos) << commandes;
    Resultat r = lancer(commandes);
    EXPECT_EQ(r.execution.code, 0) << lanceur::decrire(r.execution);
    EXPECT_EQ(r.execution.erreur, "");
    EXPECT_NE(r.execution.sortie.find("(UTC+24:59)"), std::string::npos);
    EXPECT_NE(r.execution.sortie.find("(UTC-24:59)"), std::string::npos);
    EXPECT_NE(r.execution.sortie.find("Bilan : 15 commandes\n"), std::string::npos)
        << r.execution.sortie;
    EXPECT_EQ(r.execution.sortie.find("trop grands"), std::string::npos);
}

TEST(Version, NomEtVersionDuProjet) {
    Resultat r = lancer("", {"--version"});
    EXPECT_EQ(r.execution.code, 0);
    EXPECT_EQ(r.execution.sortie, "magasin-commandes " MAGASIN_VERSION "\n");
    EXPECT_EQ(r.execution.erreur, "");
}

} // namespace
