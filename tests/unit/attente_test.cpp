// La sauvegarde écrite d'avance : l'enregistrement se relit tel qu'écrit, un
// enregistrement abîmé n'est jamais rejoué, et la reprise ne fait que ce qui
// manque (jamais deux fois la commande, jamais deux fois la cagnotte).
#include "store/attente.h"
#include "store/sauvegarde.h"
#include "store/tables/reserve.h"
#include "tests/outils/dossier_de_test.h"
#include "tests/outils/enfant_de_test.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using essai::ecrire;
using essai::lire;
namespace fs = std::filesystem;

constexpr const char* CLIENTS = "donnee/client.txt";
constexpr const char* COMMANDES = "donnee/commandes.txt";

const std::string CLIENTS_AVANT = "1 1.00 0\n2 12.50 0\n";
const std::string CLIENTS_APRES = "1 1.00 0\n2 9.50 0\n";
const std::string COMMANDE = "2026-12-24T09:15:02+0100\t2\t10.00\t4.00\t10:1:10.00\n";

// Ce qu'une sauvegarde du client 2 (crédit 1.00, déduction 4.00) écrit
// d'avance, avant de toucher à rien.
struct Enregistrement {
    Attente attente;
    TexteAttente texte;
    Changement changement;
};

Enregistrement* enregistrement() {
    Enregistrement* e = reserver<Enregistrement>();
    Attente& a = e->attente;
    std::snprintf(a.id, sizeof a.id, "%s", "0123456789abcdef");
    a.quand = 1798156800; // 2026-12-25T00:00:00Z
    a.ecrite = timespec{a.quand, 5};
    a.articles.ecrite = false;
    a.clients = PartieAttente{true,
                              true,
                              empreinteOctets(CLIENTS_AVANT.data(), CLIENTS_AVANT.size()),
                              empreinteOctets(CLIENTS_APRES.data(), CLIENTS_APRES.size()),
                              false,
                              CLIENTS_APRES.data(),
                              CLIENTS_APRES.size()};
    a.tailleCommandesAvant = 0;
    a.longueurLigne = COMMANDE.size();
    std::memcpy(a.ligne, COMMANDE.data(), COMMANDE.size());
    Changement& c = e->changement;
    c.sorte = SorteSauvegarde::Client;
    c.deduction = DeductionSortie{2, 4.0f, 13.5f, 9.5f};
    c.commande.numClient = 2;
    c.commande.nbLignes = 1;
    c.commande.ref[0] = 10;
    c.commande.qte[0] = 1;
    c.commande.prixUnitaire[0] = 10.0f;
    c.commande.total = 10.0;
    c.clients.nbModifs = 1;
    c.clients.rangModif[0] = 0;
    c.clients.avant.numClient[0] = 2;
    c.clients.avant.cagnotte[0] = 12.5f;
    c.clients.apres.numClient[0] = 2;
    c.clients.apres.cagnotte[0] = 13.5f;
    a.changement = &c;
    return e;
}

// Sans donnee/base.conf : les fichiers de donnee/.
SourceDonnees FICHIERS = {};

class Attentes : public essai::DansUnDossierNeuf {};

std::string laisse() {
    std::string noms;
    for (const auto& f : fs::directory_iterator("donnee")) {
        std::string nom = f.path().filename().string();
        noms += nom.rfind(".attente-", 0) == 0 ? nom + "\n" : "";
    }
    return noms;
}

