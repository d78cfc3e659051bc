// Le sens des inclusions : chaque fichier source n'inclut que sa couche ou
// une couche plus basse, les deux demeures des données s'ignorent, les
// programmes compagnons ne voient jamais les sessions, et aucune chaîne
// d'en-têtes ne revient sur elle-même.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Un dossier et son rang, du plus bas au plus haut ; un fichier appartient au
// dossier le plus long qui préfixe son chemin.
struct Couche {
    const char* dossier;
    int rang;
};

constexpr Couche COUCHES[] = {
    {"shell/texte", 0},    {"shell/dialogue", 1},  {"store/disque", 2}, {"store/tables", 3},
    {"store/fichiers", 4}, {"store/serveur", 4},   {"store", 5},        {"manager", 6},
    {"customer", 6},       {"shell/programme", 7}, {"mdp", 7},          {"commandes", 7},
    {"base", 7},
};

// Ce qui n'a pas le droit de se voir, même en descendant.
constexpr const char* INTERDITS[][2] = {
    {"mdp", "manager"},          {"mdp", "customer"},
    {"commandes", "manager"},    {"commandes", "customer"},
    {"base", "manager"},         {"base", "customer"},
    {"mdp", "shell/programme"},  {"commandes", "shell/programme"},
    {"base", "shell/programme"},
};

const Couche* coucheDe(const std::string& chemin) {
    const Couche* trouvee = nullptr;
    std::size_t longueur = 0;
    for (const Couche& c : COUCHES) {
        std::string d = std::string(c.dossier) + "/";
        if (chemin.rfind(d, 0) == 0 && d.size() > longueur) {
            // « store » ne prend que les fichiers de sa racine.
            if (std::string(c.dossier) == "store" &&
                chemin.find('/', d.size()) != std::string::npos) {
                continue;
            }
            trouvee = &c;
            longueur = d.size();
        }
    }
    return trouvee;
}

struct Inclusion {
    std::string fichier;
    std::string inclus;
};

// Les inclusions « "…" » de chaque source des couches, tests à part.
std::vector<Inclusion> inclusions() {
    const fs::path racine = MAGASIN_SOURCES;
    const std::regex ligne(R"re(^\s*#\s*include\s+"([^"]+)")re");
    std::vector<Inclusion> toutes;
    for (auto it = fs::recursive_directory_iterator(racine); it != fs::end(it); ++it) {
        const std::string relatif = fs::relative(it->path(), racine).generic_string();
        if (it->is_directory() && (relatif.rfind("build", 0) == 0 || relatif == "tests" ||
                                   relatif.ends_with("/tests") || relatif.rfind(".", 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".h" && ext != ".cpp") ||
            coucheDe(relatif) == nullptr) {
            continue;
        }
        std::ifstream flux(it->path());
        std::string texte;
        std::smatch m;
        while (std::getline(flux, texte)) {
            if (std::regex_search(texte, m, ligne)) {
                toutes.push_back({relatif, m[1].str()});
            }
        }
    }
    return toutes;
}

TEST(Couches, AucuneInclusionNeMonteNiNeTraverse) {
    std::vector<Inclusion> toutes = inclusions();
    ASSERT_GT(toutes.size(), 100u) << "sources introuvables sous " << MAGASIN_SOURCES;
    for (const Inclusion& i : toutes) {
        const Couche* de = coucheDe(i.fichier);
        const Couche* vers = coucheDe(i.inclus);
        if (vers == nullptr) {
            continue; // un en-tête du système ou d'un dossier hors couches
        }
        EXPECT_LE(vers->rang, de->rang) << i.fichier << " inclut " << i.inclus << " : couche "
                                        << vers->dossier << " au-dessus de " << de->dossier;
        if (vers->rang == de->rang) {
            EXPECT_STREQ(vers->dossier, de->dossier)
                << i.fichier << " inclut " << i.inclus << " : deux dossiers du même rang";
        }
        for (const auto& interdit : INTERDITS) {
            EXPECT_FALSE(std::string(de->dossier) == interdit[0] &&
                         std::string(vers->dossier) == interdit[1])
                << i.fichier << " inclut " << i.inclus;
        }
    }
}

// Une inclusion qui revient sur elle-même, de proche en proche.
bool cycleDepuis(const std::string& f, const std::map<std::string, std::set<std::string>>& graphe,
                 std::map<std::string, int>& etat, std::vector<std::string>& pile) {
    etat[f] = 1;
    pile.push_back(f);
    auto it = graphe.find(f);
    if (it != graphe.end()) {
        for (const std::string& suivant : it->second) {
            if (etat[suivant] == 1) {
                pile.push_back(suivant);
                return true;
            }
            if (etat[suivant] == 0 && cycleDepuis(suivant, graphe, etat, pile)) {
                return true;
            }
        }
    }
    etat[f] = 2;
    pile.pop_back();
    return false;
}

TEST(Couches, AucunCycleDEnTetes) {
    std::map<std::string, std::set<std::string>> graphe;
    for (const Inclusion& i : inclusions()) {
        graphe[i.fichier].insert(i.inclus);
    }
    std::map<std::string, int> etat;
    for (const auto& [fichier, inclus] : graphe) {
        std::vector<std::string> pile;
        if (etat[fichier] == 0 && cycleDepuis(fichier, graphe, etat, pile)) {
            std::string chaine;
            for (const std::string& p : pile) {
                chaine += p + " -> ";
            }
            ADD_FAILURE() << "cycle : " << chaine;
        }
    }
}

} // namespace
