// Le comptoir sur le serveur de test : chaque changement d'état d'une
// commande par changerEtatCommandeBase, permis ou refusé, l'annulation qui
// rend la cagnotte au centime, deux caisses qui annulent la même commande,
// un changement repris après une connexion coupée.
#include "base_de_test.h"

#include "store/comptoir.h"
#include "store/sauvegarde.h"
#include "store/tables/commande.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using essai::lire;
using essai::psql;
using essai::SurLaBase;

const std::string ARTICLES = "\t 12\t  1.50\t 2.00\t 4.25\n";

// L'heure des changements du test, et sa date telle que la ligne l'écrit.
constexpr std::time_t QUAND = 1798300000;

std::string dateDe(std::time_t quand) {
    char texte[TAILLE_DATE_COMMANDE];
    return texteDateCommande(quand, texte) ? texte : "?";
}

// Une base remplie par l'import, et une source ouverte dessus comme
// magasin-commandes l'ouvre, depuis le dossier du magasin.
class AuComptoir : public SurLaBase {
  protected:
    void preparer(const std::string& clients, const std::string& commandes,
                  const std::string& etats = "") {
        remplir(ARTICLES, clients, commandes, etats);
    }

    SourceDonnees ouvrir() {
        SourceDonnees source{};
        fs::path ancien = fs::current_path();
        fs::current_path(dossier_.chemin);
        Ouverture o = ouvrirDonnees(source);
        fs::current_path(ancien);
        EXPECT_EQ(o, Ouverture::Base);
        return source;
    }

    // Depuis le dossier du magasin : ce qui est gardé l'est dans son donnee/.
    ResultatEtat changer(SourceDonnees& source, std::int64_t numero, EtatCommande vers,
                         bool sansEssai = false) {
        ResultatEtat r{};
        fs::path ancien = fs::current_path();
        fs::current_path(dossier_.chemin);
        changerEtatCommandeBase(source, {numero, vers, QUAND, sansEssai}, r);
        fs::current_path(ancien);
        return r;
    }

    // Les changements gardés sur la caisse, envoyés ; ce qui en est dit.
    std::string envoyerLesGardes(SourceDonnees& source) {
        fs::path ancien = fs::current_path();
        fs::current_path(dossier_.chemin);
        testing::internal::CaptureStderr();
        terminerSauvegardesGardees(source);
        std::string dit = testing::internal::GetCapturedStderr();
        fs::current_path(ancien);
        return dit;
    }

    std::string gardes() {
        std::string noms;
        for (const auto& f : fs::directory_iterator(dossier_.chemin / "donnee")) {
            noms += f.path().filename().string().rfind(".attente-", 0) == 0 ? "gardé\n" : "";
        }
        return noms;
    }
};

// Chaque commande son cas : son histoire importée, le changement demandé,
// ce qui en sort.
struct CasEtat {
    const char* nom;
    std::int64_t numero;
    EtatCommande vers;
    bool connue;
    bool anterieure;
    EtatCommande avant;
    bool fait;
};

