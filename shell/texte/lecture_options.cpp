#include "shell/texte/lecture_options.h"

#include <cstring>

namespace {

// « --nom » ou « --nom=… » exactement.
bool nomExact(const char* texte, const char* nom) {
    std::size_t n = std::strlen(nom);
    return std::strncmp(texte, "--", 2) == 0 && std::strncmp(texte + 2, nom, n) == 0 &&
           (texte[2 + n] == '\0' || texte[2 + n] == '=');
}

// La ligne de la table dont « texte » porte le nom exact, sinon nullptr.
const option* optionNommee(const char* texte, const option options[]) {
    for (const option* o = options; o->name != nullptr; ++o) {
        if (nomExact(texte, o->name)) {
            return o;
        }
    }
    return nullptr;
}

} // namespace

void commencerOptions() {
    // 0 plutôt que 1 : getopt_long repart de zéro, même après une autre lecture.
    optind = 0;
    // Les messages sont ceux de chaque programme.
    opterr = 0;
}

OptionLue lireOption(int argc, char** argv, const option options[]) {
    int avant = optind == 0 ? 1 : optind;
    // « + » : pas de réordonnancement ; « : » : une valeur manquante se
    // distingue d'une option inconnue.
    int lue = getopt_long(argc, argv, "+:", options, nullptr);
    if (lue == -1) {
        return {OptionLue::Fin, 0, nullptr, nullptr, nullptr, optind};
    }
    const char* texte = argv[avant];
    const option* nommee = optionNommee(texte, options);
    if (nommee == nullptr) {
        return {OptionLue::Inconnue, 0, nullptr, nullptr, texte, 0};
    }
    if (lue == ':') {
        return {OptionLue::SansValeur, nommee->val, nommee->name, nullptr, texte, 0};
    }
    if (lue == '?') {
        // Le nom est exact : seule une valeur qu'il ne prend pas a pu être refusée.
        return {OptionLue::ValeurEnTrop, nommee->val, nommee->name, nullptr, texte, 0};
    }
    return {OptionLue::Option, nommee->val, nommee->name, optarg, texte, 0};
}
