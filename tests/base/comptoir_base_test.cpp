// Le comptoir sur le serveur de test : chaque changement d'état d'une
// commande par changerEtatCommandeBase, permis ou refusé, l'annulation qui
// rend la cagnotte au centime, deux caisses qui annulent la même commande,
// un changement repris après une connexion coupée.
#include "base_de_test.h"

#include "store/comptoir.h"
#include "store/tables/commande.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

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

    ResultatEtat changer(SourceDonnees& source, std::int64_t numero, EtatCommande vers) {
        ResultatEtat r{};
        changerEtatCommandeBase(source, {numero, vers, QUAND}, r);
        return r;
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
    std::thread ta([&] { changerEtatCommandeBase(a, {1, EtatCommande::Annulee, QUAND}, ra); });
    std::thread tb([&] { changerEtatCommandeBase(b, {1, EtatCommande::Annulee, QUAND}, rb); });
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
    std::thread t([&] { changerEtatCommandeBase(source, {1, EtatCommande::Annulee, QUAND}, r); });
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

// Le serveur perdu : rien n'est changé, l'explication dit le serveur, comme
// pour la sortie d'un client.
TEST_F(AuComptoir, SansServeurRienNEstChangeEtCEstDit) {
    preparer("1 8.43 0\n", "1\t2026-12-24T09:15:02+0100\t1\t4.25\t2.00\t0.43\t12:1:4.25\n");
    SourceDonnees source = ouvrir();
    PQfinish(source.ouverte);
    source.ouverte = nullptr;
    std::snprintf(source.connexion, sizeof source.connexion, "host=127.0.0.1 port=1 dbname=%s",
                  nom_.c_str());
    ResultatEtat r = changer(source, 1, EtatCommande::Annulee);
    EXPECT_FALSE(r.fait);
    EXPECT_EQ(r.etats.issue, Issue::Echoue);
    EXPECT_EQ(r.etats.raison, Raison::Serveur);
    EXPECT_EQ(std::string(r.etats.explication)
                  .rfind("Attention : la sauvegarde sur le serveur PostgreSQL (hôte 127.0.0.1, "
                         "port 1, base " +
                             nom_ + ") a échoué, rien n'y a été changé : ",
                         0),
              0u)
        << r.etats.explication;
    EXPECT_EQ(r.clients.issue, Issue::Echoue);
    EXPECT_EQ(exporte("client.txt"), "1 8.43 0\n");
}

} // namespace
