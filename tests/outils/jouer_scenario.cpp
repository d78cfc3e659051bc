// Joue un scénario de bout en bout : le vrai programme, lancé dans un dossier
// temporaire neuf avec les fichiers donnee/ du scénario et son entrée, puis
// la sortie, l'erreur, le code de retour et les fichiers comparés octet par
// octet avec ce que le scénario attend.
//
// Un scénario est un dossier :
//   arguments facultatif : les arguments du programme, un par ligne
//   entree    octets de l'entrée standard (absent : entrée vide)
//   donnee/   fichiers de départ (absent : pas de dossier donnee) ; un fichier
//             .garder n'est pas copié, il sert à garder un dossier vide
//   sortie    sortie standard attendue ; {{menu_client}}, {{menu_responsable}}
//             y tiennent lieu des menus (tests/fragments/)
//             ; dans la sortie et l'erreur attendues, <DOSSIER> tient lieu du
//             dossier de travail (chemin absolu, qui change à chaque fois)
//   erreur    erreur standard attendue (absent : vide)
//   erreur.base facultatif : celle du même scénario rejoué sur la base, quand
//             ses messages nomment la base (« <SERVEUR> » y tient lieu de
//             « hôte H, port P, base B »)
//   statut    code de retour attendu (absent : 0)
//   apres/    contenu attendu de donnee/ à la fin (absent : inchangé) ; dans un
//             fichier attendu, <DATE> tient lieu d'une date du programme
//             (2026-12-24T09:15:02+0100), comparée par sa forme
//   avant     facultatif : commande sh lancée dans le dossier avant la session
//             (droits d'un fichier, lien, tube…) ; si elle sort avec le code
//             77 (ce qu'elle demande n'est pas possible ici, root par exemple),
//             le scénario est sauté avec un message « IGNORÉ : »
//   utilisateur facultatif : le compte (nobody…) sous lequel jouer la session
//             quand les tests tournent en root, le dossier lui étant donné ;
//             un utilisateur ordinaire la joue sous son propre compte, que
//             les droits posés par « avant » limitent de la même façon.
//   etape     facultatif : 1re ligne, texte (\t \n \\ admis) par lequel la
//             sortie doit se terminer ; 2e ligne, commande sh lancée alors dans
//             le dossier (MAGASIN_PID = le programme), qui peut être vide ; puis
//             entree2 est envoyé.
//   capacite  facultatif : le nombre de lignes des tables pour lequel les
//             attendus sont écrits (un panier plein, un catalogue plein…) ;
//             avec une autre capacité construite, le scénario est sauté avec
//             un message « IGNORÉ : ».
//   cas/      facultatif : un groupe de cas sur les mêmes données ; chaque
//             cas/NOM est un scénario (test scenario.GROUPE.NOM) qui prend du
//             groupe ce qu'il n'a pas lui-même (donnee/, avant, etape…).
//   seconde/  facultatif, avec etape : une autre session sur le même donnee/,
//             jouée en entier au moment de l'étape (après sa commande) pendant
//             que la première attend ; ses entree, sortie, erreur et statut
//             ont le même sens que ceux du scénario.
//
// Avec --base MAGASIN_BASE (et le serveur PostgreSQL de test dans
// l'environnement, PGHOST, PGPORT…), le même scénario est rejoué sur une base
// neuve : donnee/ y est importé par magasin-base, la session jouée avec
// donnee/base.conf, puis la base exportée dans donnee/ et comparée aux mêmes
// attendus (sortie, erreur et code identiques ; sans donnee/commandes.txt au
// départ, la ligne qui confirme une commande, que seule la base enregistre,
// est ôtée de la sortie). Un scénario qui dépend de
// fichiers particuliers (commande avant, compte, étape sur les fichiers,
// fichier absent, illisible ou trop long) est sauté avec sa raison. Les deux
// lignes de magasin-commandes qui nomment où sont les données (« Commandes
// enregistrées dans la base (…) », « catalogue d'aujourd'hui (base B). »)
// sont comparées à celles des fichiers.
//
// MAGASIN_REECRIRE=1 réécrit les attendus d'après ce que le programme a fait,
// pour relecture dans git diff.
#include "lanceur.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <iterator>
#include <map>
#include <pwd.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Le code par lequel la commande « avant » dit que le cas ne se prépare pas ici.
constexpr int CODE_IGNORE = 77;

std::string lireOuVide(const fs::path& chemin) {
    std::string s;
    lanceur::lireFichier(chemin.string(), s);
    return s;
}