TEST_F(AuComptoir, ChaqueChangementPermisOuRefuseNommeLEtatTrouve) {
    using E = EtatCommande;
    // n° 1 ancienne ; 2 à 5 à préparer ; 6 et 7 prêtes ; 8 retirée ; 9
    // annulée ; 10 retirée puis une « prête » qui n'était pas permise.
    std::string commandes = "2026-12-20T09:00:00+0100\t1\t4.25\t0.00\t12:1\n";
    for (int n = 2; n <= 10; ++n) {
        commandes +=
            std::to_string(n) + "\t2026-12-24T09:15:02+0100\t1\t4.25\t0.00\t0.42\t12:1:4.25\n";
    }
    const std::string etats = "6\t2026-12-24T10:00:00+0100\tprete\n"
                              "7\t2026-12-24T10:00:00+0100\tprete\n"
                              "8\t2026-12-24T10:00:00+0100\tretiree\n"
                              "9\t2026-12-24T10:00:00+0100\tannulee\n"
                              "10\t2026-12-24T10:00:00+0100\tretiree\n"
                              "10\t2026-12-24T11:00:00+0100\tprete\n";
    preparer("1 10.00 0\n", commandes, etats);
    const CasEtat cas[] = {
        {"à préparer → prête", 2, E::Prete, true, false, E::APreparer, true},
        {"à préparer → retirée", 3, E::Retiree, true, false, E::APreparer, true},
        {"à préparer → annulée", 4, E::Annulee, true, false, E::APreparer, true},
        {"prête → retirée", 6, E::Retiree, true, false, E::Prete, true},
        {"prête → annulée", 7, E::Annulee, true, false, E::Prete, true},
        {"prête → prête", 2, E::Prete, true, false, E::Prete, false},
        {"retirée → annulée", 8, E::Annulee, true, false, E::Retiree, false},
        {"retirée → prête", 8, E::Prete, true, false, E::Retiree, false},
        {"annulée → retirée", 9, E::Retiree, true, false, E::Annulee, false},
        {"annulée → annulée", 4, E::Annulee, true, false, E::Annulee, false},
        {"changement non permis ignoré", 10, E::Annulee, true, false, E::Retiree, false},
        {"antérieure", 1, E::Annulee, true, true, E::Retiree, false},
        {"numéro inconnu", 99, E::Prete, false, false, E::APreparer, false},
        {"numéro négatif", -3, E::Prete, false, false, E::APreparer, false},
    };
    SourceDonnees source = ouvrir();
    std::string attendu = etats;
    for (const CasEtat& c : cas) {
        SCOPED_TRACE(c.nom);
        ResultatEtat r = changer(source, c.numero, c.vers);
        EXPECT_EQ(r.connue, c.connue);
        EXPECT_EQ(r.anterieure, c.anterieure);
        EXPECT_EQ(r.avant, c.avant);
        EXPECT_EQ(r.fait, c.fait);
        EXPECT_EQ(r.etats.issue, c.fait     ? Issue::Ecrit
                                 : c.connue ? Issue::RefuseEtat
                                            : Issue::NonDemandee);
        if (c.fait) {
            attendu +=
                std::to_string(c.numero) + "\t" + dateDe(QUAND) + "\t" + motEtat(c.vers) + "\n";
        }
    }
    EXPECT_NE(source.ouverte, nullptr) << "une connexion pour toute la commande du comptoir";
    fermerDonnees(source);
    EXPECT_EQ(exporte("etats_commandes.txt"), attendu);
    std::string sauvegardes;
    psql(nom_, "SELECT count(*) FROM sauvegardes", &sauvegardes);
    EXPECT_EQ(sauvegardes, "5\n") << "un identifiant par changement fait, aucun pour un refus";
}

// Le client 1 avait 10.00 ; sa session a crédité 0.43 et déduit 2.00, sa
// cagnotte est à 8.43 : l'annulation la ramène à 10.00. Le client 2 a dépensé
// depuis le crédit de sa commande : sa cagnotte passe sous zéro, gardée. Le
// client 3 a été supprimé : rien d'autre ne change que l'état.
TEST_F(AuComptoir, UneAnnulationRendLaCagnotteAuCentime) {
    preparer("1 8.43 0\n2 0.10 0\n",
             "1\t2026-12-24T09:15:02+0100\t1\t4.25\t2.00\t0.43\t12:1:4.25\n"
             "2\t2026-12-24T09:16:02+0100\t2\t4.25\t0.00\t0.43\t12:1:4.25\n"
             "3\t2026-12-24T09:17:02+0100\t3\t4.25\t1.00\t0.00\t12:1:4.25\n");
    SourceDonnees source = ouvrir();
    struct Cas {
        std::int64_t numero;
        bool existe;
        float avant;
        float apres;
        Issue clients;
    };
    const Cas cas[] = {
        {1, true, 8.43f, 10.0f, Issue::Ecrit},
        {2, true, 0.10f, cagnotteAnnulee(0.10f, 0.0L, 43.0L), Issue::Ecrit},
        {3, false, 0.0f, 0.0f, Issue::NonDemandee},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.numero);
        ResultatEtat r = changer(source, c.numero, EtatCommande::Annulee);
        EXPECT_TRUE(r.fait);
        EXPECT_EQ(r.client, static_cast<std::int32_t>(c.numero));
        EXPECT_EQ(r.clientExiste, c.existe);
        EXPECT_EQ(r.cagnotteAvant, c.avant);
        EXPECT_EQ(r.cagnotteApres, c.apres);
        EXPECT_EQ(r.clients.issue, c.clients);
    }
    fermerDonnees(source);
    EXPECT_EQ(exporte("client.txt"), "1 10.00 0\n2 -0.33 0\n");
}

