// Un fichier de clients plein (TAILLE_MAX lignes : 100 000 dans la
// construction du banc) chargé, changé ici et ailleurs, fusionné et sauvé :
// chaque ligne revient, avec les deux changements. Les tables sont réservées
// comme dans une session, hors de la pile.
#include "store/fichiers/fichiers.h"
#include "store/sauvegarde.h"
#include "store/tables/reserve.h"
#include "tests/outils/dossier_de_test.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using essai::ecrire;
using essai::lire;

// Client i (0 ≤ i < n) : numéro 2i + 1, cagnotte i/4, état i % 2 ; la ligne
// « ici » a une cagnotte de plus, la ligne « ailleurs » l'état 1 - i % 2.
std::string fichierClients(std::int32_t n, std::int32_t ici, std::int32_t ailleurs) {
    std::string texte;
    char ligne[64];
    for (std::int32_t i = 0; i < n; ++i) {
        double cagnotte = i / 4.0 + (i == ici ? 1.0 : 0.0);
        std::int32_t etat = i == ailleurs ? 1 - i % 2 : i % 2;
        std::snprintf(ligne, sizeof ligne, "%d %.2f %d\n", 2 * i + 1, cagnotte, etat);
        texte += ligne;
    }
    return texte;
}

class FichierPlein : public essai::DansUnDossierNeuf {};

TEST_F(FichierPlein, ChargeFusionneEtSauveChaqueLigne) {
    const std::int32_t aucune = -1, ici = TAILLE_MAX / 3, ailleurs = TAILLE_MAX - 1;
    ecrire("donnee/client.txt", fichierClients(TAILLE_MAX, aucune, aucune));
    TableClients* clients = reserver<TableClients>();
    TravailSauvegarde<TableClients>* travail = reserver<TravailSauvegarde<TableClients>>();
    ASSERT_NE(clients, nullptr);
    ASSERT_NE(travail, nullptr);
    clients->travail = travail;

    ::testing::internal::CaptureStderr();
    std::int32_t n = charger_clients(*clients, TAILLE_MAX);
    ASSERT_EQ(n, TAILLE_MAX);
    for (std::int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(trouver_index_client(2 * i + 1, clients->numClient, n), i) << i;
    }
    clients->cagnotte[ici] += 1.0f;
    // Une autre caisse a sauvé entre-temps : une autre ligne a changé.
    ecrire("donnee/client.txt", fichierClients(TAILLE_MAX, aucune, ailleurs));
    EXPECT_TRUE(sauvegarde_clients(*clients, n));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(lire("donnee/client.txt"), fichierClients(TAILLE_MAX, ici, ailleurs));

    // Relu, le fichier fusionné redonne chaque client à sa place.
    ASSERT_EQ(charger_clients(*clients, TAILLE_MAX), TAILLE_MAX);
    for (std::int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(clients->numClient[i], 2 * i + 1) << i;
    }
    EXPECT_EQ(clients->etat[ailleurs], 1 - ailleurs % 2);
    rendre(travail);
    rendre(clients);
}

} // namespace
