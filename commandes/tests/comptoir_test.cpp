// Le comptoir là où une fixture de scénario ne va pas : deux caisses qui
// annulent la même commande au même moment, le fichier des états créé au
// mode du fichier des commandes, une annulation dont les clients ne
// s'écrivent pas (l'état repart avec eux), et les formes des lignes lues.
#include "commandes/liste.h"
#include "lanceur.h"
#include "store/fichiers/ligne_commande.h"
#include "store/fichiers/ligne_etat.h"
#include "store/tables/suivi_etats.h"

#include "nom_de_cas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string ARTICLES = "\t 12\t  1.50\t 2.00\t 4.25\n";
const std::string COMMANDES = "2026-12-20T10:00:00+0100\t1\t4.25\t0.00\t12:1:4.25\n"
                              "2\t2026-12-24T09:15:02+0100\t2\t12.75\t5.00\t1.28\t12:3:4.25\n";
const std::string CLIENTS = "1 0.50 0\n2 7.43 0\n";
const std::string MDP =
    "$y$j9T$/8CXnTQNJdlnBAaLQd3oz/$rSAZg9x9c13VDo.XxgsBMcS6FCK0a2oWkFazFAvlTP2\n";

std::string preparerDossier(const std::string& clients = CLIENTS) {
    std::string dossier = lanceur::dossierTemporaire("magasin-comptoir");
    lanceur::remplirDonnee(dossier, {{"articles.txt", ARTICLES},
                                     {"commandes.txt", COMMANDES},
                                     {"client.txt", clients},
                                     {"mdp.txt", MDP}});
    return dossier;
}

std::string lire(const std::string& chemin) {
    std::string contenu;
    lanceur::lireFichier(chemin, contenu);
    return contenu;
}

lanceur::Execution annuler(const std::string& dossier, lanceur::Preparation preparer = nullptr,
                           long parametre = 0) {
    return lanceur::executer(MAGASIN_COMMANDES, dossier, "patron2026\n", 60, preparer, parametre,
                             nullptr, {"annuler", "2"});
}

