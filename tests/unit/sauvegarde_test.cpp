#include "shell/texte/centimes.h"
#include "store/fichiers/fichiers.h"
#include "store/sauvegarde.h"
#include "tests/outils/commandes_de_test.h"
#include "tests/outils/dossier_de_test.h"
#include "tests/outils/enfant_de_test.h"
#include "tests/outils/nom_de_cas.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* CLIENTS = "donnee/client.txt";
constexpr const char* COMMANDES = "donnee/commandes.txt";

using essai::ecrire;
using essai::lire;
using essai::numerosEtCredits;

// Sans donnee/base.conf : les fichiers de donnee/.
SourceDonnees FICHIERS = {};

class Sauvegarde : public essai::DansUnDossierNeuf {};

// Le panier d'une caisse : une ligne de l'article 10 (10.00 €).
struct Caisse {
    TableArticles articles{};
    TableClients clients{};
    std::int32_t nbClients = 0;
    Panier panier{};
    Commande commande{};
};

void ouvrirCaisse(Caisse& c) {
    c.articles.ref[0] = 10;
    c.articles.prix[0] = 10.0f;
    c.panier.ref[0] = 10;
    c.panier.qte[0] = 1;
    c.nbClients = charger_clients(c.clients, TAILLE_MAX);
}

SortieClient sortieDe(Caisse& c, std::int32_t numClient, float deduit, float avant) {
    construireCommande(c.commande, numClient, 10.0f, c.panier, 1, c.articles, 1,
                       std::time(nullptr));
    return {deduit, avant, &c.commande};
}

// I5. Trois caisses du client 2 (12.50) déduisent chacune toute la cagnotte : la
// première passe, les deux autres sont refusées sous le verrou, et chaque
// commande dit ce qui a vraiment été déduit.
TEST_F(Sauvegarde, TroisCaissesDeduisentToutLaCagnotteUneSeulePasse) {
    ecrire(CLIENTS, "1 1.00 0\n2 12.50 0\n");
    ecrire(COMMANDES, "");
    Caisse caisses[3];
    for (Caisse& c : caisses) {
        ouvrirCaisse(c);
        ASSERT_EQ(c.nbClients, 2);
        c.clients.cagnotte[1] = 0.0f; // 12.50 déduits à la caisse
    }
    for (int i = 0; i < 3; ++i) {
        ResultatsClient r;
        enregistrerClient(FICHIERS, caisses[i].clients, 2, sortieDe(caisses[i], 2, 12.5f, 12.5f),
                          r);
        EXPECT_EQ(r.clients.issue, Issue::Ecrit);
        EXPECT_EQ(r.commande.issue, Issue::Ecrit);
        if (i == 0) {
            EXPECT_TRUE(resultatComplet(r.clients));
            EXPECT_EQ(r.deduitEnregistre, 1250.0L);
            EXPECT_EQ(r.numero, 1);
        } else {
            ASSERT_EQ(r.clients.remarques.nb, 1);
            EXPECT_EQ(r.clients.remarques.liste[0].sorte, SorteRemarque::CagnotteDepensee);
            EXPECT_EQ(r.clients.remarques.liste[0].cle, 2);
            EXPECT_FALSE(resultatComplet(r.clients));
            EXPECT_EQ(r.deduitEnregistre, 0.0L);
            EXPECT_EQ(r.numero, i + 1);
            ::testing::internal::CaptureStderr();
            annoncerResultat(r.clients);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                      "Attention : donnee/client.txt, client 2 : la cagnotte a été dépensée "
                      "entre-temps par une autre session, la déduction de 12.50 n'est pas "
                      "enregistrée.\n");
        }
    }
    EXPECT_EQ(lire(CLIENTS), "1 1.00 0\n2 0.00 0\n");
    EXPECT_EQ(numerosEtCredits(lire(COMMANDES)), "1 2 12.50 0.00\n2 2 0.00 0.00\n3 2 0.00 0.00\n");
}