void ecrireFichier(const fs::path& chemin, const std::string& contenu) {
    lanceur::ecrireFichier(chemin.string(), contenu);
}

std::string deseschapper(const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            r += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            r += s[i];
        }
    }
    return r;
}

// Une ligne rendue lisible : tabulations, retours chariot et fin de ligne visibles.
std::string visible(const std::string& ligne, bool finDeLigne) {
    std::string r;
    for (unsigned char c : ligne) {
        if (c == '\t') {
            r += "\\t";
        } else if (c == '\r') {
            r += "\\r";
        } else if (c < 32 || c == 127) {
            char tmp[8];
            std::snprintf(tmp, sizeof tmp, "\\x%02x", c);
            r += tmp;
        } else {
            r += static_cast<char>(c);
        }
    }
    r += finDeLigne ? "$" : "  (pas de saut de ligne final)";
    return r;
}

std::vector<std::string> lignes(const std::string& s) {
    std::vector<std::string> v;
    std::size_t debut = 0;
    while (debut < s.size()) {
        std::size_t fin = s.find('\n', debut);
        if (fin == std::string::npos) {
            v.push_back(s.substr(debut));
            break;
        }
        v.push_back(s.substr(debut, fin + 1 - debut));
        debut = fin + 1;
    }
    return v;
}

std::string rendre(const std::string& l) {
    bool fdl = !l.empty() && l.back() == '\n';
    return visible(fdl ? l.substr(0, l.size() - 1) : l, fdl);
}

// Différence ligne à ligne (plus longue sous-suite commune), avec contexte.
void afficherDifference(const std::string& quoi, const std::string& attendu,
                        const std::string& obtenu) {
    std::vector<std::string> a = lignes(attendu), b = lignes(obtenu);
    std::size_t octet = 0, ligne = 1, colonne = 1;
    while (octet < attendu.size() && octet < obtenu.size() && attendu[octet] == obtenu[octet]) {
        colonne = attendu[octet] == '\n' ? 1 : colonne + 1;
        ligne += attendu[octet] == '\n';
        ++octet;
    }
    std::fprintf(stderr, "--- %s attendu\n+++ %s obtenu\n", quoi.c_str(), quoi.c_str());
    std::fprintf(stderr, "premier octet différent : %zu (ligne %zu, colonne %zu)\n", octet, ligne,
                 colonne);
    std::size_t n = a.size(), m = b.size();
    if (n * m > 4000000) {
        std::size_t i = 0;
        while (i < n && i < m && a[i] == b[i]) {
            ++i;
        }
        std::fprintf(stderr, "première différence à la ligne %zu\n", i + 1);
        if (i < n) {
            std::fprintf(stderr, "-%s\n", rendre(a[i]).c_str());
        }
        if (i < m) {
            std::fprintf(stderr, "+%s\n", rendre(b[i]).c_str());
        }
        return;
    }
    std::vector<std::vector<int>> t(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
        }
    }
    struct Ligne {
        char signe;
        std::string texte;
    };
    std::vector<Ligne> d;
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            d.push_back({' ', a[i]});
            ++i;
            ++j;
        } else if (i < n && (j == m || t[i + 1][j] >= t[i][j + 1])) {
            d.push_back({'-', a[i++]});
        } else {
            d.push_back({'+', b[j++]});
        }
    }
    const std::size_t contexte = 3;
    for (std::size_t k = 0; k < d.size(); ++k) {
        bool proche = false;
        for (std::size_t x = (k > contexte ? k - contexte : 0);
             x < std::min(d.size(), k + contexte + 1); ++x) {
            proche = proche || d[x].signe != ' ';
        }
        if (proche) {
            std::fprintf(stderr, "%4zu %c%s\n", k + 1, d[k].signe, rendre(d[k].texte).c_str());
        }
    }
}

const char* const FORME_DATE = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4}";

// Un texte littéral dans une expression régulière.
std::string echapper(const std::string& texte) {
    return std::regex_replace(texte, std::regex(R"([.^$|()\\[\]{}*+?])"), R"(\$&)");
}

// Le contenu obtenu répond-il à l'attendu, où <DATE> vaut toute date de cette forme ?
bool memeContenu(const std::string& attendu, const std::string& obtenu) {
    if (attendu.find("<DATE>") == std::string::npos) {
        return attendu == obtenu;
    }
    std::string motif;
    std::size_t debut = 0;
    for (std::size_t p; (p = attendu.find("<DATE>", debut)) != std::string::npos; debut = p + 6) {
        motif += echapper(attendu.substr(debut, p - debut)) + FORME_DATE;
    }
    return std::regex_match(obtenu, std::regex(motif + echapper(attendu.substr(debut))));
}

