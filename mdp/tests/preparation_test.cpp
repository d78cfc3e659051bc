// magasin-mdp joué pour de vrai dans un dossier neuf : ce qu'il écrit doit
// être admis par le contrôle du programme, et ce qu'il refuse ne rien toucher.
#include "shell/dialogue/motdepasse.h"
#include "tests/outils/dossier_de_test.h"
#include "tests/outils/nom_de_cas.h"

#include <gtest/gtest.h>

#include <climits>
#include <crypt.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using essai::ecrire;
using essai::lire;

// Le contenu de donnee/, nom par nom : un temporaire oublié s'y verrait.
std::map<std::string, std::string> contenuDonnee(const fs::path& travail) {
    // Sorted by name and comparable with ==, so a test can take a copy before a run and check in
    // one comparison that no name or content has moved. The listing does not go down into
    // subdirectories: one appears only as "<dossier>", and what it holds must be checked apart.
    std::map<std::string, std::string> fichiers;
    for (const auto& entree : fs::directory_iterator(travail / "donnee")) {
        fichiers[entree.path().filename().string()] =
            entree.is_regular_file() ? lire(entree.path()) : "<dossier>";
    }
    return fichiers;
}

// La racine neuve du test, et dedans le dossier courant du programme ; son
// entrée et ses sorties restent à côté, hors de donnee/.
struct Dossier {
    // The order of the members matters: « travail » is built from racine.chemin, so « racine »
    // must be initialised first, and the constructor creates the directory once both are ready.
    // donnee/ is left to each test, since some need it absent.
    essai::DossierNeuf racine{"magasin-mdp"};
    fs::path travail = racine.chemin / "travail";
    Dossier() { fs::create_directory(travail); }
};

// Holds the exit status and the full text of both outputs, kept apart so that a test can require
// one of them to be empty.
struct Resultat {
    int statut;
    std::string sortie;
    std::string erreur;
};

// « prefixe » : ce qui lance l'outil sous un autre compte (setpriv…).
Resultat lancer(const Dossier& d, const std::string& entree, const std::string& arguments = "",
                const std::string& prefixe = "") {
    // Rewritten at each call, and the shell truncates the two output files, so one Dossier can
    // serve several runs in a row.
    ecrire(d.racine.chemin / "entree", entree);
    // The redirections belong to the command after &&, so their ../ is resolved once the shell is
    // in « travail » and lands in the root of the test. The paths are quoted but « arguments » is
    // not: the shell splits "--cesar --" into two arguments, and an empty string gives none.
    std::string commande = "cd '" + d.travail.string() + "' && " + prefixe + "'" MAGASIN_MDP "' " +
                           arguments + " <../entree >../sortie 2>../erreur";
    int brut = std::system(commande.c_str());
    Resultat r;
    // A command that did not end by a normal exit gives -1, which matches none of the statuses the
    // tests expect.
    r.statut = WIFEXITED(brut) ? WEXITSTATUS(brut) : -1;
    r.sortie = lire(d.racine.chemin / "sortie");
    r.erreur = lire(d.racine.chemin / "erreur");
    return r;
}

// Le vrai contrôle, lancé dans le dossier où l'outil a écrit.
std::int32_t controler(const fs::path& travail, const std::string& mot) {
    // The current directory belongs to the whole process: it is changed so that the check finds
    // the donnee/ of this test, then put back before returning. Two calls must therefore not
    // overlap in different threads.
    fs::path avant = fs::current_path();
    fs::current_path(travail);
    std::int32_t resultat = decodageMDP(mot.data(), mot.size());
    fs::current_path(avant);
    return resultat;
}