// Deux caisses annulent la même commande pendant qu'une troisième la tient
// verrouillée : la première qui l'obtient annule, l'autre trouve « annulée ».
TEST_F(AuComptoir, DeuxCaissesAnnulentLaMemeCommandeUneSeuleFois) {
    preparer("1 8.43 0\n", "1\t2026-12-24T09:15:02+0100\t1\t4.25\t2.00\t0.43\t12:1:4.25\n");
    PGconn* tiers = PQconnectdb(("dbname=" + nom_).c_str());
    ASSERT_EQ(PQstatus(tiers), CONNECTION_OK) << PQerrorMessage(tiers);
    PQclear(PQexec(tiers, "BEGIN"));
    PQclear(PQexec(tiers, "SELECT 1 FROM commandes WHERE id = 1 FOR UPDATE"));
    SourceDonnees a = ouvrir(), b = ouvrir();
    ResultatEtat ra{}, rb{};
    std::thread ta([&] {
        changerEtatCommandeBase(a, {1, EtatCommande::Annulee, QUAND, false}, ra);
    });
    std::thread tb([&] {
        changerEtatCommandeBase(b, {1, EtatCommande::Annulee, QUAND, false}, rb);
    });
    std::string attente;
    for (int i = 0; i < 500 && attente != "2\n"; ++i) {
        psql("postgres",
             "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + nom_ +
                 "' AND wait_event_type = 'Lock'",
             &attente);
        ::usleep(20000);
    }
    EXPECT_EQ(attente, "2\n") << "les deux caisses attendent la commande";
    PQclear(PQexec(tiers, "COMMIT"));
    ta.join();
    tb.join();
    PQfinish(tiers);
    fermerDonnees(a);
    fermerDonnees(b);
    EXPECT_NE(ra.fait, rb.fait) << "une seule annulation";
    const ResultatEtat& refus = ra.fait ? rb : ra;
    EXPECT_EQ(refus.avant, EtatCommande::Annulee);
    EXPECT_EQ(refus.etats.issue, Issue::RefuseEtat);
    EXPECT_EQ(exporte("client.txt"), "1 10.00 0\n") << "la cagnotte rendue une fois";
    EXPECT_EQ(lire(dossier_.chemin / "export" / "etats_commandes.txt"),
              "1\t" + dateDe(QUAND) + "\tannulee\n");
}

// I3 : la connexion coupée pendant la validation (un déclencheur différé la
// fait durer), le changement se vérifie par son identifiant puis se refait,
// une seule fois.
TEST_F(AuComptoir, UnChangementCoupePendantLaValidationEstFaitUneFois) {
    preparer("1 8.43 0\n", "1\t2026-12-24T09:15:02+0100\t1\t4.25\t2.00\t0.43\t12:1:4.25\n");
    ralentirLesValidations();
    SourceDonnees source = ouvrir();
    ResultatEtat r{};
    std::thread t([&] {
        changerEtatCommandeBase(source, {1, EtatCommande::Annulee, QUAND, false}, r);
    });
    bool coupee = couperLaValidation();
    t.join();
    fermerDonnees(source);
    ASSERT_TRUE(coupee) << "la validation n'a pas été vue";
    EXPECT_TRUE(r.fait) << r.etats.explication;
    EXPECT_EQ(r.avant, EtatCommande::APreparer);
    EXPECT_EQ(exporte("client.txt"), "1 10.00 0\n");
    std::string n;
    psql(nom_,
         "SELECT (SELECT count(*) FROM etats_commandes) || ' ' || (SELECT count(*) FROM "
         "sauvegardes)",
         &n);
    EXPECT_EQ(n, "1 1\n");
}

