// Ce que partagent les tests GoogleTest qui touchent à des fichiers : un
// dossier de travail neuf, supprimé à la fin, et la lecture et l'écriture
// d'un fichier entier (par les outils du lanceur).
#pragma once

#include "lanceur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace essai {

namespace fs = std::filesystem;

inline std::string lire(const fs::path& chemin) {
    std::string contenu;
    lanceur::lireFichier(chemin.string(), contenu);
    return contenu;
}

inline void ecrire(const fs::path& chemin, const std::string& contenu) {
    lanceur::ecrireFichier(chemin.string(), contenu);
}

// Noms triés des entrées d'un dossier : un temporaire oublié s'y voit.
inline std::vector<std::string> entrees(const fs::path& dossier) {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier)) {
        noms.push_back(e.path().filename().string());
    }
    std::sort(noms.begin(), noms.end());
    return noms;
}

// Un dossier neuf sous le dossier temporaire, supprimé en fin de portée.
struct DossierNeuf {
    fs::path chemin;
    explicit DossierNeuf(const char* prefixe = "magasin-test")
        : chemin(lanceur::dossierTemporaire(prefixe)) {}
    ~DossierNeuf() { lanceur::supprimerArbre(chemin.string()); }
    DossierNeuf(const DossierNeuf&) = delete;
    DossierNeuf& operator=(const DossierNeuf&) = delete;
};

// Chaque test dans un dossier neuf qui contient donnee/ et devient le dossier
// courant : les chemins des fichiers de données sont fixes et relatifs.
class DansUnDossierNeuf : public ::testing::Test {
  protected:
    void SetUp() override {
        ancien_ = fs::current_path();
        fs::create_directory(dossier_.chemin / "donnee");
        fs::current_path(dossier_.chemin);
    }
    void TearDown() override { fs::current_path(ancien_); }

    fs::path ancien_;
    DossierNeuf dossier_;
};

} // namespace essai
