// Plusieurs caisses sur un même donnee/, de vrais programmes lancés ensemble :
// ce que l'une a dépensé n'est jamais dépensé une seconde fois par une autre.
#include "lanceur.h"
#include "tests/outils/commandes_de_test.h"
#include "tests/outils/dossier_de_test.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using essai::lire;
using essai::numerosEtCredits;

// Trois caisses du client 2 (12.50), chacune avec deux articles à 10.00
// (2.00 de crédit), chargent la même cagnotte puis déduisent 12.50 l'une après
// l'autre : la première passe, les deux suivantes le disent et finissent avec
// le code 3 ; leurs crédits restent, et chaque commande dit ce qui a été déduit.
TEST(TroisCaisses, LaMemeCagnotteNeSeDepenseQuUneFois) {
    essai::DossierNeuf d;
    const std::string dossier = d.chemin.string();
    lanceur::remplirDonnee(dossier, {{"articles.txt", "\t 10\t  1.00\t 1.00\t 10.00\n"},
                                     {"client.txt", "1 1.00 0\n2 12.50 0\n"},
                                     {"commandes.txt", ""}});
    lanceur::Session caisses[3];
    for (lanceur::Session& c : caisses) {
        c = lanceur::demarrer(MAGASIN_PROGRAMME, dossier);
        lanceur::envoyer(c, "2\n2\n0\n50\n50\n2\n10\n2\n");
    }
    // Chacune a chargé les fichiers avant sa première question.
    for (lanceur::Session& c : caisses) {
        ASSERT_TRUE(lanceur::attendreTexte(c, "Vous choisissez: ", 10)) << c.lu;
    }
    const std::string refus = "Attention : donnee/client.txt, client 2 : la cagnotte a été "
                              "dépensée entre-temps par une autre session, la déduction de 12.50 "
                              "n'est pas enregistrée.\n";
    for (int i = 0; i < 3; ++i) {
        lanceur::envoyer(caisses[i], "9\n1\n12.50\n");
        int code = lanceur::terminer(caisses[i], 10);
        EXPECT_EQ(code, i == 0 ? 0 : 3) << "caisse " << i + 1 << " : " << caisses[i].erreur;
        EXPECT_EQ(caisses[i].erreur, i == 0 ? "" : refus) << "caisse " << i + 1;
    }
    EXPECT_EQ(lire(d.chemin / "donnee/client.txt"), "1 1.00 0\n2 6.00 0\n");
    // Numérotées dans l'ordre où elles ont été enregistrées ; chacune garde son
    // crédit (2.00).
    EXPECT_EQ(numerosEtCredits(lire(d.chemin / "donnee/commandes.txt")),
              "1 2 12.50 2.00\n2 2 0.00 2.00\n3 2 0.00 2.00\n");
}

} // namespace
