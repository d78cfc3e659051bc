/*
 * Checks how the article and client tables are read from their text files and written back, on
 * real files in a fresh folder. A typical test writes a file, loads it into a table, saves the
 * table, then compares the return values, the text on standard error, the bytes on disk and the
 * folder listing. The flag suiteNonChargee links the two halves: a load that stops early sets it,
 * and the next save then keeps the old content in a .bak copy before it replaces the file. Tests
 * that must give up root do so in a child process, so the test process keeps its own rights.
 */
#include "store/fichiers/fichiers.h"
#include "store/sauvegarde.h"
#include "tests/outils/dossier_de_test.h"
#include "tests/outils/enfant_de_test.h"

#include "tests/outils/nom_de_cas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Relative paths, so they point into whatever folder is current when the call is made.
constexpr const char* ARTICLES = "donnee/articles.txt";
constexpr const char* CLIENTS = "donnee/client.txt";

// Le message de l'écrivain des articles, puis la vraie cause.
std::string echecArticles(const std::string& cause) {
    // The text is compared byte for byte, line breaks included, so the spelling here has to match
    // what the article writer prints. Clients get no such helper: their writer prints only "fopen:
    // " and the cause.
    return "\n Problème ouverture ficher\nAttention : donnee/articles.txt n'a pas été enregistré "
           "(" +
           cause + ").\n";
}

// Line numbers count from 1, and a record that spans lines is reported at the line of its first
// character.
std::string illisible(const char* chemin, int ligne) {
    return "Attention : " + std::string(chemin) + ", ligne " + std::to_string(ligne) +
           " : enregistrement illisible, la suite du fichier est ignorée.\n";
}

// The suffix is the part that varies: the first copy is .bak, and when that name is taken the next
// ones are .bak.1, .bak.2 and so on up to .bak.999.
std::string copieGardee(const char* chemin, const std::string& suffixe = ".bak") {
    return "Attention : l'ancien contenu de " + std::string(chemin) + " est conservé dans " +
           chemin + suffixe + "\n";
}

using essai::dansUnEnfant;
using essai::ecrire;
using essai::entrees;
using essai::lire;
using essai::sauvegardeLimitee;

// Ce que « action » écrit sur l'erreur standard ; la sortie standard doit
// rester muette.
std::string erreurDe(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Runs between the start and the end of both captures. An ASSERT that fails inside the action
    // leaves only the lambda, not the test that called this helper.
    action();
    // Text still held in the C buffer is pushed out first, so that stray output counts in the
    // check on standard output below.
    std::fflush(stdout);
    std::string erreur = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    return erreur;
}

// Gives distinct seven-digit references and values of fixed width, so each row is written as the
// same 37 bytes. The size check after an unlimited save multiplies that row by TAILLE_MAX and
// depends on these exact values. With n at 0 only the flag is changed.
void remplirArticles(TableArticles& t, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        t.ref[i] = 1000000 + i;
        t.poids[i] = 12345.67f;
        t.volume[i] = 0.5f;
        t.prix[i] = 99999.99f;
    }
    // False means that nothing on disk was left unread, so the save that follows makes no .bak
    // copy.
    t.suiteNonChargee = false;
}

// Same idea as for articles: a row such as "1000000 12345.67 0" always takes 19 bytes with its
// line break.
void remplirClients(TableClients& t, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        t.numClient[i] = 1000000 + i;
        t.cagnotte[i] = 12345.67f;
        t.etat[i] = 0;
    }
    t.suiteNonChargee = false;
}

// Chaque test travaille dans un dossier neuf qui contient donnee/.
class Fichiers : public essai::DansUnDossierNeuf {};

// --- Chargement --------------------------------------------------------

struct CasChargement {
    const char* nom;
    const char* contenu;
    // Expected return value of the loader. The test reads this many entries of refs, so the list
    // must be at least as long.
    std::int32_t nombre;
    std::vector<std::int32_t> refs; // premières colonnes des lignes chargées
    int ligneIllisible;             // 0 : fin propre
};

// The folder fixture already brings the gtest base class, so only the parameter interface is
// added; TestWithParam would bring that base a second time.
class ChargementArticles : public Fichiers, public ::testing::WithParamInterface<CasChargement> {};