// Deux caisses lancent l'annulation de la commande 2 pendant qu'une
// sauvegarde tient le verrou de donnee/ : toutes deux l'attendent (elles le
// disent après 2 secondes), puis passent l'une après l'autre. La première
// annule et rend la cagnotte, la seconde est refusée et nomme l'état que la
// première a laissé ; la cagnotte n'est rendue qu'une fois.
TEST(DeuxCaisses, LaMemeAnnulationUneFoisEtUnRefus) {
    std::string dossier = preparerDossier();
    // O_CLOEXEC : les caisses lancées ne doivent pas hériter du verrou.
    int verrou = ::open((dossier + "/donnee").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(verrou, 0);
    ASSERT_EQ(::flock(verrou, LOCK_EX), 0);
    lanceur::Execution a, b;
    std::thread ta([&] { a = annuler(dossier); });
    std::thread tb([&] { b = annuler(dossier); });
    ::sleep(3);
    ::flock(verrou, LOCK_UN);
    ::close(verrou);
    ta.join();
    tb.join();
    const std::string attente = "Attente : une autre caisse enregistre dans donnee/…\n";
    EXPECT_EQ(a.erreur.rfind(attente, 0), 0u) << a.erreur;
    EXPECT_EQ(b.erreur.rfind(attente, 0), 0u) << b.erreur;
    const lanceur::Execution& faite = a.code == 0 ? a : b;
    const lanceur::Execution& refusee = a.code == 0 ? b : a;
    EXPECT_EQ(faite.code, 0) << faite.erreur;
    EXPECT_NE(faite.sortie.find("Commande n° 2 annulée : cagnotte du client 2 : 7.43 → 11.15 "
                                "euros.\n"),
              std::string::npos)
        << faite.sortie;
    EXPECT_EQ(refusee.code, 3);
    EXPECT_EQ(refusee.erreur,
              attente + "Commande n° 2 : elle est déjà annulée, rien n'est changé.\n");
    EXPECT_EQ(lire(dossier + "/donnee/client.txt"), "1 0.50 0\n2 11.15 0\n");
    std::string etats = lire(dossier + "/donnee/etats_commandes.txt");
    EXPECT_EQ(etats.find("2\t"), 0u) << etats;
    EXPECT_EQ(etats.find('\n'), etats.size() - 1) << "une seule ligne : " << etats;
    lanceur::supprimerArbre(dossier);
}

// Le premier changement crée le fichier des états avec le mode de
// donnee/commandes.txt : qui lit les commandes lit leurs états.
TEST(FichierDesEtats, CreeAuModeDuFichierDesCommandes) {
    std::string dossier = preparerDossier();
    ASSERT_EQ(::chmod((dossier + "/donnee/commandes.txt").c_str(), 0640), 0);
    lanceur::Execution r =
        lanceur::executer(MAGASIN_COMMANDES, dossier, "", 60, nullptr, 0, nullptr, {"prete", "2"});
    EXPECT_EQ(r.code, 0) << r.erreur;
    struct stat etat;
    ASSERT_EQ(::stat((dossier + "/donnee/etats_commandes.txt").c_str(), &etat), 0);
    EXPECT_EQ(etat.st_mode & 07777, 0640u);
    lanceur::supprimerArbre(dossier);
}

// Une limite de taille de fichier que la ligne d'état respecte et que le
// nouveau contenu des clients dépasse.
void limiterTaille(long octets) {
    rlimit l{static_cast<rlim_t>(octets), static_cast<rlim_t>(octets)};
    setrlimit(RLIMIT_FSIZE, &l);
}

// Les deux ou aucun : l'annulation est écrite d'avance (sa ligne d'état et
// le nouveau fichier des clients) avant tout fichier touché ; quand même
// cela ne tient pas sous la limite, rien n'est changé, aucun fichier des
// états n'est créé, et un fichier qui existait garde sa taille.
TEST(Annulation, ClientsNonEcritsLEtatRepartAvecEux) {
    std::string clients = CLIENTS;
    for (int i = 3; clients.size() < 400; ++i) {
        clients += std::to_string(i) + " 0.00 0\n";
    }
    std::string dossier = preparerDossier(clients);
    lanceur::Execution r = annuler(dossier, limiterTaille, 200);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.erreur, "Commande n° 2 : rien n'est changé (donnee/etats_commandes.txt : " +
                            std::string(std::strerror(EFBIG)) + ").\n");
    EXPECT_EQ(lire(dossier + "/donnee/client.txt"), clients);
    EXPECT_NE(::access((dossier + "/donnee/etats_commandes.txt").c_str(), F_OK), 0)
        << "le fichier des états créé pour ce changement est enlevé";
    // Un fichier des états qui existait reprend sa taille.
    const std::string etats = "2\t2026-12-24T12:00:00+0100\tprete\n";
    lanceur::ecrireFichier(dossier + "/donnee/etats_commandes.txt", etats);
    r = annuler(dossier, limiterTaille, 200);
    EXPECT_EQ(r.code, 3) << r.erreur;
    EXPECT_EQ(lire(dossier + "/donnee/etats_commandes.txt"), etats);
    EXPECT_EQ(lire(dossier + "/donnee/client.txt"), clients);
    lanceur::supprimerArbre(dossier);
}

// --- Les lignes lues ------------------------------------------------------------

struct CasCommande {
    const char* nom;
    std::string ligne;
    const char* raison; // nullptr : lisible
    std::int64_t numero;
    bool numerotee;
    long double credit;
};

void PrintTo(const CasCommande& cas, std::ostream* os) {
    *os << cas.nom;
}

class LigneCommande : public ::testing::TestWithParam<CasCommande> {};

TEST_P(LigneCommande, NumeroEtCredit) {
    const CasCommande& cas = GetParam();
    static CommandeEnregistree c;
    Defaut d = analyserCommande(cas.ligne.data(), cas.ligne.size(), c);
    if (cas.raison != nullptr) {
        ASSERT_NE(d.raison, nullptr) << cas.ligne;
        EXPECT_STREQ(d.raison, cas.raison);
        return;
    }
    ASSERT_EQ(d.raison, nullptr) << d.raison;
    EXPECT_EQ(c.numero, cas.numero);
    EXPECT_EQ(c.numerotee, cas.numerotee);
    EXPECT_EQ(c.credit, cas.credit);
    EXPECT_EQ(c.client, 2);
    EXPECT_EQ(c.total, 1275);
    EXPECT_EQ(c.deduit, 500);
    EXPECT_EQ(c.date.jour.jour, 24);
}

