// La sortie standard perdue (disque plein, descripteur fermé) : le module de
// sortie retient la première erreur et la dit une seule fois en terminant ;
// les trois programmes finissent alors avec le code 4, sauf quand un autre
// code (1, 2, 3) dit déjà ce qui a manqué.
#include "lanceur.h"
#include "shell/dialogue/motdepasse.h"
#include "shell/texte/sortie.h"
#include "tests/outils/dossier_de_test.h"
#include "tests/outils/nom_de_cas.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using essai::lire;

// Runs code in forked children whose standard output is full, closed or a pipe without a reader,
// then checks the exit code, the signal and the text left on standard error. One half calls the
// output module directly from a copy of the test process, the other starts the real programs with
// execl. Both halves meet in a temporary directory: the child writes its files there, and the
// parent reads them only once waitpid has returned. The cases are tables, and the last tests check
// that data files stay exact when the output is lost.
std::string annonce(const char* programme, const char* texteSysteme) {
    return std::string(programme) +
           ": écriture impossible sur la sortie standard : " + texteSysteme + "\n";
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t occurrences(const std::string& texte, const std::string& motif) {
    std::size_t n = 0;
    for (std::size_t i = texte.find(motif); i != std::string::npos; i = texte.find(motif, i + 1)) {
        ++n;
    }
    return n;
}

// Root of one case: "entree", "sortie" and "erreur" sit directly under d.chemin, and the programs
// run in its "travail" subdirectory.
struct Dossier : essai::DossierNeuf {
    Dossier() : essai::DossierNeuf("magasin-sortie") {}
};

// Où va un descripteur standard de l'enfant.
enum class Vers {
    Fichier, // un fichier du dossier de travail
    Pleine,  // /dev/full : chaque écriture échoue (ENOSPC)
    Fermee,  // descripteur fermé (EBADF)
    Tube,    // un tube dont le lecteur est déjà parti (EPIPE, ou SIGPIPE)
};

// Called in the child only, since it replaces the descriptor for the whole process. The path is
// used for Vers::Fichier alone.
void diriger(int fd, Vers vers, const fs::path& fichier) {
    // Nothing takes the number's place here: the next open in this process could receive it, so
    // callers must mind what they open afterwards.
    if (vers == Vers::Fermee) {
        ::close(fd);
        return;
    }
    // The pipe is created after the fork, so the parent holds no copy of the reading end. Once
    // tube[0] is closed no reader exists, and the first write already raises SIGPIPE, or fails
    // with EPIPE if the signal is ignored.
    if (vers == Vers::Tube) {
        int tube[2];
        if (::pipe(tube) == 0) {
            ::close(tube[0]);
            ::dup2(tube[1], fd);
            ::close(tube[1]);
        }
        return;
    }
    // Two values are left at this point, and everything other than Pleine is treated as a file. A
    // new value of Vers needs its own branch above, or it would land here.
    int cible = vers == Vers::Pleine ? ::open("/dev/full", O_WRONLY)
                                     : ::open(fichier.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(cible, fd);
    ::close(cible);
}

// The two numbers exclude each other: an exit with code 4 gives statut 4 and signal 0, a death by
// SIGPIPE gives statut -1 and signal SIGPIPE.
struct Fin {
    int statut = -1; // code de sortie, -1 si l'enfant ne s'est pas terminé seul
    int signal = 0;  // le signal qui l'a terminé, sinon 0
    std::string sortie;
    std::string erreur;
};

// Waits before reading, so both files hold everything the child wrote.
Fin attendre(pid_t pid, const fs::path& dossier) {
    int etat = 0;
    ::waitpid(pid, &etat, 0);
    Fin f;
    f.statut = WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
    f.signal = WIFSIGNALED(etat) ? WTERMSIG(etat) : 0;
    // Programs started by lancer with a lost output never create this file; the tests on them look
    // at "erreur" instead.
    f.sortie = lire(dossier / "sortie");
    f.erreur = lire(dossier / "erreur");
    return f;
}

// ---------------------------------------------------------------- le module

// Ce que l'enfant fait de sa sortie standard avant (nommerProgramme("essai"), terminerSortie()) ;
// « fichier » est un descripteur ouvert sur le fichier « sortie ».
using Corps = void (*)(int fichier);

// Rend 0 si terminerSortie a rendu vrai, 1 sinon.
Fin dansUnEnfant(Corps corps, const Dossier& d) {
    // fork copies stdio text not yet written. Without these two flushes, the child could write the
    // parent's pending text into its own files and upset the comparisons.
    std::fflush(stdout);
    std::fflush(stderr);
    // The body redirects descriptor 1 and makes the module remember an error; in a child, both
    // disappear with the process and the next case starts from a clean state.
    pid_t pid = ::fork();
    if (pid == 0) {
        diriger(STDERR_FILENO, Vers::Fichier, d.chemin / "erreur");
        // Opened before the body runs, even when the case begins on /dev/full, so that the body
        // can bring standard output back to this file with a dup2.
        int fichier =
            ::open((d.chemin / "sortie").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        // In the exit expression that follows, the comma operator names the program before
        // terminerSortie speaks, so the announcement begins with "essai". _exit then leaves
        // without running the exit handlers inherited from the test process.
        corps(fichier);
        ::_exit((nommerProgramme("essai"), terminerSortie()) ? 0 : 1);
    }
    return attendre(pid, d.chemin);
}

// Opening /dev/full succeeds; only a write that really reaches it fails. Text kept in the buffer
// therefore causes no error until it is flushed.
void versPleine(int) {
    int plein = ::open("/dev/full", O_WRONLY);
    ::dup2(plein, STDOUT_FILENO);
    ::close(plein);
}

// Descriptor 1 stays occupied. If it were really closed, the open in a later versPleine could
// receive number 1, and its final close would then close standard output again, giving EBADF where
// ENOSPC is wanted.
void versFermee(int) {
    // Lecture seule : y écrire échoue comme sur un descripteur fermé.
    int nul = ::open("/dev/null", O_RDONLY);
    ::dup2(nul, STDOUT_FILENO);
    ::close(nul);
}

// One scenario for the module: what the child does, then what terminerSortie must return and leave
// behind. statut is 0 or 1 here, not a code of the real programs.
struct CasModule {
    const char* nom;
    Corps corps;
    int statut;
    std::string erreur;
    std::string finDeSortie; // ce par quoi le fichier « sortie » se termine
};

// googletest finds this function by argument lookup and shows the case's name in its messages
// instead of the raw bytes of the structure.
void PrintTo(const CasModule& cas, std::ostream* os) {
    *os << cas.nom;
}

class ModuleSortie : public ::testing::TestWithParam<CasModule> {};

TEST_P(ModuleSortie, PremiereErreurDiteUneFoisEnTerminant) {
    const CasModule& cas = GetParam();
    Dossier d;
    Fin f = dansUnEnfant(cas.corps, d);
    EXPECT_EQ(f.statut, cas.statut);
    // Compares the whole text, so a second announcement or any stray message fails the case as
    // surely as a missing one.
    EXPECT_EQ(f.erreur, cas.erreur);
    // Only the end is compared, because lines still buffered when the output comes back may
    // precede it. The size is tested first, as the unsigned subtraction would wrap on a shorter
    // text. An empty finDeSortie accepts anything.
    EXPECT_TRUE(f.sortie.size() >= cas.finDeSortie.size() &&
                f.sortie.compare(f.sortie.size() - cas.finDeSortie.size(), cas.finDeSortie.size(),
                                 cas.finDeSortie) == 0)
        << f.sortie;
}

INSTANTIATE_TEST_SUITE_P(
    Cas, ModuleSortie,
    ::testing::Values(CasModule{"sansEchecRienNestDit",
                                [](int fichier) {
                                    ::dup2(fichier, STDOUT_FILENO);
                                    ecrire("abc\n");
                                    ecriref("%d\n", 42);
                                },
                                0, "", "abc\n42\n"},
                      // Perdue avant une saisie, la sortie compte même si la fin s'écrit bien.
                      CasModule{"echecAvantUneSaisiePuisReussite",
                                [](int fichier) {
                                    versPleine(fichier);
                                    ecrire("perdu\n");
                                    // Forces the failure while descriptor 1 is still /dev/full.
                                    // Without it, the text would wait in the buffer, go to the
                                    // file after the dup2, and no error would occur.
                                    viderSortie();
                                    ::dup2(fichier, STDOUT_FILENO);
                                    // This write succeeds, yet the expected status stays 1: a
                                    // later success must not erase the noted error.
                                    ecrire("vu\n");
                                },
                                1, annonce("essai", "No space left on device"), "vu\n"},
                      // Le tampon plein se vide de lui-même, pendant ecrire.
                      CasModule{"echecPendantUneEcriture",
                                [](int fichier) {
                                    versPleine(fichier);
                                    // 2000 lines of 101 characters make 202,000 bytes, far beyond
                                    // a usual stdio buffer, so writes reach /dev/full without any
                                    // call to viderSortie.
                                    for (int i = 0; i < 2000; ++i) {
                                        ecriref("%0100d\n", i);
                                    }
                                    ::dup2(fichier, STDOUT_FILENO);
                                    ecrire("vu\n");
                                },
                                1, annonce("essai", "No space left on device"), "vu\n"},
                      CasModule{"laPremiereDeDeuxErreursDifferentes",
                                [](int fichier) {
                                    versFermee(fichier);
                                    ecrire("perdu\n");
                                    // Flushing after each text makes two separate failures, EBADF
                                    // then ENOSPC. Only the first may appear in the expected
                                    // message.
                                    viderSortie();
                                    versPleine(fichier);
                                    ecrire("perdu aussi\n");
                                    viderSortie();
                                },
                                1, annonce("essai", "Bad file descriptor"), ""},
                      // avertir vide la sortie standard d'abord : l'échec y est noté.
                      CasModule{"avertirNoteLEchec",
                                [](int fichier) {
                                    versPleine(fichier);
                                    ecrire("perdu\n");
                                    // The warning itself must still arrive, and before the
                                    // announcement, which waits for terminerSortie.
                                    avertir("attention\n");
                                    ::dup2(fichier, STDOUT_FILENO);
                                },
                                1, "attention\n" + annonce("essai", "No space left on device"),
                                ""}),
    [](const ::testing::TestParamInfo<CasModule>& info) { return std::string(info.param.nom); });

// ---------------------------------------------------------------- les programmes

struct CasProgramme {
    const char* nom;
    const char* programme;
    const char* argument; // nullptr : aucun
    std::string entree;
    std::map<std::string, std::string> donnee; // "/" : un dossier
    Vers sortie;
    int statut;
    // System wording of the error as it appears in the "C" locale, which lancer sets before
    // starting the program.
    const char* texteSysteme;
};

void PrintTo(const CasProgramme& cas, std::ostream* os) {
    *os << cas.nom;
}

// Builds the data directory, writes the input, then runs the program with standard error kept in a
// file. It reads neither nom, statut nor texteSysteme: checking is left to the caller.
Fin lancer(const CasProgramme& cas, const Dossier& d) {
    fs::path travail = d.chemin / "travail";
    lanceur::remplirDonnee(travail.string(), {});
    for (const auto& [nom, contenu] : cas.donnee) {
        // A directory in place of a file makes the program's save to that name fail; the case
        // expecting code 3 relies on this.
        if (contenu == "/") {
            fs::create_directory(travail / "donnee" / nom);
        } else {
            essai::ecrire(travail / "donnee" / nom, contenu);
        }
    }
    essai::ecrire(d.chemin / "entree", cas.entree);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int entree = ::open((d.chemin / "entree").c_str(), O_RDONLY);
        ::dup2(entree, STDIN_FILENO);
        ::close(entree);
        diriger(STDERR_FILENO, Vers::Fichier, d.chemin / "erreur");
        // Standard output comes last: nothing is opened between here and execl, so with
        // Vers::Fermee number 1 is still free when the program starts.
        diriger(STDOUT_FILENO, cas.sortie, d.chemin / "sortie");
        ::signal(SIGPIPE, SIG_DFL); // ce que le programme en fait est à lui
        // The programs find donnee/ relative to their working directory. 126 and 127 lie outside
        // the codes expected by the tests, so a failed start is not mistaken for a result.
        if (::chdir(travail.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("LC_ALL", "C", 1);
        ::execl(cas.programme, cas.programme, cas.argument, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return attendre(pid, d.chemin);
}

class Programmes : public ::testing::TestWithParam<CasProgramme> {};

TEST_P(Programmes, SortiePerdueDiteUneFois) {
    const CasProgramme& cas = GetParam();
    Dossier d;
    Fin f = lancer(cas, d);
    EXPECT_EQ(f.statut, cas.statut) << f.erreur;
    // The announcement carries the last part of the program's path, not the full path.
    std::string attendu = annonce(fs::path(cas.programme).filename().c_str(), cas.texteSysteme);
    // Other messages may share standard error here, so the announcement is counted rather than
    // compared with the whole text; the next check requires it at the very end.
    EXPECT_EQ(occurrences(f.erreur, attendu), 1u) << f.erreur;
    EXPECT_TRUE(f.erreur.size() >= attendu.size() &&
                f.erreur.compare(f.erreur.size() - attendu.size(), attendu.size(), attendu) == 0)
        << "l'annonce doit venir en dernier :\n"
        << f.erreur;
}

// Shared starting data: one article, clients 1 and 3, the latter suspended, and a password stored
// with its letters moved by 3 (p becomes s) and its digits unchanged.
const std::map<std::string, std::string> MAGASIN = {
    {"articles.txt", "\t 12\t  1.50\t 2.00\t 4.25\n"},
    {"client.txt", "1 1.00 0\n3 4.20 1\n"},
    {"mdp.txt", "sdwurq2026 3\n"},
};

// Works on a copy, so the shared map is untouched. An existing name is replaced, as with
// "articles.txt", and a new one is added, as with "commandes.txt".
std::map<std::string, std::string> avec(std::map<std::string, std::string> fichiers,
                                        const std::string& nom, const std::string& contenu) {
    fichiers[nom] = contenu;
    return fichiers;
}

// Code 4 is expected where nothing else went wrong and also after a refused password, whereas a
// suspended client (1), an ended input (2) and a failed save (3) keep their own code. An empty map
// starts magasin-mdp without any data file.
INSTANTIATE_TEST_SUITE_P(
    Cas, Programmes,
    ::testing::Values(
        CasProgramme{"magasinPleine", MAGASIN_PROGRAMME, nullptr, "1\npatron2026\n11\n", MAGASIN,
                     Vers::Pleine, 4, "No space left on device"},
        CasProgramme{"magasinFermee", MAGASIN_PROGRAMME, nullptr, "1\npatron2026\n11\n", MAGASIN,
                     Vers::Fermee, 4, "Bad file descriptor"},
        // Le lecteur du tube parti, la session va jusqu'au bout sans être tuée.
        CasProgramme{"magasinTubeSansLecteur", MAGASIN_PROGRAMME, nullptr, "1\npatron2026\n11\n",
                     MAGASIN, Vers::Tube, 4, "Broken pipe"},
        CasProgramme{"magasinTubeSansLecteurEntreeTerminee", MAGASIN_PROGRAMME, nullptr,
                     "2\n1\n0\n50\n50\n", MAGASIN, Vers::Tube, 2, "Broken pipe"},
        CasProgramme{"magasinMotDePasseRefuse", MAGASIN_PROGRAMME, nullptr, "1\nfaux\n", MAGASIN,
                     Vers::Pleine, 4, "No space left on device"},
        CasProgramme{"magasinClientSuspenduGardeSonCode", MAGASIN_PROGRAMME, nullptr, "2\n3\n",
                     MAGASIN, Vers::Pleine, 1, "No space left on device"},
        CasProgramme{"magasinEntreeTermineeGardeSonCode", MAGASIN_PROGRAMME, nullptr,
                     "1\npatron2026\n", MAGASIN, Vers::Fermee, 2, "Bad file descriptor"},
        CasProgramme{"magasinSauvegardeEchoueeGardeSonCode", MAGASIN_PROGRAMME, nullptr,
                     "1\npatron2026\n11\n", avec(MAGASIN, "articles.txt", "/"), Vers::Pleine, 3,
                     "No space left on device"},
        CasProgramme{"mdpPleine",
                     MAGASIN_MDP,
                     nullptr,
                     "secret\nsecret\n",
                     {},
                     Vers::Pleine,
                     4,
                     "No space left on device"},
        CasProgramme{"mdpFermee",
                     MAGASIN_MDP,
                     "--cesar",
                     "secret\nsecret\n3\n",
                     {},
                     Vers::Fermee,
                     4,
                     "Bad file descriptor"},
        CasProgramme{"mdpRefusGardeSonCode",
                     MAGASIN_MDP,
                     nullptr,
                     "\n",
                     {},
                     Vers::Pleine,
                     1,
                     "No space left on device"},
        CasProgramme{"mdpVersion",
                     MAGASIN_MDP,
                     "--version",
                     "",
                     {},
                     Vers::Pleine,
                     4,
                     "No space left on device"},
        CasProgramme{
            "mdpAide", MAGASIN_MDP, "--help", "", {}, Vers::Fermee, 4, "Bad file descriptor"},
        CasProgramme{
            "commandesPleine", MAGASIN_COMMANDES, nullptr, "",
            avec(MAGASIN, "commandes.txt", "2026-12-24T09:15:02+0100\t1\t4.25\t0.00\t12:1\n"),
            Vers::Pleine, 4, "No space left on device"},
        CasProgramme{
            "commandesFermee", MAGASIN_COMMANDES, "--client=1", "",
            avec(MAGASIN, "commandes.txt", "2026-12-24T09:15:02+0100\t1\t4.25\t0.00\t12:1\n"),
            Vers::Fermee, 4, "Bad file descriptor"}),
    ParSonNom());

// Vers un tube sans lecteur, le responsable travaille jusqu'au bout : ce
// qu'il a fait est enregistré en quittant, et seule la fin dit la sortie perdue.
TEST(TubeSansLecteur, LeTravailDuResponsableEstEnregistre) {
    Dossier d;
    // Choice 5 takes reference 77, weight 2.5, volume 3 and price 9.99; choice 11 quits. The
    // second line expected in articles.txt comes from these answers.
    CasProgramme cas{
        "responsable", MAGASIN_PROGRAMME, nullptr, "1\npatron2026\n5\n77\n2.5\n3\n9.99\n1\n4\n11\n",
        MAGASIN,       Vers::Tube,        4,       "Broken pipe"};
    Fin f = lancer(cas, d);
    EXPECT_EQ(f.statut, 4) << f.erreur;
    EXPECT_EQ(f.erreur, annonce("magasin", "Broken pipe"));
    EXPECT_EQ(lire(d.chemin / "travail/donnee/articles.txt"),
              "\t 12\t  1.50\t 2.00\t 4.25\n\t 77\t  2.50\t 3.00\t 9.99\n");
}

// Même tube sans lecteur, et l'entrée finit avant le choix 11 : le travail est
// enregistré à la fin de l'entrée, le code 2 le dit (il l'emporte sur 4).
TEST(TubeSansLecteur, FinDeLEntreeLeTravailDuResponsableEstEnregistre) {
    Dossier d;
    CasProgramme cas{
        "responsable", MAGASIN_PROGRAMME, nullptr, "1\npatron2026\n5\n77\n2.5\n3\n9.99\n",
        MAGASIN,       Vers::Tube,        2,       "Broken pipe"};
    Fin f = lancer(cas, d);
    EXPECT_EQ(f.statut, 2) << f.erreur;
    // The order matters: the interruption message comes first, the lost output closes the text.
    EXPECT_EQ(f.erreur,
              "\nFin de l'entrée : session interrompue, les changements ont été enregistrés.\n" +
                  annonce("magasin", "Broken pipe"));
    EXPECT_EQ(lire(d.chemin / "travail/donnee/articles.txt"),
              "\t 12\t  1.50\t 2.00\t 4.25\n\t 77\t  2.50\t 3.00\t 9.99\n");
}

// Un filtre garde l'effet ordinaire de SIGPIPE : « magasin-commandes | head »
// s'arrête sans un mot quand head a fini.
TEST(TubeSansLecteur, MagasinCommandesSArreteSansUnMot) {
    Dossier d;
    CasProgramme cas{
        "commandes",
        MAGASIN_COMMANDES,
        nullptr,
        "",
        avec(MAGASIN, "commandes.txt", "2026-12-24T09:15:02+0100\t1\t4.25\t0.00\t12:1\n"),
        Vers::Tube,
        0,
        ""};
    Fin f = lancer(cas, d);
    // lancer restores the default action of SIGPIPE before execl, so the first write to the pipe
    // kills the program before it can announce anything.
    EXPECT_EQ(f.signal, SIGPIPE) << f.statut << "\n" << f.erreur;
    EXPECT_EQ(f.erreur, "");
}

// Sortie et erreur standard fermées : aucun fichier ouvert ensuite ne prend
// leur numéro, rien du dialogue ne s'écrit dans les fichiers de données.
TEST(DescripteursFermes, LesFichiersEcritsRestentExacts) {
    // Does not use lancer, which always sends standard error to a file, while both descriptors
    // must be closed here.
    Dossier d;
    fs::path travail = d.chemin / "travail";
    lanceur::remplirDonnee(
        travail.string(),
        {{"mdp.txt", "sdwurq2026 3\n"}, {"articles.txt", ""}, {"client.txt", ""}});
    // Choice 5 creates article 77 and choice 8 creates client 4, whose new line must read "4 0.00
    // 0".
    essai::ecrire(d.chemin / "entree", "1\npatron2026\n5\n77\n2.5\n3\n9.99\n8\n4\n11\n");
    essai::ecrire(d.chemin / "entree-mdp", "Zorglub7\nZorglub7\n");
    // The order counts, as both programs share one directory: magasin logs in with the password
    // already stored, then magasin-mdp replaces it.
    for (const char* programme : {MAGASIN_PROGRAMME, MAGASIN_MDP}) {
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t pid = ::fork();
        if (pid == 0) {
            // Compares the text, since two equal literals need not have the same address.
            bool mdp = std::string(programme) == MAGASIN_MDP;
            int entree = ::open((d.chemin / (mdp ? "entree-mdp" : "entree")).c_str(), O_RDONLY);
            ::dup2(entree, STDIN_FILENO);
            ::close(entree);
            ::close(STDOUT_FILENO);
            ::close(STDERR_FILENO);
            if (::chdir(travail.c_str()) != 0) {
                ::_exit(126);
            }
            ::execl(programme, programme, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int etat = 0;
        ::waitpid(pid, &etat, 0);
        // With both outputs closed there is no message to read, so the exit code is the only sign
        // of the loss.
        EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 4) << programme << " : " << etat;
    }
    EXPECT_EQ(lire(travail / "donnee/articles.txt"), "\t 77\t  2.50\t 3.00\t 9.99\n");
    EXPECT_EQ(lire(travail / "donnee/client.txt"), "4 0.00 0\n");
    std::string mdp = lire(travail / "donnee/mdp.txt");
    // The only line break must be the last character: dialogue text written into this file would
    // add others.
    EXPECT_EQ(mdp.find('\n'), mdp.size() - 1) << mdp;
    // decodageMDP receives no path, so the test process itself moves to the directory holding
    // donnee/. The working directory belongs to the whole process and is put back for the tests
    // that follow; EXPECT_EQ does not stop the function, so this happens even on failure.
    fs::path avant = fs::current_path();
    fs::current_path(travail);
    // 8 is the length of the typed word, and 0 means that it matches the stored password.
    EXPECT_EQ(decodageMDP("Zorglub7", 8), 0) << mdp;
    fs::current_path(avant);
}

} // namespace