// I5. Les crédits d'une caisse refusée passent, sa déduction non ; une cagnotte
// déjà négative dans le fichier n'est pas creusée davantage.
TEST_F(Sauvegarde, DeductionRefuseeLesCreditsRestent) {
    ecrire(CLIENTS, "2 5.00 0\n");
    Caisse ici;
    ouvrirCaisse(ici);
    // Ici : +1.00 de crédit, puis 6.00 déduits (la caisse voyait 6.00).
    ici.clients.cagnotte[0] = 0.0f;
    // Ailleurs : une correction à la main met la cagnotte à -1.00.
    ecrire(CLIENTS, "2 -1.00 0\n");
    ResultatsClient r;
    enregistrerClient(FICHIERS, ici.clients, 1, sortieDe(ici, 2, 6.0f, 6.0f), r);
    EXPECT_EQ(r.clients.remarques.pertes, 1);
    EXPECT_EQ(lire(CLIENTS), "2 0.00 0\n"); // -1.00 + 1.00 de crédit
    EXPECT_EQ(r.deduitEnregistre, 0.0L);
}

// I5. La commande enregistre ce que la cagnotte a vraiment perdu par la
// déduction, au centime, le fichier ayant changé depuis le chargement ou non :
// rien quand le float d'une cagnotte énorme ne bouge pas, le montant quand
// crédits et déduction s'annulent (la ligne du client n'a pas changé).
struct CasPerte {
    const char* nom;
    const char* charge;   // donnee/client.txt au chargement
    float avant;          // la cagnotte de la session juste avant la déduction
    float deduit;         // déduit à la caisse
    float apres;          // et la cagnotte que la caisse laisse
    const char* ailleurs; // donnee/client.txt au moment de la sauvegarde ("" : inchangé)
    const char* ecrit;    // donnee/client.txt après
    const char* commande; // « numéro client déduit crédit »
};

class PerteEnregistree : public Sauvegarde, public ::testing::WithParamInterface<CasPerte> {};

TEST_P(PerteEnregistree, CeQueLaCagnotteAPerdu) {
    const CasPerte& c = GetParam();
    ecrire(CLIENTS, c.charge);
    ecrire(COMMANDES, "");
    Caisse k;
    ouvrirCaisse(k);
    ASSERT_EQ(k.nbClients, 2);
    k.clients.cagnotte[1] = c.apres;
    if (*c.ailleurs != '\0') {
        ecrire(CLIENTS, c.ailleurs);
    }
    SortieClient sortie = sortieDe(k, 2, c.deduit, c.avant);
    k.commande.credit = centimesAffiches(c.avant) - centimesAffiches(k.clients.origine.cagnotte[1]);
    ResultatsClient r;
    enregistrerClient(FICHIERS, k.clients, k.nbClients, sortie, r);
    EXPECT_TRUE(resultatComplet(r.clients));
    EXPECT_EQ(r.commande.issue, Issue::Ecrit);
    EXPECT_EQ(lire(CLIENTS), c.ecrit);
    EXPECT_EQ(numerosEtCredits(lire(COMMANDES)), c.commande);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PerteEnregistree,
    ::testing::Values(CasPerte{"inchange", "1 1.00 0\n2 10.00 0\n", 10.0f, 2.0f, 8.0f, "",
                               "1 1.00 0\n2 8.00 0\n", "1 2 2.00 0.00\n"},
                      CasPerte{"fusionne", "1 1.00 0\n2 10.00 0\n", 10.0f, 2.0f, 8.0f,
                               "1 1.00 0\n2 20.00 0\n", "1 1.00 0\n2 18.00 0\n", "1 2 2.00 0.00\n"},
                      CasPerte{"enormeInchangee", "1 1.00 0\n2 8568459776.00 0\n", 8568459776.0f,
                               4.25f, 8568459776.0f, "", "1 1.00 0\n2 8568459776.00 0\n",
                               "1 2 0.00 0.00\n"},
                      // Une autre caisse a porté la cagnotte si haut que la déduction s'y perd.
                      CasPerte{"devenueEnormeAilleurs", "1 1.00 0\n2 10.00 0\n", 10.0f, 2.0f, 8.0f,
                               "1 1.00 0\n2 8568459776.00 0\n", "1 1.00 0\n2 8568459776.00 0\n",
                               "1 2 0.00 0.00\n"},
                      // 0.425 de crédit, 0.43 déduits : la ligne revient à 0.00, la cagnotte a
                      // perdu 0.43 (le crédit de la commande).
                      CasPerte{"creditEtDeductionSAnnulent", "1 1.00 0\n2 0.00 0\n", 0.425f, 0.43f,
                               0.0f, "1 2.00 0\n2 0.00 0\n", "1 2.00 0\n2 0.00 0\n",
                               "1 2 0.43 0.43\n"}),
    ParSonNom());