// Le fichier écrit est en 0600 ; le vrai contrôle admet le mot, et refuse
// son voisin, son début et le mot allongé d'une lettre.
void verifierAdmis(const fs::path& travail, const std::string& mot, const std::string& contenu) {
    // An ASSERT that fails here leaves this function only; the calling test goes on. « mot » must
    // not be empty, because its last byte is both replaced and cut off below.
    struct stat etat;
    ASSERT_EQ(::stat((travail / "donnee/mdp.txt").c_str(), &etat), 0);
    EXPECT_EQ(etat.st_mode & 0777, 0600u);
    EXPECT_EQ(controler(travail, mot), 0) << contenu;
    std::string voisin = mot;
    // Changes the last byte only, and picks 'b' when it is already 'a', so the neighbour always
    // differs. "patron2026" becomes "patron202a", and "étéÀ" loses the second byte of its last
    // letter.
    voisin.back() = voisin.back() == 'a' ? 'b' : 'a';
    EXPECT_EQ(controler(travail, voisin), -2) << contenu;
    // The check must compare the whole word: one byte less is refused here, and one byte more on
    // the next line.
    EXPECT_EQ(controler(travail, mot.substr(0, mot.size() - 1)), -2) << contenu;
    EXPECT_EQ(controler(travail, mot + "a"), -2) << contenu;
}

// One password and one shift for the --cesar format; « nom » becomes the name of the test through
// ParSonNom.
struct CasAdmis {
    const char* nom;
    const char* mot;
    std::int32_t decalage;
};

// GoogleTest finds this function by overload and prints the name of the case in its messages
// instead of the raw bytes of the structure.
void PrintTo(const CasAdmis& cas, std::ostream* os) {
    *os << cas.nom;
}

class Admis : public ::testing::TestWithParam<CasAdmis> {};

TEST_P(Admis, LeControleAdmetLeMotEtRefuseSonVoisin) {
    const CasAdmis& cas = GetParam();
    Dossier d;
    fs::create_directory(d.travail / "donnee");
    // Un ancien fichier trop ouvert : le nouveau doit être 0600 quand même.
    ecrire(d.travail / "donnee/mdp.txt", "ancien 1\n");
    fs::permissions(d.travail / "donnee/mdp.txt", fs::perms(0644));
    std::string mot = cas.mot;
    std::string decalage = std::to_string(cas.decalage);

    // The word goes in twice, for the entry and its confirmation, followed by the shift that only
    // --cesar asks for.
    Resultat r = lancer(d, mot + "\n" + mot + "\n" + decalage + "\n", "--cesar");

    ASSERT_EQ(r.statut, 0) << r.erreur;
    EXPECT_EQ(r.erreur, "");
    EXPECT_NE(r.sortie.find("donnee/mdp.txt (l'ancien est remplacé)"), std::string::npos)
        << r.sortie;
    auto fichiers = contenuDonnee(d.travail);
    // A single entry proves that no temporary file stays beside mdp.txt, and makes the lookup on
    // the next line sound, since operator[] would create an empty entry for a missing name.
    ASSERT_EQ(fichiers.size(), 1u);
    const std::string& contenu = fichiers["mdp.txt"];
    // The word cannot contain a blank, so the first space is the separator and everything after it
    // must be the shift and the newline.
    std::size_t blanc = contenu.find(' ');
    ASSERT_NE(blanc, std::string::npos) << contenu;
    EXPECT_EQ(contenu.substr(blanc + 1), decalage + "\n");
    verifierAdmis(d.travail, mot, contenu);
}

// The shifts aim at the edges of the calculation: 5 pushes x past z, -1 pushes a below the first
// letter, -26 is one full turn of the alphabet, and the two ends of the 32-bit range would
// overflow a careless addition or negation. "exactement19octets!" is exactly 19 bytes long, the
// most this format accepts.
INSTANTIATE_TEST_SUITE_P(Decalages, Admis,
                         ::testing::Values(CasAdmis{"positif", "patron2026", 3},
                                           CasAdmis{"passeDeZaA", "xyzXYZ", 5},
                                           CasAdmis{"nul", "Zebre-42!", 0},
                                           CasAdmis{"sousLaPremiereLettre", "abcABC", -1},
                                           CasAdmis{"multipleNegatifDe26", "azerty", -26},
                                           CasAdmis{"octetsAccentuesInchanges", "étéÀ", -3},
                                           CasAdmis{"minimum", "mOt", INT32_MIN},
                                           CasAdmis{"maximum", "mOt", INT32_MAX},
                                           CasAdmis{"dixNeufOctets", "exactement19octets!", 7}),
                         ParSonNom());

