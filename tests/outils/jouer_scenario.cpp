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
//   sortie    sortie standard attendue
//   erreur    erreur standard attendue (absent : vide)
//   statut    code de retour attendu (absent : 0)
//   apres/    contenu attendu de donnee/ à la fin (absent : inchangé)
//   etape     facultatif : 1re ligne, texte (\t \n \\ admis) par lequel la
//             sortie doit se terminer ; 2e ligne, commande sh lancée alors dans
//             le dossier (MAGASIN_PID = le programme) ; puis entree2 est envoyé.
//
// MAGASIN_REECRIRE=1 réécrit les attendus d'après ce que le programme a fait,
// pour relecture dans git diff.
#include "lanceur.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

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

// Contenu d'une arborescence : chemin relatif -> octets ("/" pour un dossier).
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
        std::string rel = fs::relative(p, racine).string();
        if (it->is_directory()) {
            r[rel] = "/";
        } else {
            r[rel] = lireOuVide(p);
        }
    }
    return r;
}

void copierArborescence(const fs::path& de, const fs::path& vers) {
    fs::create_directories(vers);
    for (auto it = fs::recursive_directory_iterator(de); it != fs::recursive_directory_iterator();
         ++it) {
        fs::path cible = vers / fs::relative(it->path(), de);
        if (it->is_directory()) {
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage : %s PROGRAMME DOSSIER_SCENARIO\n", argv[0]);
        return 2;
    }
    std::string programme = fs::absolute(argv[1]).string();
    fs::path scenario = argv[2];
    bool reecrire = std::getenv("MAGASIN_REECRIRE") != nullptr;
    int delai = std::getenv("MAGASIN_DELAI") ? std::atoi(std::getenv("MAGASIN_DELAI")) : 30;

    fs::path dossier = lanceur::dossierTemporaire("magasin-scenario");
    bool avecDonnee = fs::is_directory(scenario / "donnee");
    if (avecDonnee) {
        copierArborescence(scenario / "donnee", dossier / "donnee");
    }
    lanceur::Etape etape;
    bool avecEtape = fs::exists(scenario / "etape");
    if (avecEtape) {
        std::istringstream texte(lireOuVide(scenario / "etape"));
        std::getline(texte, etape.attente);
        std::getline(texte, etape.commande);
        etape.attente = deseschapper(etape.attente);
        etape.suite = lireOuVide(scenario / "entree2");
    }

    std::vector<std::string> arguments;
    std::istringstream texteArguments(lireOuVide(scenario / "arguments"));
    for (std::string a; std::getline(texteArguments, a);) {
        arguments.push_back(a);
    }

    lanceur::Execution r =
        lanceur::executer(programme, dossier.string(), lireOuVide(scenario / "entree"), delai,
                          nullptr, 0, avecEtape ? &etape : nullptr, arguments);
    // Comme un shell : 128 + signal pour un programme tué.
    int statut = r.signal != 0 ? 128 + r.signal : r.code;
    auto fichiers = arborescence(dossier / "donnee");
    auto departs = arborescence(scenario / "donnee");
    fs::path dossierApres =
        fs::is_directory(scenario / "apres") ? scenario / "apres" : scenario / "donnee";
    auto attendus = arborescence(dossierApres);

    if (reecrire && !r.delaiDepasse && r.incident.empty()) {
        ecrireFichier(scenario / "sortie", r.sortie);
        if (r.erreur.empty()) {
            fs::remove(scenario / "erreur");
        } else {
            ecrireFichier(scenario / "erreur", r.erreur);
        }
        if (statut == 0) {
            fs::remove(scenario / "statut");
        } else {
            ecrireFichier(scenario / "statut", std::to_string(statut) + "\n");
        }
        fs::remove_all(scenario / "apres");
        if (fichiers != departs) {
            if (fs::exists(dossier / "donnee")) {
                copierArborescence(dossier / "donnee", scenario / "apres");
            }
            // Un dossier vide ou absent à la fin se note par un .garder.
            fs::create_directories(scenario / "apres");
            if (fichiers.size() <= 1) {
                ecrireFichier(scenario / "apres" / ".garder", "");
            }
        }
        fs::remove_all(dossier);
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
    std::string attenduSortie = lireOuVide(scenario / "sortie");
    if (r.sortie != attenduSortie) {
        std::fprintf(stderr, "ÉCHEC : sortie standard différente\n");
        afficherDifference("sortie", attenduSortie, r.sortie);
        echec = true;
    }
    std::string attenduErreur = lireOuVide(scenario / "erreur");
    if (r.erreur != attenduErreur) {
        std::fprintf(stderr, "ÉCHEC : erreur standard différente\n");
        afficherDifference("erreur", attenduErreur, r.erreur);
        echec = true;
    }
    std::string texteStatut = lireOuVide(scenario / "statut");
    int attenduStatut = texteStatut.empty() ? 0 : std::atoi(texteStatut.c_str());
    if (statut != attenduStatut) {
        std::fprintf(stderr, "ÉCHEC : code de retour %d, attendu %d\n", statut, attenduStatut);
        echec = true;
    }
    // Un apres/ réduit à un .garder veut dire : plus de dossier donnee, ou un dossier vide.
    bool apresVide = dossierApres == scenario / "apres" && attendus.size() <= 1;
    bool fichiersOk = apresVide ? fichiers.size() <= 1 : fichiers == attendus;
    if (!fichiersOk) {
        std::fprintf(stderr, "ÉCHEC : fichiers de donnee/ différents à la fin\n");
        for (const auto& [chemin, contenu] : attendus) {
            auto it = fichiers.find(chemin);
            if (it == fichiers.end()) {
                std::fprintf(stderr, "manque : donnee/%s\n", chemin.c_str());
            } else if (it->second != contenu) {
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
    fs::remove_all(dossier);
    return 0;
}