// Loads one file and checks the count, the first column, the warning and the flag together. The
// flag starts at the opposite of its expected value: for a file that reads to its end it starts
// true and must come back false, so a loader that left it alone would fail.
TEST_P(ChargementArticles, LignesChargeesEtAvertissement) {
    const CasChargement& c = GetParam();
    ecrire(ARTICLES, c.contenu);
    TableArticles t{};
    t.suiteNonChargee = c.ligneIllisible == 0; // doit être recalculé
    // Neither a row count nor the -1 of a file that cannot be opened, so a result that was never
    // assigned shows up.
    std::int32_t n = -2;
    std::string erreur = erreurDe([&] { n = chargementArticles(t, TAILLE_MAX); });
    // Fatal on purpose: the loop below uses n to index refs and would run past its end with a
    // larger count.
    ASSERT_EQ(n, c.nombre);
    for (std::int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(t.ref[i], c.refs[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(erreur, c.ligneIllisible ? illisible(ARTICLES, c.ligneIllisible) : "");
    EXPECT_EQ(t.suiteNonChargee, c.ligneIllisible != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChargementArticles,
    ::testing::Values(
        CasChargement{"vide", "", 0, {}, 0},
        CasChargement{"blancsSeulement", " \n\t\r\n\n", 0, {}, 0},
        // Un enregistrement sur deux lignes, des fins de ligne CR LF.
        CasChargement{
            "surDeuxLignesEtCRLF", "1\n2.5 3 4\r\n\t 2\t  1.00\t 2.00\t 3.00\r\n", 2, {1, 2}, 0},
        CasChargement{"deuxSurUneLigne", "1 1 1 1 2 2 2 2\n", 2, {1, 2}, 0},
        // Lettres à la place du poids du 3e : ligne de sa référence.
        CasChargement{
            "lettresAuPoids", "1 1 1 1\n2 2 2 2\n\n   3 abc 3 3\n4 4 4 4\n", 2, {1, 2}, 4},
        // Enregistrement final incomplet, blancs après.
        CasChargement{"dernierIncomplet", "1 1 1 1\n2 2\n  3\n\n", 1, {1}, 2},
        // La ligne est celle du premier caractère, pas de la valeur fautive.
        CasChargement{"ligneDuPremierCaractere", "1 1 1 1\n\n9\n1\n\nzz 5", 1, {1}, 3},
        CasChargement{"lettreSeule", "x\n", 0, {}, 1},
        // La marque d'ordre UTF-8 d'un éditeur, au tout début seulement : les
        // numéros de ligne ne bougent pas.
        CasChargement{"marqueDOrdre",
                      "\xEF\xBB\xBF"
                      "1 1 1 1\n2 x\n",
                      1,
                      {1},
                      2},
        CasChargement{"marqueDOrdrePuisLignesVides", "\xEF\xBB\xBF\n\n3 3 3 3\n", 1, {3}, 0},
        CasChargement{"marqueDOrdreApresUnBlanc",
                      " \xEF\xBB\xBF"
                      "1 1 1 1\n",
                      0,
                      {},
                      1},
        CasChargement{"marqueDOrdreCoupee", "\xEF\xBB", 0, {}, 1},
        // Un nombre collé à du texte : la suite est un enregistrement illisible.
        CasChargement{"nombreColleAuTexte", "1 1 1 1x\n", 1, {1}, 1},
        // Ni hors plage, ni infini, ni NaN n'entrent dans une table.
        CasChargement{"referenceHorsPlage", "1 1 1 1\n99999999999 1 1 1\n", 1, {1}, 2},
        CasChargement{"poidsInfini", "1 inf 1 1\n", 0, {}, 1},
        CasChargement{"volumeNaN", "1 1 nan 1\n", 0, {}, 1},
        CasChargement{"prixHorsPlage", "1 1 1 1e39\n", 0, {}, 1},
        // La virgule décimale se lit comme le point ; une référence n'est
        // jamais décimale, et un nombre ne se coupe pas à un séparateur de
        // milliers.
        CasChargement{"virguleDecimale", "1 0,5 ,25 2,99\n2 1 1 1\n", 2, {1, 2}, 0},
        CasChargement{"referenceDecimale", "1 1 1 1\n2.5 1 1 1\n", 1, {1}, 2},
        CasChargement{"milliersAvecPoint", "1 1 1 1.234,56\n", 0, {}, 1}),
    ParSonNom());

class ChargementClients : public Fichiers, public ::testing::WithParamInterface<CasChargement> {};

// Same checks as for articles, through the client loader, which has its own copy of the early stop
// and flag rules to honour.
TEST_P(ChargementClients, LignesChargeesEtAvertissement) {
    const CasChargement& c = GetParam();
    ecrire(CLIENTS, c.contenu);
    TableClients t{};
    t.suiteNonChargee = c.ligneIllisible == 0;
    std::int32_t n = -2;
    std::string erreur = erreurDe([&] { n = charger_clients(t, TAILLE_MAX); });
    ASSERT_EQ(n, c.nombre);
    for (std::int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(t.numClient[i], c.refs[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(erreur, c.ligneIllisible ? illisible(CLIENTS, c.ligneIllisible) : "");
    EXPECT_EQ(t.suiteNonChargee, c.ligneIllisible != 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ChargementClients,
                         ::testing::Values(
                             // Deux enregistrements sur une ligne.
                             CasChargement{"deuxSurUneLigne", "1 0.5 0 2 -1.5 7\n", 2, {1, 2}, 0},
                             // L'état est un entier : « 0.5 » rend l'enregistrement illisible.
                             CasChargement{"etatDecimal", "1 0.5 0\n2 1 0.5\n", 1, {1}, 2},
                             CasChargement{"etatVirgule", "1 0,5 0\n2 1 0,5\n", 1, {1}, 2},
                             CasChargement{
                                 "CRLFEtDernierIncomplet", "1 0.5 0\r\n3 0.5", 1, {1}, 2}),
                         ParSonNom());

TEST_F(Fichiers, MarqueDOrdreSauteeAuChargementAbsenteALaSauvegarde) {
    // The literal is cut in two because a hexadecimal escape takes in all the hexadecimal digits
    // that follow it: written in one piece, the 4 of the client number would become part of the
    // last escape.
    ecrire(CLIENTS, "\xEF\xBB\xBF"
                    "4 1.50 0\n");
    TableClients c{};
    ASSERT_EQ(charger_clients(c, TAILLE_MAX), 1);
    EXPECT_EQ(c.numClient[0], 4);
    // Skipping the mark does not count as an early stop, so this save has nothing to keep aside
    // and rewrites the row without those leading bytes.
    EXPECT_TRUE(sauvegarde_clients(c, 1));
    EXPECT_EQ(lire(CLIENTS), "4 1.50 0\n");
}

TEST_F(Fichiers, NombrePlusLongQueLeTamponIllisiblePasCoupeEnDeux) {
    // Coupé en deux, l'état « 000…01 » d'un client suspendu se lirait 0 : actif.
    ecrire(CLIENTS, "2 1.00 0\n1 0.00 " + std::string(70000, '0') + "1\n");
    TableClients t{};
    std::int32_t n = -2;
    std::string erreur = erreurDe([&] { n = charger_clients(t, TAILLE_MAX); });
    // Only the row ahead of the long number is kept. The record is refused as a whole even though
    // its digits would add up to a plain 1.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(erreur, illisible(CLIENTS, 2));
    EXPECT_TRUE(t.suiteNonChargee);
}

// Negative references, weights and balances and a state of 5 all enter the tables: the loaders
// check that a value can be read and represented, not that it makes sense for a shop.
TEST_F(Fichiers, ValeursLuesTellesQuellesSansControle) {
    ecrire(ARTICLES, "-4 -1.5 0 1.005\n");
    ecrire(CLIENTS, "8 -2.25 5\n");
    TableArticles a{};
    TableClients c{};
    EXPECT_EQ(chargementArticles(a, TAILLE_MAX), 1);
    EXPECT_EQ(charger_clients(c, TAILLE_MAX), 1);
    EXPECT_EQ(a.ref[0], -4);
    EXPECT_EQ(a.poids[0], -1.5f);
    EXPECT_EQ(a.volume[0], 0.0f);
    // The third decimal survives in memory. Rounding to two decimals happens only when the row is
    // written.
    EXPECT_EQ(a.prix[0], 1.005f);
    EXPECT_EQ(c.numClient[0], 8);
    EXPECT_EQ(c.cagnotte[0], -2.25f);
    EXPECT_EQ(c.etat[0], 5);
}

// Builds rows 1 to n in exactly the layout the article writer produces, so the same text can serve
// as input and as the expected file after a save.
std::string articlesNumerotes(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        s += "\t " + std::to_string(i) + "\t  1.00\t 2.00\t 3.00\n";
    }
    return s;
}

struct CasCapacite {
    const char* nom;
    std::string contenu;
    // Empty when the whole file fits. The test also derives the expected flag from it, so a case
    // with any warning expects suiteNonChargee to be true.
    std::string erreur;
};

class Capacite : public Fichiers, public ::testing::WithParamInterface<CasCapacite> {};

// 100 lignes au plus dans un magasin de 100 lignes.
TEST_P(Capacite, AuPlusLaCapacite) {
    ecrire(ARTICLES, GetParam().contenu);
    TableArticles t{};
    std::int32_t n = -2;
    std::string erreur = erreurDe([&] { n = chargementArticles(t, TAILLE_MAX); });
    ASSERT_EQ(n, TAILLE_MAX);
    // References run from 1 upwards, so finding TAILLE_MAX in the last slot shows that the first
    // rows were kept in order and the surplus was left out.
    EXPECT_EQ(t.ref[TAILLE_MAX - 1], TAILLE_MAX);
    EXPECT_EQ(erreur, GetParam().erreur);
    EXPECT_EQ(t.suiteNonChargee, !GetParam().erreur.empty());
}

// A file of exactly TAILLE_MAX rows gives no warning: only a further record makes the table too
// small. "Tableau plein" carries no line number and no line break, and it appears once whether 1
// or 50 rows are left over.
INSTANTIATE_TEST_SUITE_P(
    Table, Capacite,
    ::testing::Values(CasCapacite{"plein", articlesNumerotes(TAILLE_MAX), ""},
                      CasCapacite{"unDeTrop", articlesNumerotes(TAILLE_MAX + 1), "Tableau plein"},
                      CasCapacite{"cinquanteDeTrop", articlesNumerotes(TAILLE_MAX + 50),
                                  "Tableau plein"},
                      // Celui de trop est lu avant de tester la place :
                      // incomplet, il est illisible.
                      CasCapacite{"unDeTropIncomplet", articlesNumerotes(TAILLE_MAX) + "101 1 1\n",
                                  illisible(ARTICLES, TAILLE_MAX + 1)}),
    ParSonNom());

TEST_F(Fichiers, DossierDonneeAbsent) {
    // Removes only an empty folder, which holds here because no file has been written yet.
    fs::remove("donnee");
    TableArticles a{};
    TableClients c{};
    // Set to true beforehand so that the checks after the load show that a failed open resets the
    // flag: with no file read, there is no unread tail to keep.
    a.suiteNonChargee = true;
    c.suiteNonChargee = true;
    std::string erreur = erreurDe([&] {
        EXPECT_EQ(chargementArticles(a, TAILLE_MAX), -1);
        EXPECT_EQ(charger_clients(c, TAILLE_MAX), -1);
    });
    // A missing file yields -1, not an empty table with 0 rows, and each loader reports its own
    // failure.
    EXPECT_EQ(erreur, "fopen: No such file or directory\nfopen: No such file or directory\n");
    EXPECT_FALSE(a.suiteNonChargee);
    EXPECT_FALSE(c.suiteNonChargee);

    remplirArticles(a, 1);
    remplirClients(c, 1);
    erreur = erreurDe([&] {
        EXPECT_FALSE(sauvegardArticles(a, 1));
        EXPECT_FALSE(sauvegarde_clients(c, 1));
    });
    EXPECT_EQ(erreur,
              echecArticles("No such file or directory") + "fopen: No such file or directory\n");
    // A save does not create the missing folder, and it leaves no temporary file in the current
    // one either.
    EXPECT_TRUE(entrees(".").empty());
}

TEST_F(Fichiers, UnDossierALaPlaceDuFichier) {
    // Folders take the names of both data files, so the paths exist but can be neither read nor
    // replaced as files.
    fs::create_directory(ARTICLES);
    fs::create_directory(CLIENTS);
    TableArticles a{};
    TableClients c{};
    std::string erreur = erreurDe([&] {
        EXPECT_EQ(chargementArticles(a, TAILLE_MAX), -1);
        EXPECT_EQ(charger_clients(c, TAILLE_MAX), -1);
    });
    EXPECT_EQ(erreur, "fopen: Is a directory\nfopen: Is a directory\n");

    remplirArticles(a, 1);
    remplirClients(c, 1);
    erreur = erreurDe([&] {
        EXPECT_FALSE(sauvegardArticles(a, 1));
        EXPECT_FALSE(sauvegarde_clients(c, 1));
    });
    EXPECT_EQ(erreur, echecArticles("Is a directory") + "fopen: Is a directory\n");
    EXPECT_EQ(entrees("donnee"), (std::vector<std::string>{"articles.txt", "client.txt"}));
    EXPECT_TRUE(fs::is_directory(ARTICLES));
    // The refusal must come before anything is written: no temporary beside the folder and nothing
    // inside it.
    EXPECT_TRUE(fs::is_empty(ARTICLES));
}

// --- Écriture ----------------------------------------------------------

TEST_F(Fichiers, OctetsExactsDesDeuxFormats) {
    // Pins the exact bytes of both formats. An article starts with a tab and a space, its weight
    // is preceded by a tab and two spaces, and the other columns by a tab and one space; a client
    // has single spaces and no leading blank.
    TableArticles a{};
    a.suiteNonChargee = false;
    a.ref[0] = -3;
    a.poids[0] = 1.5f;
    a.volume[0] = 0.125f; // moitié exacte : chiffre pair
    a.prix[0] = 2.675f;   // float juste sous 2.675
    a.ref[1] = 12;
    // Another exact half, this time rounding up: 37.5 hundredths go to the even 38, where the 12.5
    // of the row above goes down to 12.
    a.poids[1] = 0.375f;
    a.volume[1] = 1000.0f;
    a.prix[1] = -0.5f;
    a.ref[2] = 99; // au-delà du nombre de lignes : pas écrit
    TableClients c{};
    c.suiteNonChargee = false;
    c.numClient[0] = 5;
    c.cagnotte[0] = 0.125f;
    c.etat[0] = 0;
    c.numClient[1] = -1;
    c.cagnotte[1] = -2.5f;
    c.etat[1] = 7;
    std::string erreur = erreurDe([&] {
        EXPECT_TRUE(sauvegardArticles(a, 2));
        EXPECT_TRUE(sauvegarde_clients(c, 2));
    });
    EXPECT_EQ(erreur, "");
    EXPECT_EQ(lire(ARTICLES), "\t -3\t  1.50\t 0.12\t 2.67\n\t 12\t  0.38\t 1000.00\t -0.50\n");
    EXPECT_EQ(lire(CLIENTS), "5 0.12 0\n-1 -2.50 7\n");
    // Aucun temporaire ni copie après une sauvegarde réussie.
    EXPECT_EQ(entrees("donnee"), (std::vector<std::string>{"articles.txt", "client.txt"}));
}

TEST_F(Fichiers, AllerRetourOctetPourOctet) {
    // The values are chosen to survive a trip through float. Just below 131072 floats are 1/128
    // apart, so 131071.99 is held as 131071.9921875 and prints back as 131071.99. From 131072 on
    // the step is 1/64, wider than a cent, and two decimals no longer come back for certain.
    const std::string articles = "\t 1\t  0.50\t 1.25\t 3.99\n"
                                 "\t -7\t  131071.99\t 0.01\t -2.50\n"
                                 "\t 42\t  0.00\t 100000.00\t 12.34\n"
                                 "\t 1\t  0.10\t 0.20\t 0.30\n";
    // Number 1 appears twice here, as reference 1 does above. Rows that share a number must stay
    // separate and in their places, not be merged or sorted.
    const std::string clients = "1 0.00 0\n2 -3.10 1\n3 131071.99 5\n1 0.07 0\n";
    ecrire(ARTICLES, articles);
    ecrire(CLIENTS, clients);
    TableArticles a{};
    TableClients c{};
    std::int32_t na = chargementArticles(a, TAILLE_MAX);
    std::int32_t nc = charger_clients(c, TAILLE_MAX);
    ASSERT_EQ(na, 4);
    ASSERT_EQ(nc, 4);
    EXPECT_TRUE(sauvegardArticles(a, na));
    EXPECT_TRUE(sauvegarde_clients(c, nc));
    EXPECT_EQ(lire(ARTICLES), articles);
    EXPECT_EQ(lire(CLIENTS), clients);
}

TEST_F(Fichiers, ValeursEcritesALaMainReformateesALaSauvegarde) {
    ecrire(ARTICLES, "7 1.005 2 3\n");
    ecrire(CLIENTS, "7 +1e1 0\n");
    TableArticles a{};
    TableClients c{};
    ASSERT_EQ(chargementArticles(a, TAILLE_MAX), 1);
    ASSERT_EQ(charger_clients(c, TAILLE_MAX), 1);
    EXPECT_TRUE(sauvegardArticles(a, 1));
    EXPECT_TRUE(sauvegarde_clients(c, 1));
    // 1.005 is stored as a float slightly below that value, about 1.00499999, hence 1.00 and not
    // 1.01. Saving rewrites the row in the standard layout even though the session changed
    // nothing.
    EXPECT_EQ(lire(ARTICLES), "\t 7\t  1.00\t 2.00\t 3.00\n");
    EXPECT_EQ(lire(CLIENTS), "7 10.00 0\n");
}

TEST_F(Fichiers, TableVideSauveeEnFichierVide) {
    ecrire(ARTICLES, "\t 1\t  1.00\t 1.00\t 1.00\n");
    TableArticles a{};
    TableClients c{};
    // With a count of 0 this fills no row and just clears the flag, so no copy of the old article
    // file is called for.
    remplirArticles(a, 0);
    remplirClients(c, 0);
    EXPECT_TRUE(sauvegardArticles(a, 0));
    EXPECT_TRUE(sauvegarde_clients(c, 0)); // créé vide
    // The table was not loaded from this file, and its old row is not carried over: zero rows in
    // the table give zero bytes on disk.
    EXPECT_EQ(lire(ARTICLES), "");
    EXPECT_TRUE(fs::exists(CLIENTS));
    EXPECT_EQ(fs::file_size(CLIENTS), 0u);
}

mode_t permissions(const char* chemin) {
    struct stat etat;
    EXPECT_EQ(::stat(chemin, &etat), 0);
    // Drops the file type bits and keeps the permissions together with the setuid, setgid and
    // sticky bits.
    return etat.st_mode & 07777;
}

TEST_F(Fichiers, PermissionsGardeesOuDonneesParLUmask) {
    ecrire(ARTICLES, "ancien\n");
    ::chmod(ARTICLES, 0604);
    // The mask tells the two cases apart. A new file asked for with 0666 comes out as 0640, while
    // the existing 0604 would lose its last digit if the mask were applied to it. The mask belongs
    // to the whole process, so the old one is put back before the checks.
    mode_t masque = ::umask(027);
    TableArticles a{};
    TableClients c{};
    remplirArticles(a, 1);
    remplirClients(c, 1);
    EXPECT_TRUE(sauvegardArticles(a, 1));
    EXPECT_TRUE(sauvegarde_clients(c, 1));
    ::umask(masque);
    EXPECT_EQ(permissions(ARTICLES), 0604u);
    EXPECT_EQ(permissions(CLIENTS), 0640u);
}

// Root écrit partout : la sauvegarde se fait alors sous le compte nobody, à
// qui le dossier est donné. Un enfant resté root ferait passer le test à tort.
void sansPrivilege() {
    // The group has to change first: once the user id is no longer root, the process may not
    // change its group any more. An account that is not root skips both calls.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(125);
    }
}

// Hands a whole folder tree to the account the child will use. Without root there is nothing to
// do, since the child keeps the same account as the files.
void donnerANobody(const fs::path& dossier) {
    if (::geteuid() != 0) {
        return;
    }
    // The iterator below visits only what is inside the folder, so the folder itself is given
    // separately; the child needs it to create files there.
    EXPECT_EQ(::chown(dossier.c_str(), 65534, 65534), 0) << dossier;
    for (const auto& e : fs::recursive_directory_iterator(dossier)) {
        // Changes a symbolic link itself rather than the file it points to, which may lie outside
        // the tree.
        EXPECT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
    }
}

TEST_F(Fichiers, FichierExistantNonInscriptiblePasRemplace) {
    ecrire(CLIENTS, "ancien\n");
    ::chmod(CLIENTS, 0444);
    // Must come after the file is created, or the file would stay with root. The child then owns
    // both file and folder and could replace the file by a rename, so the refusal has to come from
    // the writer respecting the read-only mode.
    donnerANobody(dossier_.chemin);
    std::string erreur;
    EXPECT_TRUE(dansUnEnfant(
        sansPrivilege,
        [] {
            TableClients c{};
            remplirClients(c, 1);
            // Negated, because the child succeeds when the save is refused.
            return !sauvegarde_clients(c, 1);
        },
        erreur));
    EXPECT_EQ(erreur, "fopen: Permission denied\n");
    EXPECT_EQ(lire(CLIENTS), "ancien\n");
}

TEST_F(Fichiers, EchecEnCoursDEcritureLaisseLAncienFichier) {
    const std::string ancienArticles = "\t 1\t  1.00\t 1.00\t 1.00\n";
    const std::string ancienClients = "1 0.00 0\n";
    ecrire(ARTICLES, ancienArticles);
    ecrire(CLIENTS, ancienClients);
    TableArticles a{};
    TableClients c{};
    // Full tables are needed to cross the limit used below: with 100 rows the articles take 3700
    // bytes and the clients 1900, both above 1000.
    remplirArticles(a, TAILLE_MAX);
    remplirClients(c, TAILLE_MAX);
    std::string erreur;
    EXPECT_FALSE(sauvegardeLimitee(
        1000, [&] { return sauvegardArticles(a, TAILLE_MAX); }, erreur));
    EXPECT_EQ(erreur, echecArticles("File too large"));
    EXPECT_FALSE(sauvegardeLimitee(
        1000, [&] { return sauvegarde_clients(c, TAILLE_MAX); }, erreur));
    EXPECT_EQ(erreur, "fopen: File too large\n");
    EXPECT_EQ(lire(ARTICLES), ancienArticles);
    EXPECT_EQ(lire(CLIENTS), ancienClients);
    // The half-written temporary must be gone too, not just the old files intact.
    EXPECT_EQ(entrees("donnee"), (std::vector<std::string>{"articles.txt", "client.txt"}));
    // Sans limite, la même sauvegarde passe.
    EXPECT_TRUE(sauvegardeLimitee(
        RLIM_INFINITY, [&] { return sauvegardArticles(a, TAILLE_MAX); }, erreur));
    // Shows that the limit was the only cause of the earlier failure: the file now holds all the
    // rows, each of the fixed width that remplirArticles gives.
    EXPECT_EQ(fs::file_size(ARTICLES), TAILLE_MAX * std::string("\t 1000000\t  12345.67\t 0.50\t "
                                                                "99999.99\n")
                                                        .size());
}

// --- Copie de ce qui n'a pas été chargé ---------------------------------

struct CasCopie {
    const char* nom;
    // Also selects the pair of functions under test: the article path uses the article loader and
    // writer, any other path those for clients.
    const char* chemin;
    std::string contenu;
    std::string gardeEnTable; // ce que la sauvegarde écrit ensuite
    // Only the warning of the load; the test appends the notice about the copy, which comes from
    // the save.
    std::string avertissement;
};

class CopieAvantSauvegarde : public Fichiers, public ::testing::WithParamInterface<CasCopie> {};

// Passes the loader's count straight to the writer, so the file must exist and open: a failed load
// would hand over -1. The result is that of the save.
bool chargerPuisSauver(const char* chemin, TableArticles& a, TableClients& c) {
    if (std::string(chemin) == ARTICLES) {
        return sauvegardArticles(a, chargementArticles(a, TAILLE_MAX));
    }
    return sauvegarde_clients(c, charger_clients(c, TAILLE_MAX));
}

// Goes through three saves of the same tables: one after a load that stopped early, one with
// nothing pending, and one after a second early stop. Copies must appear for the first and the
// third only, and the first copy must keep its bytes throughout.
TEST_P(CopieAvantSauvegarde, AncienContenuDansLaCopie) {
    const CasCopie& p = GetParam();
    const std::string bak = std::string(p.chemin) + ".bak";
    ecrire(p.chemin, p.contenu);
    TableArticles a{};
    TableClients c{};
    std::string erreur = erreurDe([&] { EXPECT_TRUE(chargerPuisSauver(p.chemin, a, c)); });
    EXPECT_EQ(erreur, p.avertissement + copieGardee(p.chemin));
    EXPECT_EQ(lire(bak), p.contenu);
    EXPECT_EQ(lire(p.chemin), p.gardeEnTable);
    // The save clears the flag once the old content is kept. Otherwise the next one would set
    // aside a file that holds nothing unread.
    EXPECT_FALSE(a.suiteNonChargee);
    EXPECT_FALSE(c.suiteNonChargee);

    // Une sauvegarde suivante n'a plus rien à garder : la copie reste.
    erreur = erreurDe([&] {
        // Both tables are saved with no rows, so even emptying the file asks for no new copy once
        // the unread part has been kept.
        EXPECT_TRUE(sauvegardArticles(a, 0));
        EXPECT_TRUE(sauvegarde_clients(c, 0));
    });
    EXPECT_EQ(erreur, "");
    EXPECT_EQ(lire(bak), p.contenu);

    // Un second chargement arrêté tôt ne remplace jamais la première copie :
    // la sienne prend le nom libre suivant.
    ecrire(p.chemin, p.contenu + "autre fin\n");
    // The added text lies beyond the point where the load stops, so the warning is the same as
    // before. The bytes differ, though, so the existing .bak cannot stand in for them and .bak.1
    // is created.
    erreur = erreurDe([&] { EXPECT_TRUE(chargerPuisSauver(p.chemin, a, c)); });
    EXPECT_EQ(erreur, p.avertissement + copieGardee(p.chemin, ".bak.1"));
    EXPECT_EQ(lire(bak), p.contenu);
    EXPECT_EQ(lire(bak + ".1"), p.contenu + "autre fin\n");
    EXPECT_EQ(lire(p.chemin), p.gardeEnTable);
}

// Covers a bad value, a full table and a record cut short. In "clientIncomplet" the text "4 2"
// lacks a state, so after the save client 4 remains only in the .bak file.
INSTANTIATE_TEST_SUITE_P(
    Table, CopieAvantSauvegarde,
    ::testing::Values(CasCopie{"articleIllisible", ARTICLES, "\t 1\t  1.00\t 2.00\t 3.00\n2 x\n",
                               "\t 1\t  1.00\t 2.00\t 3.00\n", illisible(ARTICLES, 2)},
                      CasCopie{"unArticleDeTrop", ARTICLES, articlesNumerotes(TAILLE_MAX + 1),
                               articlesNumerotes(TAILLE_MAX), "Tableau plein"},
                      CasCopie{"clientIncomplet", CLIENTS, "3 1.50 0\n4 2", "3 1.50 0\n",
                               illisible(CLIENTS, 2)}),
    ParSonNom());

struct CasRelecture {
    const char* nom;
    std::string ecritAilleurs; // le fichier changé entre le chargement et la sauvegarde
    // The reason printed between the brackets of the warning; the test adds the fixed text around
    // it.
    std::string cause;
};

class RelectureArretee : public Fichiers, public ::testing::WithParamInterface<CasRelecture> {};

// Changé entre-temps et illisible, ou trop long : rien n'est remplacé, et la
// suite que la relecture n'a pas atteinte n'est pas prise pour supprimée.
TEST_P(RelectureArretee, FichierChangeQuiNeSeRelitPlusPasRemplace) {
    const CasRelecture& p = GetParam();
    ecrire(CLIENTS, "1 0.00 0\nfin illisible\n");
    TableClients c{};
    erreurDe([&] { ASSERT_EQ(charger_clients(c, TAILLE_MAX), 1); });
    // Gives the session a change of its own, so the save has something to write over the file that
    // was changed meanwhile.
    c.cagnotte[0] = 5.0f;
    ecrire(CLIENTS, p.ecritAilleurs);
    std::string erreur = erreurDe([&] { EXPECT_FALSE(sauvegarde_clients(c, 1)); });
    EXPECT_EQ(erreur, "Attention : donnee/client.txt n'a pas été enregistré (" + p.cause + ").\n");
    EXPECT_EQ(lire(CLIENTS), p.ecritAilleurs);
    // No .bak and no temporary: a save that gives up because the file cannot be read again leaves
    // the folder as it found it.
    EXPECT_EQ(entrees("donnee"), (std::vector<std::string>{"client.txt"}));
}

std::string clientsNumerotes(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        s += std::to_string(i) + " 0.00 0\n";
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RelectureArretee,
    ::testing::Values(
        CasRelecture{"illisibleDesLeDebut", "écrit par une autre exécution\n",
                     "changé depuis le chargement, il ne se relit plus : enregistrement "
                     "illisible ligne 1"},
        CasRelecture{"ligneIllisibleInseree", "1 0.00 0\n2 x 0\n3 0.00 0\n4 0.00 0\n",
                     "changé depuis le chargement, il ne se relit plus : enregistrement "
                     "illisible ligne 2"},
        // « plus de 100 lignes : la ligne 101 » dans un magasin de 100 lignes.
        CasRelecture{"uneLigneDeTrop", clientsNumerotes(TAILLE_MAX + 1),
                     "changé depuis le chargement, il a plus de " + std::to_string(TAILLE_MAX) +
                         " lignes : la ligne " + std::to_string(TAILLE_MAX + 1) +
                         " ne tient plus"}),
    ParSonNom());

TEST_F(Fichiers, CopieIdentiqueDejaGardeeResservie) {
    const std::string ancien = "\t 1\t  1.00\t 2.00\t 3.00\nreste\n";
    ecrire(ARTICLES, ancien);
    // Le nom .bak est pris par un dossier, .bak.1 a déjà ces octets.
    fs::create_directories("donnee/articles.txt.bak/dedans");
    // Same bytes as the file about to be replaced, so this copy can be reused and the notice names
    // it.
    ecrire("donnee/articles.txt.bak.1", ancien);
    TableArticles a{};
    std::string erreur = erreurDe([&] { EXPECT_EQ(chargementArticles(a, TAILLE_MAX), 1); });
    erreur = erreurDe([&] { EXPECT_TRUE(sauvegardArticles(a, 1)); });
    EXPECT_EQ(erreur, copieGardee(ARTICLES, ".bak.1"));
    EXPECT_EQ(lire(ARTICLES), "\t 1\t  1.00\t 2.00\t 3.00\n");
    // No .bak.2 appears, and the folder that holds the .bak name is neither removed nor replaced.
    EXPECT_EQ(entrees("donnee"),
              (std::vector<std::string>{"articles.txt", "articles.txt.bak", "articles.txt.bak.1"}));
}

TEST_F(Fichiers, AucunNomDeCopieLibreLaSauvegardeEchoue) {
    const std::string ancien = "\t 1\t  1.00\t 2.00\t 3.00\nreste\n";
    ecrire(ARTICLES, ancien);
    TableArticles a{};
    ASSERT_EQ(chargementArticles(a, TAILLE_MAX), 1);
    fs::create_directory("donnee/articles.txt.bak");
    // With the .bak folder just created, this takes all 1000 possible names, from .bak to
    // .bak.999.
    for (int i = 1; i < 1000; ++i) {
        fs::create_directory("donnee/articles.txt.bak." + std::to_string(i));
    }
    std::string erreur = erreurDe([&] { EXPECT_FALSE(sauvegardArticles(a, 1)); });
    EXPECT_EQ(erreur, echecArticles("plus aucun nom libre pour la copie (.bak à .bak.999)"));
    EXPECT_EQ(lire(ARTICLES), ancien);
    // The flag stays set because the old content has still not been kept, so a later save must try
    // the copy again.
    EXPECT_TRUE(a.suiteNonChargee);
    // The 1000 folders and articles.txt itself, with no temporary added.
    EXPECT_EQ(entrees("donnee").size(), 1001u);
}

TEST_F(Fichiers, CopieRateeEnCoursDeRouteLaisseToutEnPlace) {
    std::string ancien = articlesNumerotes(TAILLE_MAX) + "suite illisible\n";
    ecrire(ARTICLES, ancien);
    TableArticles a{};
    ASSERT_EQ(chargementArticles(a, TAILLE_MAX), TAILLE_MAX);
    std::string erreur;
    // Saves two rows only, 46 bytes in all, so the limit cannot be reached by the new file. The
    // old one has at least 23 bytes a row, more than 2300 for 100 rows, so it is the copy that
    // fails, and the save must then give up altogether.
    EXPECT_FALSE(sauvegardeLimitee(
        1000, [&] { return sauvegardArticles(a, 2); }, erreur));
    EXPECT_EQ(erreur, echecArticles("File too large"));
    EXPECT_EQ(lire(ARTICLES), ancien);
    EXPECT_EQ(entrees("donnee"), (std::vector<std::string>{"articles.txt"}));
}

TEST_F(Fichiers, FichierDisparuDepuisLeChargementRienAGarder) {
    ecrire(CLIENTS, "1 0.00 0\n2\n");
    TableClients c{};
    ASSERT_EQ(charger_clients(c, TAILLE_MAX), 1);
    fs::remove(CLIENTS);
    // The flag is set, but the old file no longer exists. That is not an error: the save writes
    // the table, prints nothing, makes no copy and clears the flag.
    std::string erreur = erreurDe([&] { EXPECT_TRUE(sauvegarde_clients(c, 1)); });
    EXPECT_EQ(erreur, "");
    EXPECT_EQ(entrees("donnee"), (std::vector<std::string>{"client.txt"}));
    EXPECT_FALSE(c.suiteNonChargee);
}

// --- Fichiers particuliers d'un poste de magasin ------------------------

struct CasSpecial {
    const char* chemin;
    const char* nom;
    // Puts the special file at the given path; the test calls it before any load or save.
    std::function<void(const char*)> creer;
    // The two writers word the same refusal differently: the article one gives the reason in full,
    // the client one prints the text of the system error.
    std::string echecSauvegarde; // le message de l'écrivain
};

class FichierSpecial : public Fichiers, public ::testing::WithParamInterface<CasSpecial> {};

// Ni lu (sans jamais attendre), ni remplacé : le tube ou le lien vers le
// périphérique reste en place.
TEST_P(FichierSpecial, NiLuNiRemplaceSansJamaisBloquer) {
    const CasSpecial& c = GetParam();
    c.creer(c.chemin);
    std::string erreur;
    // Despite its name, this is true when the load and the save have both refused the path. Both
    // calls run in one child, so their messages come back as a single text.
    bool charge = dansUnEnfant([] {},
                               [&] {
                                   TableArticles a{};
                                   TableClients c2{};
                                   bool articles = std::string(c.chemin) == ARTICLES;
                                   std::int32_t n = articles ? chargementArticles(a, TAILLE_MAX)
                                                             : charger_clients(c2, TAILLE_MAX);
                                   // The tables were left without rows by the failed load, so one
                                   // number is set by hand to give the save a row to write.
                                   a.ref[0] = 1;
                                   c2.numClient[0] = 1;
                                   bool sauve = articles ? sauvegardArticles(a, 1)
                                                         : sauvegarde_clients(c2, 1);
                                   return n == -1 && !sauve;
                               },
                               erreur);
    EXPECT_TRUE(charge);
    // The warning about the kind of file is expected once for the two calls, followed by the
    // writer's own message.
    EXPECT_EQ(erreur, "Attention : " + std::string(c.chemin) +
                          " n'est pas un fichier ordinaire (tube, périphérique ou socket) : il "
                          "n'est ni lu ni remplacé.\n" +
                          c.echecSauvegarde);
    struct stat etat;
    // Looks at the link itself, not at its target. A link replaced by an ordinary file would be
    // caught here, as would a replaced tube.
    ASSERT_EQ(::lstat(c.chemin, &etat), 0);
    EXPECT_FALSE(S_ISREG(etat.st_mode));
    EXPECT_EQ(entrees("donnee").size(), 1u);
}

void creerTube(const char* chemin) {
    ASSERT_EQ(::mkfifo(chemin, 0644), 0);
}

void creerLienPeripherique(const char* chemin) {
    // Making a link needs no special right, unlike making a device node. A loader that read
    // through it would never meet an end of file.
    fs::create_symlink("/dev/zero", chemin);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FichierSpecial,
    ::testing::Values(CasSpecial{ARTICLES, "articlesTube", creerTube,
                                 echecArticles("ce n'est pas un fichier ordinaire")},
                      CasSpecial{ARTICLES, "articlesPeripherique", creerLienPeripherique,
                                 echecArticles("ce n'est pas un fichier ordinaire")},
                      CasSpecial{CLIENTS, "clientsTube", creerTube, "fopen: Invalid argument\n"},
                      CasSpecial{CLIENTS, "clientsPeripherique", creerLienPeripherique,
                                 "fopen: Invalid argument\n"}),
    ParSonNom());

TEST_F(Fichiers, LienSuiviLaCibleEstRemplaceeLeLienReste) {
    fs::create_directory("ailleurs");
    ecrire("ailleurs/client.txt", "1 1.00 0\n");
    // A relative target is resolved from the folder that holds the link, here donnee/, which is
    // why it starts by going up one level.
    fs::create_symlink("../ailleurs/client.txt", CLIENTS);
    TableClients c{};
    ASSERT_EQ(charger_clients(c, TAILLE_MAX), 1);
    c.cagnotte[0] = 2.5f;
    std::string erreur = erreurDe([&] { EXPECT_TRUE(sauvegarde_clients(c, 1)); });
    EXPECT_EQ(erreur, "");
    // Renaming a new file onto the link's own path would have turned the link into an ordinary
    // file and left the target unchanged.
    EXPECT_TRUE(fs::is_symlink(CLIENTS));
    EXPECT_EQ(fs::read_symlink(CLIENTS), "../ailleurs/client.txt");
    EXPECT_EQ(lire("ailleurs/client.txt"), "1 2.50 0\n");
    // Le temporaire était à côté de la cible, et n'est plus là.
    EXPECT_EQ(entrees("ailleurs"), (std::vector<std::string>{"client.txt"}));
    EXPECT_EQ(entrees("donnee"), (std::vector<std::string>{"client.txt"}));
}

TEST_F(Fichiers, LienVersUnFichierAbsentLeCree) {
    fs::create_directory("ailleurs");
    // The link exists but its target does not: the load reports a missing file, while the save
    // must create the target. The folder ailleurs already exists, so only the file is lacking.
    fs::create_symlink(fs::absolute("ailleurs/articles.txt"), ARTICLES);
    TableArticles a{};
    std::string erreur = erreurDe([&] { EXPECT_EQ(chargementArticles(a, TAILLE_MAX), -1); });
    EXPECT_EQ(erreur, "fopen: No such file or directory\n");
    a.ref[0] = 3;
    a.poids[0] = a.volume[0] = a.prix[0] = 1.0f;
    // The failed load left nothing to keep, so the save goes straight to creating the file behind
    // the link.
    EXPECT_TRUE(sauvegardArticles(a, 1));
    EXPECT_TRUE(fs::is_symlink(ARTICLES));
    EXPECT_EQ(lire("ailleurs/articles.txt"), "\t 3\t  1.00\t 1.00\t 1.00\n");
}

TEST_F(Fichiers, ProprietaireEtGroupeGardesParUneSauvegardeEnRoot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "seul root peut donner un fichier à un autre compte";
    }
    ecrire(CLIENTS, "1 1.00 0\n");
    ASSERT_EQ(::chown(CLIENTS, 65534, 65534), 0);
    ::chmod(CLIENTS, 0640);
    TableClients c{};
    ASSERT_EQ(charger_clients(c, TAILLE_MAX), 1);
    EXPECT_TRUE(sauvegarde_clients(c, 1));
    struct stat etat;
    ASSERT_EQ(::stat(CLIENTS, &etat), 0);
    // A file newly created by root belongs to root, so replacing the old one keeps 65534 only if
    // the save gives the new file the former owner and group.
    EXPECT_EQ(etat.st_uid, 65534u);
    EXPECT_EQ(etat.st_gid, 65534u);
    EXPECT_EQ(etat.st_mode & 07777, 0640u);
}

} // namespace