bool memesFichiers(const std::map<std::string, std::string>& attendus,
                   const std::map<std::string, std::string>& obtenus) {
    if (attendus.size() != obtenus.size()) {
        return false;
    }
    for (const auto& [chemin, contenu] : attendus) {
        auto it = obtenus.find(chemin);
        if (it == obtenus.end() || !memeContenu(contenu, it->second)) {
            return false;
        }
    }
    return true;
}

// Réécriture des attendus : les dates du programme deviennent <DATE>.
void noterDates(const fs::path& dossier) {
    for (const auto& e : fs::recursive_directory_iterator(dossier)) {
        if (e.is_regular_file() && !e.is_symlink()) {
            std::string contenu = lireOuVide(e.path());
            std::string note = std::regex_replace(contenu, std::regex(FORME_DATE), "<DATE>");
            if (note != contenu) {
                ecrireFichier(e.path(), note);
            }
        }
    }
}

// Contenu d'une arborescence : chemin relatif -> octets ("/" pour un dossier,
// "-> cible" pour un lien symbolique, jamais suivi, "<spécial>" pour un tube
// ou un périphérique).
std::map<std::string, std::string> arborescence(const fs::path& racine) {
    std::map<std::string, std::string> r;
    std::error_code ec;
    if (!fs::exists(racine, ec)) {
        return r;
    }
    r["."] = "/";
    for (auto it = fs::recursive_directory_iterator(racine, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.filename() == ".garder") {
            continue;
        }
        std::string rel = p.lexically_relative(racine).string();
        fs::file_status etat = it->symlink_status(ec);
        if (fs::is_symlink(etat)) {
            r[rel] = "-> " + fs::read_symlink(p, ec).string();
        } else if (fs::is_directory(etat)) {
            r[rel] = "/";
        } else if (fs::is_regular_file(etat)) {
            r[rel] = lireOuVide(p);
        } else {
            r[rel] = "<spécial>";
        }
    }
    return r;
}

void copierArborescence(const fs::path& de, const fs::path& vers) {
    fs::create_directories(vers);
    for (auto it = fs::recursive_directory_iterator(de); it != fs::recursive_directory_iterator();
         ++it) {
        fs::path cible = vers / it->path().lexically_relative(de);
        if (it->is_symlink()) {
            fs::copy_symlink(it->path(), cible);
        } else if (it->is_directory()) {
            fs::create_directories(cible);
        } else if (it->path().filename() != ".garder") {
            fs::copy_file(it->path(), cible);
        }
    }
}

std::string decrireArbre(const std::map<std::string, std::string>& arbre) {
    std::string s;
    for (const auto& [chemin, contenu] : arbre) {
        s += chemin + (contenu == "/" ? "/\n" : "\n");
    }
    return s;
}

// Dans l'enfant, juste avant exec : devenir le compte demandé (uid et gid
// rangés dans « parametre »).
void devenir(long parametre) {
    uid_t uid = static_cast<uid_t>(parametre & 0xffffffff);
    gid_t gid = static_cast<gid_t>(parametre >> 32);
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        ::_exit(125);
    }
}

// Le dossier du scénario confié au compte « nom » ; -1 si le compte est
// inconnu ou si un fichier n'a pas pu lui être donné (message écrit).
long confierA(const std::string& nom, const fs::path& dossier) {
    const passwd* compte = ::getpwnam(nom.c_str());
    if (compte == nullptr) {
        std::fprintf(stderr, "ÉCHEC : compte inconnu : %s\n", nom.c_str());
        return -1;
    }
    std::error_code ec;
    bool donne = ::chown(dossier.c_str(), compte->pw_uid, compte->pw_gid) == 0;
    for (auto it = fs::recursive_directory_iterator(dossier, ec);
         donne && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        donne = ::lchown(it->path().c_str(), compte->pw_uid, compte->pw_gid) == 0;
    }
    if (!donne) {
        std::fprintf(stderr, "ÉCHEC : le dossier n'a pas pu être donné à %s\n", nom.c_str());
        return -1;
    }
    return static_cast<long>(compte->pw_uid) | (static_cast<long>(compte->pw_gid) << 32);
}

// Les morceaux communs des sorties attendues (les menus des deux interfaces),
// pris dans le dossier fragments/ le plus proche au-dessus du scénario : dans
// une sortie attendue, {{NOM}} tient lieu des octets du fichier fragments/NOM.
using Fragments = std::map<std::string, std::string>;

