// Cible de fuzzing des deux chargeurs. Les octets du fuzzer deviennent
// donnee/articles.txt puis donnee/client.txt, dans un dossier de travail
// temporaire. Chaque chargement est comparé à un modèle (enregistrements lus
// avec les mêmes analyses, sur tout le texte), avec ses avertissements ; puis
// ce qui est chargé est sauvé, la copie .bak vérifiée, et le fichier sauvé se
// relit et se sauve à l'identique.
#include "modele_chargeurs.h"
#include "shell/texte/deux_decimales.h"
#include "store/fichiers/fichiers.h"
#include "store/sauvegarde.h"
#include "store/tables/tables.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Aborting turns a mismatch into a crash, which is how libFuzzer notices a failing input and keeps
// it. The message goes to stderr, so the callers here first end any capture with finirCapture.
[[noreturn]] void echec(const char* fichier, const char* quoi) {
    std::fprintf(stderr, "ÉCHEC %s : %s\n", fichier, quoi);
    std::abort();
}

// A file that cannot be opened gives an empty string, just as an empty file does; only existe
// tells the two apart.
std::string lireTout(const char* chemin, bool& existe) {
    std::string s;
    int fd = ::open(chemin, O_RDONLY);
    existe = fd >= 0;
    if (fd < 0) {
        return s;
    }
    char tampon[65536];
    ssize_t n;
    while ((n = ::read(fd, tampon, sizeof tampon)) > 0) {
        s.append(tampon, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return s;
}

void ecrireTout(const char* chemin, const std::string& s) {
    int fd = ::open(chemin, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // One write must take the whole string. A short write aborts, because the tables would
    // otherwise be judged against bytes that are not the input.
    if (fd < 0 || ::write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size())) {
        std::perror(chemin);
        std::abort();
    }
    ::close(fd);
}

// Names come back as a set, so the order in which readdir lists them plays no part when eprouver
// compares them with the expected ones.
std::set<std::string> contenuDossier() {
    std::set<std::string> noms;
    DIR* d = ::opendir("donnee");
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            noms.insert(e->d_name);
        }
    }
    ::closedir(d);
    return noms;
}

void viderDossier() {
    // The listing is complete and the directory closed before the first unlink, so deleting
    // entries cannot disturb the walk.
    for (const std::string& nom : contenuDossier()) {
        ::unlink(("donnee/" + nom).c_str());
    }
}

// Ce que l'appel écrit sur l'erreur standard, capturé dans un fichier en mémoire.
struct Capture {
    int sauve;
    int memoire;
};

Capture commencerCapture() {
    // Text still buffered belongs to the real stderr and must leave before descriptor 2 is
    // redirected. Each capture needs its finirCapture, which restores that descriptor and closes
    // both saved ones.
    std::fflush(stderr);
    Capture c{::dup(2), static_cast<int>(::memfd_create("erreur", 0))};
    ::dup2(c.memoire, 2);
    return c;
}

std::string finirCapture(Capture c) {
    // Flushed while descriptor 2 still points to the memory file; after the dup2 this text would
    // go to the real stderr and be missing from the result.
    std::fflush(stderr);
    ::dup2(c.sauve, 2);
    ::close(c.sauve);
    // Descriptor 2 and c.memoire shared one file offset, left after the last byte written, so the
    // file is rewound before it is read.
    std::string s;
    ::lseek(c.memoire, 0, SEEK_SET);
    char tampon[4096];
    ssize_t n;
    while ((n = ::read(c.memoire, tampon, sizeof tampon)) > 0) {
        s.append(tampon, static_cast<std::size_t>(n));
    }
    ::close(c.memoire);
    return s;
}

using modele::Champ;

// Ce que le chargeur doit donner, d'après le modèle des épreuves.
struct Attendu {
    // One inner vector per record, its fields in column order: for articles, e[0] is the integer
    // and e[1] to e[3] are the decimals.
    std::vector<std::vector<Champ>> lignes;
    std::string erreur;
    // Decides in eprouver whether a .bak copy and its warning are required or forbidden.
    bool suiteNonChargee;
};