// La sauvegarde est écrite d'avance avant tout fichier touché (elle tient le
// nouveau contenu des clients et la commande) : si même elle ne tient pas
// sous la limite, ni la commande ni les clients ne sont touchés, et chacun le
// dit. (La commande retirée quand les clients échouent après elle est
// éprouvée à chaque écriture par panne.erreurs.)
TEST_F(Sauvegarde, EcritureDAvanceImpossibleRienNEstTouche) {
    std::string clients;
    for (int i = 1; i <= 100; ++i) {
        clients += std::to_string(i) + " 0.00 0\n";
    }
    ecrire(CLIENTS, clients);
    const std::string commandes = "2026-12-24T09:15:02+0100\t1\t10.00\t0.00\t10:1\n";
    ecrire(COMMANDES, commandes);
    std::string erreur;
    // La commande (environ 90 octets) tient sous la limite, pas les clients.
    bool fait = essai::sauvegardeLimitee(
        clients.size() - 10,
        [] {
            Caisse c;
            ouvrirCaisse(c);
            c.clients.cagnotte[1] = 1.0f;
            ResultatsClient r;
            enregistrerClient(FICHIERS, c.clients, c.nbClients, sortieDe(c, 2, 0.0f, 0.0f), r);
            annoncerResultat(r.clients);
            annoncerResultat(r.commande);
            return r.clients.issue == Issue::Echoue && r.commande.issue == Issue::Echoue &&
                   r.commande.erreurRetour == 0;
        },
        erreur);
    EXPECT_TRUE(fait);
    EXPECT_EQ(erreur, "fopen: File too large\nAttention : la commande n'a pas pu être enregistrée "
                      "dans donnee/commandes.txt (File too large).\n");
    EXPECT_EQ(lire(CLIENTS), clients);
    EXPECT_EQ(lire(COMMANDES), commandes);
}

// I7. Un signal de fin pendant l'attente du verrou : rien n'est écrit, c'est dit,
// et le programme finit par ce signal.
TEST_F(Sauvegarde, SignalPendantLAttenteDuVerrouRienNEstEcrit) {
    ecrire(CLIENTS, "1 1.00 0\n");
    int dossier = ::open("donnee", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(dossier, LOCK_EX), 0);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(dossier);
        if (std::freopen("erreur-enfant", "w", stderr) == nullptr) {
            ::_exit(125);
        }
        ::alarm(10);
        TableClients c{};
        charger_clients(c, TAILLE_MAX);
        c.cagnotte[0] = 9.0f;
        sauvegarde_clients(c, 1);
        ::_exit(0);
    }
    ::usleep(300 * 1000);
    ::kill(pid, SIGTERM);
    int statut = 0;
    ASSERT_EQ(::waitpid(pid, &statut, 0), pid);
    ::close(dossier);
    EXPECT_TRUE(WIFSIGNALED(statut) && WTERMSIG(statut) == SIGTERM);
    EXPECT_EQ(lire("erreur-enfant"),
              "\nInterrompu pendant l'attente de donnee/ : rien n'a été enregistré.\n");
    EXPECT_EQ(lire(CLIENTS), "1 1.00 0\n");
}

// Une commande ajoutée à un fichier dont la dernière ligne n'a pas de fin
// reçoit d'abord le saut de ligne : les deux lignes restent lisibles.
TEST_F(Sauvegarde, CommandeApresUneLigneSansFin) {
    ecrire(CLIENTS, "2 0.00 0\n");
    ecrire(COMMANDES, "2026-12-24T09:15:02+0100\t1\t10.00\t0.00\t10:1");
    Caisse c;
    ouvrirCaisse(c);
    ResultatsClient r;
    enregistrerClient(FICHIERS, c.clients, 1, sortieDe(c, 2, 0.0f, 0.0f), r);
    EXPECT_TRUE(resultatComplet(r.commande));
    // La ligne sans fin compte dans les rangs : la nouvelle est la deuxième.
    EXPECT_EQ(numerosEtCredits(lire(COMMANDES)), "- 1 0.00 -\n2 2 0.00 0.00\n");
}

} // namespace