Fragments chargerFragments(const fs::path& scenario) {
    Fragments f;
    fs::path p = fs::absolute(scenario);
    for (int n = 0; n < 5 && p.has_parent_path(); ++n, p = p.parent_path()) {
        if (fs::is_directory(p / "fragments")) {
            for (const auto& e : fs::directory_iterator(p / "fragments")) {
                f["{{" + e.path().filename().string() + "}}"] = lireOuVide(e.path());
            }
            break;
        }
    }
    return f;
}

std::string remplacer(std::string texte, const std::string& de, const std::string& par) {
    for (std::size_t p = 0; (p = texte.find(de, p)) != std::string::npos; p += par.size()) {
        texte.replace(p, de.size(), par);
    }
    return texte;
}

std::string developper(std::string texte, const Fragments& fragments) {
    for (const auto& [nom, octets] : fragments) {
        texte = remplacer(texte, nom, octets);
    }
    return texte;
}

// L'inverse, pour réécrire les attendus : chaque fragment redevient son nom.
std::string resumer(std::string texte, const Fragments& fragments) {
    for (const auto& [nom, octets] : fragments) {
        if (!octets.empty()) {
            texte = remplacer(texte, octets, nom);
        }
    }
    return texte;
}

// Dans un groupe (GROUPE/cas/NOM), ce que le cas n'a pas vient du groupe.
fs::path source(const fs::path& scenario, const char* nom) {
    fs::path p = scenario / nom;
    if (fs::exists(fs::symlink_status(p)) || scenario.parent_path().filename() != "cas") {
        return p;
    }
    return scenario.parent_path().parent_path() / nom;
}

// Ce qu'une session a produit, et le dossier du scénario où l'attendu se trouve.
struct Sortie {
    fs::path attendus;
    std::string sortie;
    std::string erreur;
    int statut;
    std::string qui; // préfixe des messages d'échec
    bool surBase;    // rejouée sur la base : erreur.base, s'il existe, est l'attendu
};

// L'erreur attendue : celle de la base quand elle la nomme (erreur.base).
fs::path fichierErreur(const Sortie& s) {
    fs::path base = s.attendus / "erreur.base";
    return s.surBase && fs::exists(base) ? base : s.attendus / "erreur";
}

void reecrireSortie(const Sortie& s, const Fragments& fragments) {
    ecrireFichier(s.attendus / "sortie", resumer(s.sortie, fragments));
    if (s.erreur.empty()) {
        fs::remove(s.attendus / "erreur");
    } else {
        ecrireFichier(s.attendus / "erreur", s.erreur);
    }
    if (s.statut == 0) {
        fs::remove(s.attendus / "statut");
    } else {
        ecrireFichier(s.attendus / "statut", std::to_string(s.statut) + "\n");
    }
}

bool sortieConforme(const Sortie& s, const Fragments& fragments) {
    bool conforme = true;
    std::string attenduSortie = developper(lireOuVide(s.attendus / "sortie"), fragments);
    if (s.sortie != attenduSortie) {
        std::fprintf(stderr, "ÉCHEC : %ssortie standard différente\n", s.qui.c_str());
        afficherDifference(s.qui + "sortie", attenduSortie, s.sortie);
        conforme = false;
    }
    std::string attenduErreur = lireOuVide(fichierErreur(s));
    if (s.erreur != attenduErreur) {
        std::fprintf(stderr, "ÉCHEC : %serreur standard différente\n", s.qui.c_str());
        afficherDifference(s.qui + "erreur", attenduErreur, s.erreur);
        conforme = false;
    }
    std::string texteStatut = lireOuVide(s.attendus / "statut");
    int attenduStatut = texteStatut.empty() ? 0 : std::atoi(texteStatut.c_str());
    if (s.statut != attenduStatut) {
        std::fprintf(stderr, "ÉCHEC : %scode de retour %d, attendu %d\n", s.qui.c_str(), s.statut,
                     attenduStatut);
        conforme = false;
    }
    return conforme;
}

// --- Le même scénario sur le serveur PostgreSQL de test ----------------------

const char* const FICHIERS_BASE[] = {"articles.txt", "client.txt", "commandes.txt",
                                     "etats_commandes.txt"};
constexpr int NB_FICHIERS_BASE = static_cast<int>(std::size(FICHIERS_BASE));