// La méthode que la bibliothèque préfère, que l'outil doit employer : le
// début d'un sel neuf, jusqu'au deuxième « $ ».
std::string methodePreferee() {
    char sel[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, sel, sizeof sel) == nullptr) {
        // Not a possible start for a hash, so a library without a preferred method makes the
        // comparison fail instead of passing unnoticed.
        return "(aucune)";
    }
    std::string s = sel;
    // The search starts at index 1 to step over the leading « $ ». For a salt beginning with
    // "$y$j9T$", the second one is at index 2, so the first 3 characters, "$y$", are kept.
    return s.substr(0, s.find('$', 1) + 1);
}

// The word is a std::string here, unlike in CasAdmis, because one case is built at run time from
// 127 letters and a last one.
struct CasEmpreinte {
    const char* nom;
    std::string mot;
};

void PrintTo(const CasEmpreinte& cas, std::ostream* os) {
    *os << cas.nom;
}

class AdmisParEmpreinte : public ::testing::TestWithParam<CasEmpreinte> {};

TEST_P(AdmisParEmpreinte, LeControleAdmetLeMotEtRefuseSesVoisins) {
    const std::string& mot = GetParam().mot;
    Dossier d;
    fs::create_directory(d.travail / "donnee");
    // An old file in the other format, open to other accounts: the run must replace its content
    // and its permissions alike.
    ecrire(d.travail / "donnee/mdp.txt", "sdwurq2026 3\n");
    fs::permissions(d.travail / "donnee/mdp.txt", fs::perms(0644));

    // Without an option the tool asks for no shift, so the two entries are the whole input.
    Resultat r = lancer(d, mot + "\n" + mot + "\n");

    ASSERT_EQ(r.statut, 0) << r.erreur;
    EXPECT_EQ(r.erreur, "");
    // Sans terminal, pas de saut de ligne après les saisies cachées.
    const std::string methode = methodePreferee();
    // The whole output is compared, so any added, missing or reordered message fails. The input is
    // a file, hence the two prompts that follow each other on one line.
    EXPECT_EQ(r.sortie, "Préparation du mot de passe responsable (donnee/mdp.txt).\n"
                        "Nouveau mot de passe : Retapez-le pour confirmer : "
                        "Mot de passe enregistré dans donnee/mdp.txt (l'ancien est remplacé).\n"
                        "Il contient l'empreinte du mot de passe (crypt, méthode " +
                            methode +
                            "), pas le mot lui-même.\n"
                            "Seul son propriétaire peut le lire (permissions 0600).\n");
    auto fichiers = contenuDonnee(d.travail);
    ASSERT_EQ(fichiers.size(), 1u);
    const std::string& contenu = fichiers["mdp.txt"];
    // Une seule ligne : l'empreinte, sans blanc, puis le saut de ligne.
    EXPECT_EQ(contenu.rfind(methode, 0), 0u) << contenu;
    // The newline is left out of this list on purpose; the next check requires the first one found
    // to be the last character, which means exactly one line.
    EXPECT_EQ(contenu.find_first_of(" \t\r\v\f"), std::string::npos) << contenu;
    EXPECT_EQ(contenu.find('\n'), contenu.size() - 1) << contenu;
    // The password must not appear in clear anywhere in the file.
    EXPECT_EQ(contenu.find(mot), std::string::npos) << contenu;
    verifierAdmis(d.travail, mot, contenu);
}

// The 128-byte word sits exactly on the limit and ends with a different letter: as verifierAdmis
// changes that last byte and expects a refusal, the case also proves that byte 128 counts.
// "Zebre-42!$y$" puts in the word the very character that separates the fields of a hash.
INSTANTIATE_TEST_SUITE_P(Mots, AdmisParEmpreinte,
                         ::testing::Values(CasEmpreinte{"lettresEtChiffres", "patron2026"},
                                           CasEmpreinte{"ponctuationEtDollar", "Zebre-42!$y$"},
                                           CasEmpreinte{"octetsAccentues", "étéÀ"},
                                           // Au-delà de l'ancienne limite de 19 octets.
                                           CasEmpreinte{"vingtOctets", "abcdefghijklmnopqrst"},
                                           CasEmpreinte{"cent28Octets",
                                                        std::string(127, 'x') + "z"}),
                         ParSonNom());