constexpr const char* NUMERO = "numéro de commande illisible (attendu : un entier positif)";
constexpr const char* CREDIT = "crédit illisible (attendu : euros.centimes)";
const std::string FIN = "\t2\t12.75\t5.00\t";
const std::string DATE = "2026-12-24T09:15:02+0100";

INSTANTIATE_TEST_SUITE_P(
    Table, LigneCommande,
    ::testing::Values(
        CasCommande{"numerotee", "17\t" + DATE + FIN + "1.28\t12:3:4.25", nullptr, 17, true, 128},
        CasCommande{"ancienne", DATE + FIN + "12:3:4.25", nullptr, 0, false, 0},
        CasCommande{"ancienneSansPrix", DATE + FIN + "12:3", nullptr, 0, false, 0},
        CasCommande{"creditNegatif", "3\t" + DATE + FIN + "-0.05\t12:3:4.25", nullptr, 3, true, -5},
        CasCommande{"plusGrandNumero", "9223372036854775807\t" + DATE + FIN + "0.00\t12:3:4.25",
                    nullptr, INT64_MAX, true, 0},
        CasCommande{"numeroTropGrand", "9223372036854775808\t" + DATE + FIN + "0.00\t12:3:4.25",
                    NUMERO, 0, true, 0},
        CasCommande{"numeroZero", "0\t" + DATE + FIN + "0.00\t12:3:4.25", NUMERO, 0, true, 0},
        CasCommande{"numeroZeroEnTete", "017\t" + DATE + FIN + "0.00\t12:3:4.25", NUMERO, 0, true,
                    0},
        CasCommande{"numeroSigne", "+17\t" + DATE + FIN + "0.00\t12:3:4.25",
                    "date illisible (attendu : AAAA-MM-JJTHH:MM:SS+HHMM)", 0, true, 0},
        CasCommande{"numeroSeul", "17", "date manquante", 0, true, 0},
        CasCommande{"sansCredit", "17\t" + DATE + FIN.substr(0, FIN.size() - 1), "crédit manquant",
                    0, true, 0},
        CasCommande{"creditSansCentimes", "17\t" + DATE + FIN + "1\t12:3:4.25", CREDIT, 0, true, 0},
        // Une ligne ancienne avec un crédit : le crédit y est lu comme un article.
        CasCommande{"ancienneAvecCredit", DATE + FIN + "1.28\t12:3:4.25",
                    "illisible (attendu : référence:quantité:prix unitaire)", 0, false, 0},
        CasCommande{"numeroteeSansCredit", "17\t" + DATE + FIN + "12:3:4.25", CREDIT, 0, true, 0}),
    ParSonNom());

struct CasEtat {
    const char* nom;
    std::string ligne;
    const char* raison;
};

void PrintTo(const CasEtat& cas, std::ostream* os) {
    *os << cas.nom;
}

class LigneDEtat : public ::testing::TestWithParam<CasEtat> {};