Attendu charger(const std::string& t, const char* forme, const char* chemin) {
    modele::Charge c = modele::charger(t, forme);
    return {c.lignes, modele::avertissement(c, chemin), !c.complet};
}

bool memeChamp(const Champ& c, std::int32_t i, float f) {
    // Only the argument matching the field's kind counts; callers pass 0 for the other. Floats are
    // compared by their bits, so 0.0 and -0.0 differ, while a NaN equals an identical NaN.
    return c.entier ? c.i == i : std::memcmp(&c.f, &f, sizeof f) == 0;
}

// Ce que l'écrivain doit produire pour ces lignes.
std::string texteSauve(const std::vector<std::vector<Champ>>& lignes, bool articles) {
    std::string s;
    char l[512];
    for (const auto& e : lignes) {
        if (articles) {
            // Tabs and spaces matter here, since eprouver compares the saved file byte for byte
            // with this text.
            std::snprintf(l, sizeof l, "\t %d\t  %.2f\t %.2f\t %.2f\n", e[0].i,
                          deuxDecimales(e[1].f), deuxDecimales(e[2].f), deuxDecimales(e[3].f));
        } else {
            std::snprintf(l, sizeof l, "%d %.2f %d\n", e[0].i, deuxDecimales(e[1].f), e[2].i);
        }
        s += l;
    }
    return s;
}

// What differs between the two tables. nom must be the last part of chemin and copie must be
// chemin plus .bak, because the directory check works on bare names and builds the copy's name
// from nom.
struct Genre {
    const char* chemin;
    const char* copie;
    const char* nom;
    const char* forme;
    bool articles;
};

// Charge la table du genre, vérifie chaque ligne contre le modèle ; rend le nombre chargé.
std::int32_t chargerEtComparer(const Genre& g, const Attendu& a, TableArticles& articles,
                               TableClients& clients) {
    Capture c = commencerCapture();
    std::int32_t n = g.articles ? chargementArticles(articles, TAILLE_MAX)
                                : charger_clients(clients, TAILLE_MAX);
    std::string erreur = finirCapture(c);
    // Checked before the loop, which uses n to index a.lignes and would run past its end if the
    // loader returned more rows than the model.
    if (n != static_cast<std::int32_t>(a.lignes.size())) {
        echec(g.chemin, "nombre de lignes chargées");
    }
    if (erreur != a.erreur) {
        echec(g.chemin, "avertissement du chargement");
    }
    for (std::int32_t r = 0; r < n; ++r) {
        const auto& e = a.lignes[static_cast<std::size_t>(r)];
        bool ok = g.articles ? memeChamp(e[0], articles.ref[r], 0) &&
                                   memeChamp(e[1], 0, articles.poids[r]) &&
                                   memeChamp(e[2], 0, articles.volume[r]) &&
                                   memeChamp(e[3], 0, articles.prix[r])
                             : memeChamp(e[0], clients.numClient[r], 0) &&
                                   memeChamp(e[1], 0, clients.cagnotte[r]) &&
                                   memeChamp(e[2], clients.etat[r], 0);
        if (!ok) {
            echec(g.chemin, "valeurs d'une ligne chargée");
        }
    }
    return n;
}

std::string sauverEtLire(const Genre& g, TableArticles& articles, TableClients& clients,
                         std::int32_t n, std::string& erreur) {
    Capture c = commencerCapture();
    bool reussi = g.articles ? sauvegardArticles(articles, n) : sauvegarde_clients(clients, n);
    // Messages are handed back rather than judged here: the first save may have to warn about the
    // copy, while the second must stay silent.
    erreur = finirCapture(c);
    if (!reussi) {
        echec(g.chemin, "sauvegarde refusée");
    }
    bool existe = false;
    std::string s = lireTout(g.chemin, existe);
    if (!existe) {
        echec(g.chemin, "fichier absent après la sauvegarde");
    }
    return s;
}