// Prepares the same word in two separate directories. The files must differ, since each hash
// carries its own salt, and yet each must admit the word.
TEST(Empreinte, UnSelNeufAChaquePreparation) {
    Dossier premier, second;
    std::string contenus[2];
    Dossier* dossiers[2] = {&premier, &second};
    for (int i = 0; i < 2; ++i) {
        fs::create_directory(dossiers[i]->travail / "donnee");
        ASSERT_EQ(lancer(*dossiers[i], "secret\nsecret\n").statut, 0);
        contenus[i] = lire(dossiers[i]->travail / "donnee/mdp.txt");
        EXPECT_EQ(controler(dossiers[i]->travail, "secret"), 0);
    }
    EXPECT_NE(contenus[0], contenus[1]) << "même empreinte pour deux préparations";
}

TEST(Options, AideEtVersionSurLaSortieSansRienDemander) {
    // Pas même de dossier donnee/ : rien n'est lu ni écrit.
    Dossier d;
    Resultat aide = lancer(d, "", "--help");
    EXPECT_EQ(aide.statut, 0);
    EXPECT_EQ(aide.erreur, "");
    // rfind with position 0 can match only at the very start, so this means "the help begins with
    // this line"; text printed before it would fail.
    EXPECT_EQ(aide.sortie.rfind("Usage : magasin-mdp [--cesar | --help | --version]\n", 0), 0u)
        << aide.sortie;
    EXPECT_NE(aide.sortie.find("--cesar"), std::string::npos);
    Resultat version = lancer(d, "", "--version");
    EXPECT_EQ(version.statut, 0);
    EXPECT_EQ(version.erreur, "");
    EXPECT_EQ(version.sortie, "magasin-mdp " MAGASIN_VERSION "\n");
    // Also shows that the redirected files stay outside the working directory, which must end as
    // empty as it began.
    EXPECT_TRUE(fs::is_empty(d.travail));
}

// « -- » termine les options : seul ou après l'option, il ne change rien.
TEST(Options, LeDoubleTiretTermineLesOptions) {
    Dossier empreinte, cesar;
    fs::create_directory(empreinte.travail / "donnee");
    fs::create_directory(cesar.travail / "donnee");
    ASSERT_EQ(lancer(empreinte, "secret\nsecret\n", "--").statut, 0);
    ASSERT_EQ(lancer(cesar, "secret\nsecret\n3\n", "--cesar --").statut, 0);
    // A hash starts with « $ », which is enough to tell that "--" alone kept the default format.
    EXPECT_EQ(lire(empreinte.travail / "donnee/mdp.txt").rfind("$", 0), 0u);
    // Each letter moves 3 places forward: s gives v, e gives h, c gives f, r gives u, t gives w.
    EXPECT_EQ(lire(cesar.travail / "donnee/mdp.txt"), "vhfuhw 3\n");
    EXPECT_EQ(controler(empreinte.travail, "secret"), 0);
    EXPECT_EQ(controler(cesar.travail, "secret"), 0);
}

// Gives four invalid lines before a valid one: a word, 2147483648 which is one above the 32-bit
// maximum, two numbers on one line, and an empty line. The blanks around -2 are allowed, and the
// password is typed only twice, because a wrong shift does not restart the dialogue.
TEST(Decalage, RedemandeJusquaUnEntierSeulSurSaLigne) {
    Dossier d;
    fs::create_directory(d.travail / "donnee");
    Resultat r = lancer(d, "secret\nsecret\ntrois\n2147483648\n3 4\n\n  -2  \n", "--cesar");
    ASSERT_EQ(r.statut, 0) << r.erreur;
    std::size_t refus = 0;
    // Counts the occurrences by restarting the search one byte after the last one found. The first
    // prompt is worded differently, so only the refusals are counted.
    for (std::size_t i = r.sortie.find("Décalage invalide"); i != std::string::npos;
         i = r.sortie.find("Décalage invalide", i + 1)) {
        ++refus;
    }
    EXPECT_EQ(refus, 4u) << r.sortie;
    // "secret" takes the first 6 bytes whatever the shift, so what is left is the separator and
    // the shift, rewritten without the blanks that were typed around it.
    EXPECT_EQ(lire(d.travail / "donnee/mdp.txt").substr(6), " -2\n");
    EXPECT_EQ(controler(d.travail, "secret"), 0);
}