TEST_F(Attentes, SeRelitTelQuEcrit) {
    Enregistrement* e = enregistrement();
    int erreur = 0;
    ASSERT_TRUE(ecrireAttente(e->attente, e->texte, erreur)) << erreur;
    EXPECT_EQ(laisse(), std::string(".attente-20261225T000000.000000005Z-0123456789abcdef\n"));
    char noms[ATTENTES_PAR_PASSE][TAILLE_CHEMIN];
    ASSERT_EQ(listerAttentes(noms, ATTENTES_PAR_PASSE), 1);
    Enregistrement* lu = reserver<Enregistrement>();
    // En route, sa sauvegarde le tient : personne d'autre ne le prend.
    EXPECT_FALSE(lireAttente(noms[0], lu->attente, lu->changement, lu->texte, erreur));
    EXPECT_EQ(erreur, EBUSY);
    lacherAttente(e->attente);
    erreur = 0;
    ASSERT_TRUE(lireAttente(noms[0], lu->attente, lu->changement, lu->texte, erreur));
    EXPECT_STREQ(lu->attente.id, "0123456789abcdef");
    EXPECT_EQ(lu->attente.quand, e->attente.quand);
    EXPECT_FALSE(lu->attente.articles.ecrite);
    EXPECT_TRUE(lu->attente.clients.ecrite);
    EXPECT_EQ(std::string(lu->attente.clients.contenu, lu->attente.clients.longueur),
              CLIENTS_APRES);
    EXPECT_EQ(std::string(lu->attente.ligne, lu->attente.longueurLigne), COMMANDE);
    EXPECT_EQ(lu->changement.deduction.montant, 4.0f);
    EXPECT_EQ(lu->changement.clients.apres.cagnotte[0], 13.5f);
    retirerAttente(lu->attente);
    EXPECT_EQ(laisse(), "");
    rendre(lu);
    rendre(e);
}

// Coupé, ou un octet changé dans un contenu : il ne se relit plus, n'est
// jamais rejoué, et reste là, dit.
TEST_F(Attentes, AbimeNEstJamaisRejoue) {
    for (const char* abime : {"coupe", "octet"}) {
        SCOPED_TRACE(abime);
        Enregistrement* e = enregistrement();
        int erreur = 0;
        ASSERT_TRUE(ecrireAttente(e->attente, e->texte, erreur));
        lacherAttente(e->attente); // la caisse qui l'a écrit est morte
        std::string texte = lire(e->attente.chemin);
        if (std::strcmp(abime, "coupe") == 0) {
            texte.resize(texte.size() - 10);
        } else {
            texte[texte.find("2 9.50") + 2] = '8';
        }
        ecrire(e->attente.chemin, texte);
        ecrire(CLIENTS, CLIENTS_AVANT);
        ecrire(COMMANDES, "");
        std::string sortie;
        EXPECT_TRUE(essai::dansUnEnfant([] {},
                                        [] {
                                            terminerSauvegardesGardees(FICHIERS);
                                            return true;
                                        },
                                        sortie));
        EXPECT_NE(sortie.find("ne se relit pas"), std::string::npos) << sortie;
        EXPECT_EQ(lire(CLIENTS), CLIENTS_AVANT);
        EXPECT_EQ(lire(COMMANDES), "");
        EXPECT_NE(laisse(), "");
        fs::remove(e->attente.chemin);
        rendre(e);
    }
}