// Pourquoi le scénario ne se rejoue pas sur une base ("" s'il se rejoue).
std::string nonRejouable(const fs::path& scenario) {
    if (fs::exists(source(scenario, "avant"))) {
        return "prépare des fichiers particuliers (avant)";
    }
    if (fs::exists(source(scenario, "utilisateur"))) {
        return "joué sous un autre compte, pour des droits de fichiers";
    }
    if (!fs::is_directory(source(scenario, "donnee"))) {
        return "sans dossier donnee/, pas de donnee/base.conf";
    }
    std::string commandes = lireOuVide(source(scenario, "donnee") / "commandes.txt");
    if (!commandes.empty() && commandes.back() != '\n') {
        return "un fichier des commandes sans saut de ligne final (l'import le refuse)";
    }
    std::istringstream etape(lireOuVide(source(scenario, "etape")));
    std::string ligne, commande;
    std::getline(etape, ligne);
    std::getline(etape, commande);
    if (!commande.empty()) {
        return "change les fichiers pendant la session (" + commande + ")";
    }
    std::string erreurs =
        lireOuVide(scenario / "erreur") + lireOuVide(source(scenario, "seconde") / "erreur");
    const char* const marques[][2] = {
        {"fopen", "un fichier de données absent ou illisible"},
        {"Tableau plein", "un fichier trop long (la base le dit avec sa taille)"},
        {"enregistrement illisible", "un fichier illisible (l'import le refuse)"},
        {"conservé dans", "une copie d'un fichier illisible"},
        {"sans donnee/articles.txt", "un catalogue absent"},
        {"n'existe pas", "un fichier des commandes absent"},
        {"commande ignorée", "une ligne de commande illisible (l'import la refuse)"},
        {"ne se lit pas", "un fichier de données illisible"},
        {"changement ignoré", "une ligne d'état illisible ou coupée (l'import la refuse)"},
    };
    for (const auto& m : marques) {
        if (erreurs.find(m[0]) != std::string::npos) {
            return std::string("attend le message d'") + m[1];
        }
    }
    return "";
}

struct EnBase {
    std::string nom;
    bool present[NB_FICHIERS_BASE];
};

// Ce qu'une session sur la base dit autrement que sur les fichiers : la base
// nommée par ses messages devient <SERVEUR> (et dans les deux lignes de
// magasin-commandes qui la nomment, les fichiers) ; sans donnee/commandes.txt au
// départ, les fichiers n'enregistrent aucune commande, la base toujours : la
// ligne qui confirme une commande enregistrée n'a pas d'équivalent.
std::string commeSurLesFichiers(std::string texte, const EnBase& e) {
    const char* hote = std::getenv("PGHOST");
    const char* port = std::getenv("PGPORT");
    std::string serveur = std::string("hôte ") + (hote != nullptr ? hote : "?") + ", port " +
                          (port != nullptr ? port : "?") + ", base " + e.nom;
    // Les deux lignes de magasin-commandes qui disent où sont les données
    // redeviennent celles des fichiers : le reste doit être le même.
    texte = remplacer(texte, "Commandes enregistrées dans la base (" + serveur + ")",
                      "Commandes enregistrées dans donnee/commandes.txt");
    texte = remplacer(texte, "catalogue d'aujourd'hui (base " + e.nom + ").",
                      "catalogue d'aujourd'hui (donnee/articles.txt).");
    texte = remplacer(texte, serveur, "<SERVEUR>");
    if (!e.present[2]) {
        texte = std::regex_replace(
            texte,
            std::regex("Commande n° [0-9]+ enregistrée : -?[0-9]+\\.[0-9]{2} euros à payer "
                       "au retrait\\.\n"),
            "");
    }
    return texte;
}

bool lancerSh(const std::string& commande) {
    if (std::system(commande.c_str()) == 0) {
        return true;
    }
    std::fprintf(stderr, "ÉCHEC : %s\n", commande.c_str());
    return false;
}

// Les états des commandes et les lignes numérotées ne vivent dans la base
// qu'à partir de la version 2 du schéma : avant, un scénario qui les lit ou
// les change ne s'y rejoue pas.
std::string sansEtatsSurLaBase(const fs::path& scenario, const fs::path& dossier, const EnBase& e) {
    std::string arguments = lireOuVide(source(scenario, "arguments"));
    std::string premier = arguments.substr(0, arguments.find('\n'));
    std::string commandes = lireOuVide(source(scenario, "donnee") / "commandes.txt");
    bool etats = fs::exists(source(scenario, "donnee") / "etats_commandes.txt") ||
                 fs::exists(scenario / "apres" / "etats_commandes.txt") || premier == "prete" ||
                 premier == "retiree" || premier == "annuler" ||
                 std::regex_search(commandes, std::regex("(^|\n)[0-9]+\t"));
    if (!etats) {
        return "";
    }
    // À côté de donnee/, qui seul est comparé.
    fs::path version = dossier / ".version_schema";
    int sortie =
        std::system(("psql -q -X -tA -d " + e.nom + " -c 'SELECT version FROM magasin_schema' > '" +
                     version.string() + "' 2>/dev/null")
                        .c_str());
    int v = sortie == 0 ? std::atoi(lireOuVide(version).c_str()) : 0;
    fs::remove(version);
    return v >= 2 ? ""
                  : "les états des commandes, que le schéma " + std::to_string(v) +
                        " de la base ne tient pas";
}