// « entree » is a std::string so that it can hold a null byte, and « motif » is only a fragment of
// the expected message. The status defaults to 1, so only the cases with a bad command line give
// it.
struct CasRefuse {
    const char* nom;
    std::string entree;
    const char* motif; // dans l'erreur standard
    int statut = 1;    // 2 pour une ligne de commande refusée
};

void PrintTo(const CasRefuse& cas, std::ostream* os) {
    *os << cas.nom;
}

// Les arguments de l'outil, puis le cas.
using Refus = std::tuple<const char*, CasRefuse>;

// The arguments are kept apart from the case so that the same faulty input can be run in both
// formats.
class Refuse : public ::testing::TestWithParam<Refus> {};

TEST_P(Refuse, EchecEtRienDecrit) {
    const auto& [arguments, cas] = GetParam();
    Dossier d;
    fs::create_directory(d.travail / "donnee");
    // This is "patron2026" shifted by 3, digits unchanged. The old password must still open after
    // the failure, which the last line of the test checks.
    ecrire(d.travail / "donnee/mdp.txt", "sdwurq2026 3\n");
    auto avant = contenuDonnee(d.travail);

    Resultat r = lancer(d, cas.entree, arguments);

    EXPECT_EQ(r.statut, cas.statut);
    EXPECT_NE(r.erreur.find(cas.motif), std::string::npos) << r.erreur;
    EXPECT_EQ(contenuDonnee(d.travail), avant);
    EXPECT_EQ(controler(d.travail, "patron2026"), 0);
}

// GoogleTest requires unique names within a suite, and "tresLong" exists for both formats: the
// prefix gives cesar_tresLong and empreinte_tresLong. Any other argument string is grouped under
// "options", where the names of the cases must differ from one another.
std::string nomRefus(const ::testing::TestParamInfo<Refus>& info) {
    std::string arguments = std::get<0>(info.param);
    std::string format = arguments.empty()        ? "empreinte"
                         : arguments == "--cesar" ? "cesar"
                                                  : "options";
    return format + "_" + std::get<1>(info.param).nom;
}

// Refusées dans les deux formats.
const CasRefuse SAISIES_REFUSEES[] = {
    {"espace", "mon mot\nmon mot\n3\n", "blanc"},
    {"tabulation", "mon\tmot\nmon\tmot\n3\n", "blanc"},
    {"blancEnTete", " secret\n secret\n3\n", "blanc"},
    {"tabulationVerticale", "a\vb\na\vb\n3\n", "blanc"},
    {"retourChariot", "secret\r\nsecret\r\n3\n", "blanc"},
    {"vide", "\nsecret\nsecret\n3\n", "vide"},
    {"caractereNul", std::string("ab\0cd\nab\0cd\n3\n", 15), "nul"},
    {"saisiesDifferentes", "secret\nsecreT\n3\n", "diffèrent"},
    {"confirmationPlusLongue", "secret\nsecrets\n3\n", "diffèrent"},
    {"finAvantConfirmation", "secret\n", "Fin de l'entrée"},
    {"entreeVide", "", "Fin de l'entrée"},
};

// Crosses 2 formats with 11 inputs, which makes 22 tests. The shift that ends most of these inputs
// is simply never read, since the refusal comes before that question.
INSTANTIATE_TEST_SUITE_P(Saisies, Refuse,
                         ::testing::Combine(::testing::Values("", "--cesar"),
                                            ::testing::ValuesIn(SAISIES_REFUSEES)),
                         nomRefus);

// Builds the entry and its confirmation from one line, or a long word from one letter: 65 times
// "é" makes 130 bytes.
std::string repeter(const std::string& motif, int fois) {
    std::string r;
    for (int i = 0; i < fois; ++i) {
        r += motif;
    }
    return r;
}