void eprouver(const Genre& g, const std::string& octets) {
    // Starting from an empty directory means a copy left by the previous table or input cannot be
    // taken for one made by this save.
    viderDossier();
    ecrireTout(g.chemin, octets);
    Attendu a = charger(octets, g.forme, g.chemin);

    // Les tables sur le tas : une écriture hors des colonnes est vue par ASan.
    std::unique_ptr<TableArticles> articles(new TableArticles);
    std::unique_ptr<TableClients> clients(new TableClients);
    std::int32_t n = chargerEtComparer(g, a, *articles, *clients);

    std::string erreur;
    std::string sauve = sauverEtLire(g, *articles, *clients, n, erreur);
    if (sauve != texteSauve(a.lignes, g.articles)) {
        echec(g.chemin, "octets sauvés");
    }
    std::set<std::string> attendus = {g.nom};
    // An incomplete load means that saving the table drops the part that was not read, so the
    // original bytes must survive in the copy.
    if (a.suiteNonChargee) {
        char message[256];
        std::snprintf(message, sizeof message,
                      "Attention : l'ancien contenu de %s est conservé dans %s\n", g.chemin,
                      g.copie);
        if (erreur != message) {
            echec(g.chemin, "avertissement de la copie .bak");
        }
        bool existe = false;
        // lireTout runs before existe is tested, as || goes left to right. The test on existe
        // matters for empty input, where a missing copy would also compare equal.
        if (lireTout(g.copie, existe) != octets || !existe) {
            echec(g.copie, "la copie ne garde pas les octets d'origine");
        }
        attendus.insert(std::string(g.nom) + ".bak");
    } else if (!erreur.empty()) {
        echec(g.chemin, "message inattendu à la sauvegarde");
    }
    // Exact equality catches both a missing file and an extra one, including a .bak made when the
    // load was complete.
    if (contenuDossier() != attendus) {
        echec(g.chemin, "fichier en trop dans donnee/ (temporaire oublié ?)");
    }

    // Ce qui est sauvé se relit sans avertissement et se sauve à l'identique.
    Attendu relu = charger(sauve, g.forme, g.chemin);
    if (relu.suiteNonChargee || relu.lignes.size() != a.lignes.size()) {
        echec(g.chemin, "le fichier sauvé ne se relit pas en entier");
    }
    // The same tables are loaded again over their earlier content; only the first n2 rows are
    // compared and saved.
    std::int32_t n2 = chargerEtComparer(g, relu, *articles, *clients);
    std::string sauve2 = sauverEtLire(g, *articles, *clients, n2, erreur);
    // erreur now holds the messages of the second save alone, since sauverEtLire replaces it on
    // each call.
    if (!erreur.empty() || sauve2 != sauve) {
        echec(g.chemin, "le fichier sauvé puis relu ne se sauve pas à l'identique");
    }
}

// Le dossier de travail, supprimé à la sortie normale du fuzzer.
std::string& dossierDeTravail() {
    // LLVMFuzzerInitialize calls this before atexit, so the string is built before the handler is
    // registered and destroyed only after it has run.
    static std::string dossier;
    return dossier;
}

void supprimerDossierDeTravail() {
    // rmdir removes only empty directories, hence the order: files, donnee, then its parent. The
    // parent is named by its absolute path.
    viderDossier();
    ::rmdir("donnee");
    ::rmdir(dossierDeTravail().c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Un dossier à soi, en mémoire si possible (les fsync y sont gratuits).
    const char* racine = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string modele = std::string(racine) + "/magasin-fuzz-XXXXXX";
    // mkdtemp writes the chosen name over the XXXXXX, so it needs a writable buffer ending in a
    // null byte.
    std::vector<char> gabarit(modele.begin(), modele.end());
    gabarit.push_back('\0');
    // The order counts: mkdir takes a relative path and must follow chdir, as must every later use
    // of donnee/.
    if (::mkdtemp(gabarit.data()) == nullptr || ::chdir(gabarit.data()) != 0 ||
        ::mkdir("donnee", 0755) != 0) {
        std::perror("dossier de travail");
        std::abort();
    }
    dossierDeTravail() = gabarit.data();
    std::atexit(supprimerDossierDeTravail);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    std::string octets(reinterpret_cast<const char*>(donnees), taille);
    eprouver({"donnee/articles.txt", "donnee/articles.txt.bak", "articles.txt", "eddd", true},
             octets);
    eprouver({"donnee/client.txt", "donnee/client.txt.bak", "client.txt", "ede", false}, octets);
    return 0;
}