// Une base neuve, le schéma, donnee/ importé, puis les trois fichiers
// retirés : la session ne peut lire que la base. « ecart » reçoit la raison
// de sauter le scénario quand un fichier attendu inchangé n'est pas écrit
// comme le programme l'écrit (une valeur tapée à la main) : la base le garde,
// comme une sauvegarde, dans le format du programme.
bool versLaBase(const std::string& base, const fs::path& scenario, const fs::path& dossier,
                const fs::path& apres, EnBase& e, std::string& ecart) {
    e.nom = "scenario_" + std::to_string(::getpid()) + "_" + std::to_string(std::rand());
    std::string cd = "cd '" + dossier.string() + "' && ";
    if (!lancerSh("psql -q -X -v ON_ERROR_STOP=1 -d postgres -c 'CREATE DATABASE " + e.nom +
                  "' >/dev/null")) {
        return false;
    }
    ecrireFichier(dossier / "donnee" / "base.conf",
                  "# base de ce scénario\ndbname=" + e.nom + "\n");
    if (!lancerSh(cd + "'" + base + "' creer >/dev/null")) {
        return false;
    }
    ecart = sansEtatsSurLaBase(scenario, dossier, e);
    if (!ecart.empty()) {
        std::fill(std::begin(e.present), std::end(e.present), false);
        return true;
    }
    if (!lancerSh(cd + "'" + base + "' importer >/dev/null")) {
        return false;
    }
    if (!lancerSh(cd + "'" + base + "' exporter .import >/dev/null")) {
        return false;
    }
    for (int i = 0; i < NB_FICHIERS_BASE; ++i) {
        fs::path f = dossier / "donnee" / FICHIERS_BASE[i];
        e.present[i] = fs::exists(f);
        std::string avant = lireOuVide(f);
        if (e.present[i] && avant == lireOuVide(apres / FICHIERS_BASE[i]) &&
            avant != lireOuVide(dossier / ".import" / FICHIERS_BASE[i])) {
            ecart = std::string("donnee/") + FICHIERS_BASE[i] +
                    " n'est pas écrit comme le programme l'écrit (valeur tapée à la main)";
        }
        fs::remove(f);
    }
    fs::remove_all(dossier / ".import");
    return true;
}

// La base exportée dans donnee/, comme les fichiers l'auraient gardée : sans
// donnee/commandes.txt au départ, les fichiers n'en ont pas (la base garde
// toujours les commandes).
bool depuisLaBase(const std::string& base, const fs::path& dossier, const EnBase& e) {
    std::string cd = "cd '" + dossier.string() + "' && ";
    bool exporte = lancerSh(cd + "'" + base + "' exporter donnee >/dev/null");
    if (exporte) {
        fs::remove(dossier / "donnee" / "base.conf");
        // donnee/etats_commandes.txt naît du premier changement d'état : exporté,
        // il reste, comme les fichiers l'auraient créé.
        for (int i = 0; i < NB_FICHIERS_BASE; ++i) {
            if (!e.present[i] && std::strcmp(FICHIERS_BASE[i], "etats_commandes.txt") != 0) {
                fs::remove(dossier / "donnee" / FICHIERS_BASE[i]);
            }
        }
    }
    return lancerSh("psql -q -X -d postgres -c 'DROP DATABASE " + e.nom + "' >/dev/null") &&
           exporte;
}

} // namespace