// 300 bytes go beyond both limits, 19 and 128, and beyond the line buffer of the tool, which must
// still refuse on the real length. It must stay defined above the suite that uses it, because the
// objects of one file are initialised in order.
const std::string TRES_LONG(300, 'm');

// Ce qui ne vaut que pour un format, et la ligne de commande.
INSTANTIATE_TEST_SUITE_P(
    Particuliers, Refuse,
    ::testing::Values(
        Refus{"--cesar",
              {"vingtOctets", "abcdefghijklmnopqrst\nabcdefghijklmnopqrst\n3\n", "19 octets"}},
        // Dix lettres, mais vingt octets.
        Refus{"--cesar", {"accentsVingtOctets", "éééééééééé\néééééééééé\n3\n", "19 octets"}},
        Refus{"--cesar", {"tresLong", repeter(TRES_LONG + "\n", 2) + "3\n", "19 octets"}},
        Refus{"--cesar", {"finAvantDecalage", "secret\nsecret\n", "Fin de l'entrée"}},
        Refus{"--cesar", {"finAuDecalageInvalide", "secret\nsecret\nabc\n", "Fin de l'entrée"}},
        Refus{"", {"cent29Octets", repeter(std::string(129, 'a') + "\n", 2), "128 octets"}},
        // 65 lettres, mais 130 octets.
        Refus{"", {"accentsCent30Octets", repeter("é", 65) + "\n", "128 octets"}},
        Refus{"", {"tresLong", repeter(TRES_LONG + "\n", 2), "128 octets"}},
        Refus{"secret", {"argument", "secret\nsecret\n3\n", "aucun argument", 2}},
        Refus{"--sha512", {"optionInconnue", "secret\nsecret\n", "aucun argument", 2}},
        Refus{"--cesar --cesar", {"deuxOptions", "secret\nsecret\n3\n", "aucun argument", 2}},
        Refus{"--help x", {"optionEtArgument", "", "aucun argument", 2}},
        // Le nom exact seulement, sans valeur ; après « -- », plus d'option.
        Refus{"--ces", {"abreviation", "secret\nsecret\n3\n", "aucun argument", 2}},
        Refus{"--cesar=oui", {"optionAvecValeur", "secret\nsecret\n3\n", "aucun argument", 2}},
        Refus{"-- --cesar", {"optionApresDoubleTiret", "secret\nsecret\n3\n", "aucun argument", 2}},
        Refus{"-c", {"optionCourte", "secret\nsecret\n3\n", "aucun argument", 2}}),
    nomRefus);

// The directory is checked before the first prompt, so standard output stays empty and the
// password is never asked for nothing. The tool must not create donnee/ itself.
TEST(Refus, SansDossierDonneeRienNestCree) {
    Dossier d;
    Resultat r = lancer(d, "secret\nsecret\n3\n");
    EXPECT_EQ(r.statut, 1);
    EXPECT_NE(r.erreur.find("donnee/"), std::string::npos) << r.erreur;
    EXPECT_EQ(r.sortie, "") << "rien ne doit être demandé";
    EXPECT_TRUE(fs::is_empty(d.travail));
}

TEST(Refus, UnRemplacementImpossibleNeLaissePasDeTemporaire) {
    Dossier d;
    // Un dossier à la place du fichier : il n'est pas remplacé, et aucun
    // temporaire n'est laissé.
    fs::create_directories(d.travail / "donnee/mdp.txt");
    // Makes the directory non-empty. contenuDonnee shows mdp.txt only as "<dossier>", so this file
    // is read again separately at the end.
    ecrire(d.travail / "donnee/mdp.txt/garde", "x");
    auto avant = contenuDonnee(d.travail);
    Resultat r = lancer(d, "secret\nsecret\n3\n");
    EXPECT_EQ(r.statut, 1);
    // An exact comparison: the extra warning about an old file that could not be put back must not
    // appear either.
    EXPECT_EQ(r.erreur,
              "Écriture de donnee/mdp.txt impossible (Is a directory). Rien n'a été changé.\n");
    EXPECT_EQ(contenuDonnee(d.travail), avant);
    EXPECT_EQ(lire(d.travail / "donnee/mdp.txt/garde"), "x");
}