// Tué à chaque étape de la sauvegarde : ce qui est fait ne se refait pas, le
// reste se fait, et une seconde reprise ne trouve plus rien.
TEST_F(Attentes, LaRepriseNeFaitQueCeQuiManque) {
    struct Etape {
        const char* nom;
        std::string avant; // donnee/commandes.txt avant la sauvegarde
        std::string clients;
        std::string commandes;
    };
    // Une commande aux mêmes octets déjà là (même client, même panier, même
    // seconde) n'est pas la sienne : la taille d'avant le dit.
    const Etape etapes[] = {
        {"rien de fait", "", CLIENTS_AVANT, ""},
        {"commande coupée", "", CLIENTS_AVANT, COMMANDE.substr(0, 20)},
        {"commande ajoutée", "", CLIENTS_AVANT, COMMANDE},
        {"tout fait", "", CLIENTS_APRES, COMMANDE},
        {"la même commande avant elle", COMMANDE, CLIENTS_AVANT, COMMANDE},
        {"la même commande, et la sienne", COMMANDE, CLIENTS_AVANT, COMMANDE + COMMANDE},
    };
    for (const Etape& etape : etapes) {
        SCOPED_TRACE(etape.nom);
        Enregistrement* e = enregistrement();
        e->attente.tailleCommandesAvant = etape.avant.size();
        int erreur = 0;
        ASSERT_TRUE(ecrireAttente(e->attente, e->texte, erreur));
        lacherAttente(e->attente); // la caisse qui l'a écrit est morte
        ecrire(CLIENTS, etape.clients);
        ecrire(COMMANDES, etape.commandes);
        std::string sortie;
        EXPECT_TRUE(essai::dansUnEnfant([] {},
                                        [] {
                                            terminerSauvegardesGardees(FICHIERS);
                                            return true;
                                        },
                                        sortie));
        EXPECT_EQ(sortie.rfind("Sauvegarde gardée du ", 0), 0u) << sortie;
        EXPECT_NE(sortie.find(" terminée (client 2).\n"), std::string::npos) << sortie;
        EXPECT_EQ(lire(CLIENTS), CLIENTS_APRES);
        EXPECT_EQ(lire(COMMANDES), etape.avant + COMMANDE);
        EXPECT_EQ(laisse(), "");
        EXPECT_TRUE(essai::dansUnEnfant([] {},
                                        [] {
                                            terminerSauvegardesGardees(FICHIERS);
                                            return true;
                                        },
                                        sortie));
        EXPECT_EQ(sortie, "");
        rendre(e);
    }
}

} // namespace

namespace {

const std::string ETATS = "donnee/etats_commandes.txt";
const std::string ANNULEE = "7\t2026-12-24T10:00:00+0100\tannulee\n";

// Une annulation au comptoir tuée en route : sa ligne d'état et la cagnotte
// rendue au client 2, les deux ou aucune, jamais deux fois.
TEST_F(Attentes, UneAnnulationTueeEnRouteEstTermineeUneFois) {
    struct Etape {
        const char* nom;
        bool etats; // donnee/etats_commandes.txt existe
        std::string ligne;
        std::string clients;
    };
    const Etape etapes[] = {
        {"rien de fait", false, "", CLIENTS_AVANT},
        {"ligne coupée", true, ANNULEE.substr(0, 9), CLIENTS_AVANT},
        {"ligne ajoutée", true, ANNULEE, CLIENTS_AVANT},
        {"tout fait", true, ANNULEE, CLIENTS_APRES},
    };
    for (const Etape& etape : etapes) {
        SCOPED_TRACE(etape.nom);
        Enregistrement* e = enregistrement();
        Attente& a = e->attente;
        a.ligneEtat = true;
        a.tailleCommandesAvant = 0;
        a.longueurLigne = ANNULEE.size();
        std::memcpy(a.ligne, ANNULEE.data(), ANNULEE.size());
        e->changement = Changement{};
        e->changement.sorte = SorteSauvegarde::EtatCommande;
        e->changement.etat = ChangementEtat{7, 2, 3, -3.0f};
        int erreur = 0;
        ASSERT_TRUE(ecrireAttente(a, e->texte, erreur));
        lacherAttente(a);
        ecrire(CLIENTS, etape.clients);
        ecrire(COMMANDES, COMMANDE);
        fs::remove(ETATS);
        if (etape.etats) {
            ecrire(ETATS, etape.ligne);
        }
        std::string sortie;
        EXPECT_TRUE(essai::dansUnEnfant([] {},
                                        [] {
                                            terminerSauvegardesGardees(FICHIERS);
                                            return true;
                                        },
                                        sortie));
        EXPECT_NE(sortie.find(" terminée (client 2).\n"), std::string::npos) << sortie;
        EXPECT_EQ(lire(ETATS), ANNULEE);
        EXPECT_EQ(lire(CLIENTS), CLIENTS_APRES);
        EXPECT_EQ(laisse(), "");
        rendre(e);
    }
}

} // namespace