TEST_P(LigneDEtat, Raison) {
    const CasEtat& cas = GetParam();
    LigneEtat l{};
    const char* r = analyserLigneEtat(cas.ligne.data(), cas.ligne.size(), l);
    if (cas.raison == nullptr) {
        EXPECT_EQ(r, nullptr) << r;
    } else {
        EXPECT_STREQ(r, cas.raison) << cas.ligne;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LigneDEtat,
    ::testing::Values(CasEtat{"prete", "17\t" + DATE + "\tprete", nullptr},
                      CasEtat{"retiree", "17\t" + DATE + "\tretiree", nullptr},
                      CasEtat{"annulee", "17\t" + DATE + "\tannulee", nullptr},
                      CasEtat{"vide", "", "ligne vide"},
                      CasEtat{"numeroLettres", "dix\t" + DATE + "\tprete", NUMERO},
                      CasEtat{"sansDate", "17", "date manquante"},
                      CasEtat{"dateIllisible", "17\t2026-12-24\tprete",
                              "date illisible (attendu : AAAA-MM-JJTHH:MM:SS+HHMM)"},
                      CasEtat{"sansEtat", "17\t" + DATE, "état manquant"},
                      CasEtat{"aPreparerNeSEcritPas", "17\t" + DATE + "\ta-preparer",
                              "état illisible (attendu : prete, retiree ou annulee)"},
                      CasEtat{"accent", "17\t" + DATE + "\tprête",
                              "état illisible (attendu : prete, retiree ou annulee)"},
                      CasEtat{"champEnTrop", "17\t" + DATE + "\tprete\tx",
                              "état illisible (attendu : prete, retiree ou annulee)"}),
    ParSonNom());

// Ce qui s'écrit se relit : numéro, date et état.
TEST(LigneDEtat, EcritePuisRelue) {
    char ligne[TAILLE_LIGNE_ETAT];
    std::size_t longueur = 0;
    ASSERT_TRUE(ecrireLigneEtat(INT64_MAX, 1798100000, EtatCommande::Annulee, ligne, longueur));
    ASSERT_EQ(ligne[longueur - 1], '\n');
    LigneEtat l{};
    ASSERT_EQ(analyserLigneEtat(ligne, longueur - 1, l), nullptr) << ligne;
    EXPECT_EQ(l.numero, INT64_MAX);
    EXPECT_EQ(l.etat, EtatCommande::Annulee);
}

// Le rejeu : chaque changement permis depuis l'état atteint, les autres
// ignorés ; l'état d'un soir d'après les jours des changements.
TEST(Rejeu, LesChangementsNonPermisSontIgnores) {
    TableSuivis t;
    commencerTable(t);
    SuiviEtat* s = suiviPour(t, 17, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(rejouerSuivi(*s, EtatCommande::Retiree, 20261224) &&
                 rejouerSuivi(*s, EtatCommande::Prete, 20261225));
    EXPECT_EQ(s->etat, EtatCommande::Retiree);
    EXPECT_FALSE(rejouerSuivi(*s, EtatCommande::Annulee, 20261225));
    EXPECT_EQ(etatFinDuJour(*s, 20261223), EtatCommande::APreparer);
    EXPECT_EQ(etatFinDuJour(*s, 20261224), EtatCommande::Retiree);
    SuiviEtat* p = suiviPour(t, 18, 2);
    ASSERT_TRUE(rejouerSuivi(*p, EtatCommande::Prete, 20261224));
    ASSERT_TRUE(rejouerSuivi(*p, EtatCommande::Annulee, 20261226));
    EXPECT_EQ(etatFinDuJour(*p, 20261225), EtatCommande::Prete);
    EXPECT_EQ(etatFinDuJour(*p, 20261226), EtatCommande::Annulee);
    EXPECT_EQ(suiviPour(t, 17, 9), s) << "le même suivi, sa première ligne gardée";
    EXPECT_EQ(s->premiere, 1);
    rendreTable(t);
}

// Assez de commandes pour que la table double plusieurs fois : chacune garde
// son état.
TEST(Rejeu, LaTableGrandit) {
    TableSuivis t;
    commencerTable(t);
    for (std::int64_t n = 1; n <= 50000; ++n) {
        SuiviEtat* s = suiviPour(t, n * 7919, n);
        ASSERT_NE(s, nullptr);
        if (n % 2 == 0) {
            rejouerSuivi(*s, EtatCommande::Prete, 20261224);
        }
    }
    EXPECT_EQ(t.nb, 50000u);
    for (std::int64_t n = 1; n <= 50000; ++n) {
        const SuiviEtat* s = trouverSuivi(t, n * 7919);
        ASSERT_NE(s, nullptr) << n;
        EXPECT_EQ(s->etat, n % 2 == 0 ? EtatCommande::Prete : EtatCommande::APreparer);
    }
    EXPECT_EQ(trouverSuivi(t, 3), nullptr);
    rendreTable(t);
}

// La cagnotte rendue au centime près, ou sous zéro quand le crédit est dépensé.
TEST(Rejeu, CagnotteApresAnnulation) {
    EXPECT_EQ(cagnotteApresAnnulation(7.43f, 500.0L, 243.0L), 10.0f);
    EXPECT_EQ(cagnotteApresAnnulation(0.50f, 0.0L, 92.0L), -0.42f);
    EXPECT_EQ(cagnotteApresAnnulation(3.4e38f, 1e38L, 0.0L), 3.4028235e38f) << "borné";
}

} // namespace