// Dans un donnee/ en lecture seule, mdp.txt est réécrit sur place : il reçoit
// son 0600 comme par un remplacement, ou rien n'est écrit et le message dit
// pourquoi. En root, l'outil est lancé sous nobody (root passe outre les droits).
TEST(LectureSeule, ZeroSixCentOuEchecClair) {
    // Two situations with the same read-only directory: the file belongs to the account that runs
    // the tool, or to another one. Only an owner or root may change permissions, so the first must
    // reach 0600 and the second must fail without touching anything.
    struct Cas {
        const char* nom;
        uid_t proprietaire; // du fichier ; -1 : celui qui lance l'outil
        int statut;
        std::string erreur;
    };
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    const Cas cas[] = {
        {"aLui", static_cast<uid_t>(-1), 0, ""},
        {"aUnAutre", 0, 1,
         "Écriture de donnee/mdp.txt impossible (Operation not permitted). Rien n'a été "
         "changé.\n"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // Giving a file to another account takes root, so this case is announced as skipped and
        // the loop goes on.
        if (c.proprietaire != static_cast<uid_t>(-1) && !root) {
            std::printf("IGNORÉ : %s demande root (un fichier à un autre compte)\n", c.nom);
            continue;
        }
        Dossier d;
        const std::string ancien = "sdwurq2026 3\n";
        fs::create_directory(d.travail / "donnee");
        ecrire(d.travail / "donnee/mdp.txt", ancien);
        // The file of the other account is set to 0666 so that the tool can open it for writing;
        // the refusal then comes from the change of permissions, not from the opening.
        fs::path mdp = d.travail / "donnee/mdp.txt";
        ::chmod(mdp.c_str(), c.proprietaire == static_cast<uid_t>(-1) ? 0644 : 0666);
        std::string prefixe;
        if (root) {
            // The iterator visits what is below the root of the test but not the root itself,
            // which is why a separate chown follows.
            for (const auto& e : fs::recursive_directory_iterator(d.racine.chemin)) {
                ASSERT_EQ(::lchown(e.path().c_str(), nobody, nobody), 0);
            }
            ASSERT_EQ(::chown(d.racine.chemin.c_str(), nobody, nobody), 0);
            // Must come after the loop above, which has just given every file to nobody.
            if (c.proprietaire != static_cast<uid_t>(-1)) {
                ASSERT_EQ(::chown(mdp.c_str(), c.proprietaire, c.proprietaire), 0);
            }
            // The numbers must match « nobody ». The extra groups are dropped too, so that no
            // right of root's groups remains.
            prefixe = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        }
        ::chmod((d.travail / "donnee").c_str(), 0555);
        // Runs while donnee/ is 0555, so no temporary file can be created in it and the tool has
        // to write in place. The directory gets its write permission back straight afterwards,
        // before any check can leave the test.
        Resultat r = lancer(d, "Zorglub7\nZorglub7\n", "", prefixe);
        ::chmod((d.travail / "donnee").c_str(), 0755);
        EXPECT_EQ(r.statut, c.statut) << r.erreur;
        EXPECT_EQ(r.erreur, c.erreur);
        struct stat etat;
        ASSERT_EQ(::stat(mdp.c_str(), &etat), 0);
        if (c.statut == 0) {
            // The 07777 mask also covers the setuid, setgid and sticky bits, which must all be
            // off.
            EXPECT_EQ(etat.st_mode & 07777, 0600u);
            EXPECT_NE(r.sortie.find("(permissions 0600)"), std::string::npos) << r.sortie;
            EXPECT_EQ(controler(d.travail, "Zorglub7"), 0);
        } else {
            // On failure both the permissions and the content must be those from before the run.
            EXPECT_EQ(etat.st_mode & 07777, 0666u);
            EXPECT_EQ(lire(mdp), ancien);
        }
        EXPECT_EQ(contenuDonnee(d.travail).size(), 1u);
    }
}

} // namespace