// Gardés sur la caisse quand le serveur ne répond plus, les changements
// partent dans l'ordre où le comptoir les a faits ; celui que l'état pris
// depuis ne permet plus est refusé, et dit.
TEST_F(AuComptoir, LesChangementsGardesPartentDansLOrdreOuSontRefuses) {
    using E = EtatCommande;
    struct Cas {
        const char* nom;
        std::vector<E> gardes;  // faits sans serveur, dans cet ordre
        bool annuleeEntreTemps; // par une autre caisse, avant l'envoi
        const char* dit;
    };
    // La commande n° i + 1 du client i + 1, chacun à 8.43 (0.43 crédités, 2.00 déduits).
    const Cas cas[] = {
        {"prête puis retirée", {E::Prete, E::Retiree}, false, " envoyée (client 1).\n"},
        {"annulée", {E::Annulee}, false, " envoyée (client 2).\n"},
        {"prête, mais annulée ailleurs",
         {E::Prete},
         true,
         " envoyée (client 3).\nAttention : commande n° 3 : elle est déjà annulée, le "
         "changement gardé (prête) n'est pas appliqué.\n"},
    };
    std::string clients, commandes;
    for (int n = 1; n <= 3; ++n) {
        clients += std::to_string(n) + " 8.43 0\n";
        commandes += std::to_string(n) + "\t2026-12-24T09:15:02+0100\t" + std::to_string(n) +
                     "\t4.25\t2.00\t0.43\t12:1:4.25\n";
    }
    preparer(clients, commandes);
    SourceDonnees source = ouvrir();
    for (std::int64_t n = 1; n <= 3; ++n) {
        const Cas& c = cas[n - 1];
        SCOPED_TRACE(c.nom);
        for (E vers : c.gardes) {
            ResultatEtat r = changer(source, n, vers, true);
            EXPECT_FALSE(r.fait);
            EXPECT_EQ(r.etats.issue, Issue::GardeSurCaisse) << r.etats.explication;
        }
        EXPECT_EQ(gardes().size(), c.gardes.size() * std::strlen("gardé\n"))
            << "un enregistrement par changement";
        if (c.annuleeEntreTemps) {
            EXPECT_TRUE(changer(source, n, E::Annulee).fait);
        }
        std::string dit = envoyerLesGardes(source);
        EXPECT_NE(dit.find(c.dit), std::string::npos) << dit;
        EXPECT_EQ(gardes(), "");
        EXPECT_EQ(envoyerLesGardes(source), "") << "rien ne part deux fois";
    }
    fermerDonnees(source);
    std::string date = "\t"; // ajoutés un à un : g++ 12 à -O3 voit un faux chevauchement
    date += dateDe(QUAND);
    date += "\t";
    EXPECT_EQ(exporte("etats_commandes.txt"), "1" + date + "prete\n1" + date + "retiree\n2" + date +
                                                  "annulee\n3" + date + "annulee\n");
    EXPECT_EQ(exporte("client.txt"), "1 8.43 0\n2 10.00 0\n3 10.00 0\n");
}

// Le serveur perdu : attendu 30 s, puis rien n'est changé sur le serveur et
// le changement est gardé sur la caisse, comme la sortie d'un client ; il
// part quand le serveur répond. Sans donnee/ où le garder, il est perdu, et dit.
class AttentesAuComptoir : public AuComptoir {};

TEST_F(AttentesAuComptoir, SansServeurLeChangementEstGardePuisEnvoye) {
    preparer("1 8.43 0\n", "1\t2026-12-24T09:15:02+0100\t1\t4.25\t2.00\t0.43\t12:1:4.25\n");
    SourceDonnees source = ouvrir();
    PQfinish(source.ouverte);
    source.ouverte = nullptr;
    std::snprintf(source.connexion, sizeof source.connexion, "host=127.0.0.1 port=1 dbname=%s",
                  nom_.c_str());
    testing::internal::CaptureStderr();
    ResultatEtat r = changer(source, 1, EtatCommande::Annulee);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Attente : le serveur ne répond pas, nouvel essai pendant 30 s au plus…\n");
    EXPECT_FALSE(r.fait);
    EXPECT_EQ(r.etats.issue, Issue::GardeSurCaisse);
    EXPECT_EQ(std::string(r.etats.explication),
              "Attention : le serveur ne répond pas : les changements de cette session sont "
              "gardés sur cette caisse et seront envoyés dès qu'il répondra.\n");
    EXPECT_EQ(gardes(), "gardé\n");
    std::string cagnotte;
    psql(nom_, "SELECT cagnotte FROM clients WHERE num = 1", &cagnotte);
    EXPECT_EQ(cagnotte, "8.43\n") << "rien n'est changé sur le serveur";
    SourceDonnees revenu = ouvrir();
    std::string dit = envoyerLesGardes(revenu);
    EXPECT_NE(dit.find(" envoyée (client 1).\n"), std::string::npos) << dit;
    fermerDonnees(revenu);
    EXPECT_EQ(exporte("client.txt"), "1 10.00 0\n");
    EXPECT_EQ(gardes(), "");
}

} // namespace