int main(int argc, char** argv) {
    std::string base;
    if (argc == 5 && std::string(argv[1]) == "--base") {
        base = fs::absolute(argv[2]).string();
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage : %s [--base MAGASIN_BASE] PROGRAMME DOSSIER_SCENARIO\n",
                     argv[0]);
        return 2;
    }
    std::string programme = fs::absolute(argv[1]).string();
    fs::path scenario = argv[2];
    if (!base.empty()) {
        std::string raison = nonRejouable(scenario);
        if (!raison.empty()) {
            std::printf("IGNORÉ : %s : %s\n", scenario.filename().c_str(), raison.c_str());
            return 0;
        }
    }
    // Les attendus ne se réécrivent que d'après les fichiers.
    bool reecrire = base.empty() && std::getenv("MAGASIN_REECRIRE") != nullptr;
    int delai = std::getenv("MAGASIN_DELAI") ? std::atoi(std::getenv("MAGASIN_DELAI")) : 30;

    std::string capacite = lireOuVide(source(scenario, "capacite"));
    if (!capacite.empty() && std::atol(capacite.c_str()) != MAGASIN_CAPACITE) {
        std::printf("IGNORÉ : attendus écrits pour des tables de %ld lignes, programme construit "
                    "pour %d (MAGASIN_CAPACITE)\n",
                    std::atol(capacite.c_str()), MAGASIN_CAPACITE);
        return 0;
    }

    fs::path dossier = lanceur::dossierTemporaire("magasin-scenario");
    bool avecDonnee = fs::is_directory(source(scenario, "donnee"));
    if (avecDonnee) {
        copierArborescence(source(scenario, "donnee"), dossier / "donnee");
    }
    lanceur::Etape etape;
    bool avecEtape = fs::exists(source(scenario, "etape"));
    if (avecEtape) {
        std::istringstream texte(lireOuVide(source(scenario, "etape")));
        std::getline(texte, etape.attente);
        std::getline(texte, etape.commande);
        etape.attente = deseschapper(etape.attente);
        etape.suite = lireOuVide(source(scenario, "entree2"));
    }
    // La seconde session écrit à côté de donnee/, pour ne pas s'y compter.
    bool avecSeconde = avecEtape && fs::is_directory(source(scenario, "seconde"));
    if (avecSeconde) {
        std::string seconde = "LC_ALL=C TZ=UTC '" + programme + "' < '" +
                              (fs::absolute(source(scenario, "seconde")) / "entree").string() +
                              "' > seconde.sortie 2> seconde.erreur; echo $? > seconde.statut";
        etape.commande = etape.commande.empty() ? seconde : etape.commande + " && " + seconde;
    }
    if (avecEtape && etape.commande.empty()) {
        etape.commande = "true";
    }

    std::string avant = lireOuVide(source(scenario, "avant"));
    int etatAvant =
        avant.empty() ? 0 : std::system(("cd '" + dossier.string() + "' && " + avant).c_str());
    if (WIFEXITED(etatAvant) && WEXITSTATUS(etatAvant) == CODE_IGNORE) {
        lanceur::supprimerArbre(dossier.string());
        std::printf("IGNORÉ : la commande avant ne peut pas préparer ce cas ici.\n");
        return 0;
    }
    if (etatAvant != 0) {
        std::fprintf(stderr, "ÉCHEC : la commande avant a échoué : %s", avant.c_str());
        return 1;
    }
    EnBase enBase;
    std::string ecart;
    fs::path apres =
        fs::is_directory(scenario / "apres") ? scenario / "apres" : source(scenario, "donnee");
    if (!base.empty() && !versLaBase(base, scenario, dossier, apres, enBase, ecart)) {
        std::fprintf(stderr, "dossier gardé pour examen : %s\n", dossier.c_str());
        return 1;
    }
    if (!ecart.empty()) {
        depuisLaBase(base, dossier, enBase);
        lanceur::supprimerArbre(dossier.string());
        std::printf("IGNORÉ : %s : %s\n", scenario.filename().c_str(), ecart.c_str());
        return 0;
    }
    lanceur::Preparation preparer = nullptr;
    long compte = 0;
    std::string utilisateur = lireOuVide(source(scenario, "utilisateur"));
    while (!utilisateur.empty() && (utilisateur.back() == '\n' || utilisateur.back() == ' ')) {
        utilisateur.pop_back();
    }
    if (!utilisateur.empty() && ::geteuid() == 0) {
        compte = confierA(utilisateur, dossier);
        if (compte < 0) {
            return 1;
        }
        preparer = devenir;
    }
    std::vector<std::string> arguments;
    std::istringstream texteArguments(lireOuVide(source(scenario, "arguments")));
    for (std::string a; std::getline(texteArguments, a);) {
        arguments.push_back(a);
    }

    lanceur::Execution r =
        lanceur::executer(programme, dossier.string(), lireOuVide(scenario / "entree"), delai,
                          preparer, compte, avecEtape ? &etape : nullptr, arguments);
    // Comme un shell : 128 + signal pour un programme tué.
    int statut = r.signal != 0 ? 128 + r.signal : r.code;
    std::error_code ec;
    for (const std::string& chemin : {fs::canonical(dossier, ec).string(), dossier.string()}) {
        if (!chemin.empty()) {
            r.sortie = remplacer(r.sortie, chemin, "<DOSSIER>");
            r.erreur = remplacer(r.erreur, chemin, "<DOSSIER>");
        }
    }
    if (!base.empty()) {
        r.sortie = commeSurLesFichiers(r.sortie, enBase);
    }
    if (!base.empty() && !depuisLaBase(base, dossier, enBase)) {
        std::fprintf(stderr, "dossier gardé pour examen : %s\n", dossier.c_str());
        return 1;
    }
    auto fichiers = arborescence(dossier / "donnee");
    auto departs = arborescence(source(scenario, "donnee"));
    fs::path dossierApres =
        fs::is_directory(scenario / "apres") ? scenario / "apres" : source(scenario, "donnee");
    auto attendus = arborescence(dossierApres);

    const Fragments fragments = chargerFragments(scenario);
    const bool surBase = !base.empty();
    std::vector<Sortie> sorties = {{scenario, r.sortie, r.erreur, statut, "", surBase}};
    if (avecSeconde) {
        std::string texteStatut = lireOuVide(dossier / "seconde.statut");
        sorties.push_back({source(scenario, "seconde"), lireOuVide(dossier / "seconde.sortie"),
                           lireOuVide(dossier / "seconde.erreur"),
                           texteStatut.empty() ? -1 : std::atoi(texteStatut.c_str()),
                           "seconde session : ", surBase});
    }
    for (Sortie& s : sorties) {
        if (surBase) {
            s.sortie = commeSurLesFichiers(s.sortie, enBase);
            s.erreur = commeSurLesFichiers(s.erreur, enBase);
        }
    }

    if (reecrire && !r.delaiDepasse && r.incident.empty()) {
        for (const Sortie& s : sorties) {
            reecrireSortie(s, fragments);
        }
        fs::remove_all(scenario / "apres");
        if (fichiers != departs) {
            if (fs::exists(dossier / "donnee")) {
                copierArborescence(dossier / "donnee", scenario / "apres");
                noterDates(scenario / "apres");
            }
            // Un dossier vide ou absent à la fin se note par un .garder.
            fs::create_directories(scenario / "apres");
            if (fichiers.size() <= 1) {
                ecrireFichier(scenario / "apres" / ".garder", "");
            }
        }
        lanceur::supprimerArbre(dossier.string());
        std::printf("réécrit : %s\n", scenario.c_str());
        return 0;
    }

    bool echec = false;
    if (r.delaiDepasse) {
        std::fprintf(stderr, "ÉCHEC : le programme n'a pas fini en %d s (arrêté)\n", delai);
        echec = true;
    }
    if (!r.incident.empty()) {
        std::fprintf(stderr, "ÉCHEC : %s\n", r.incident.c_str());
        echec = true;
    }
    for (const Sortie& s : sorties) {
        echec = !sortieConforme(s, fragments) || echec;
    }
    // Un apres/ réduit à un .garder veut dire : plus de dossier donnee, ou un dossier vide.
    bool apresVide = dossierApres == scenario / "apres" && attendus.size() <= 1;
    bool fichiersOk = apresVide ? fichiers.size() <= 1 : memesFichiers(attendus, fichiers);
    if (!fichiersOk) {
        std::fprintf(stderr, "ÉCHEC : fichiers de donnee/ différents à la fin\n");
        for (const auto& [chemin, contenu] : attendus) {
            auto it = fichiers.find(chemin);
            if (it == fichiers.end()) {
                std::fprintf(stderr, "manque : donnee/%s\n", chemin.c_str());
            } else if (!memeContenu(contenu, it->second)) {
                afficherDifference("donnee/" + chemin, contenu, it->second);
            }
        }
        for (const auto& [chemin, contenu] : fichiers) {
            if (attendus.find(chemin) == attendus.end()) {
                std::fprintf(stderr, "en trop : donnee/%s\n", chemin.c_str());
            }
        }
        std::fprintf(stderr, "présents :\n%s", decrireArbre(fichiers).c_str());
        echec = true;
    }
    if (echec) {
        std::fprintf(stderr, "dossier gardé pour examen : %s\n", dossier.c_str());
        return 1;
    }
    lanceur::supprimerArbre(dossier.string());
    return 0;
}
