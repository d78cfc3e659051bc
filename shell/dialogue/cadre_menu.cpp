#include "shell/dialogue/cadre_menu.h"

#include "shell/texte/sortie.h"

namespace {

constexpr const char* LIGNE_CADRE =
    "+----------------------------------------------------------------+\n";

} // namespace

void afficherHautMenu() {
    ecrire("\n");
    ecrire("+-------------+\n");
    ecrire("|| Bonjour ! ||\n");
    ecrire("+-------------+\n");
    ecrire("\n");
    ecrire(LIGNE_CADRE);
    ecrire("|| Que voulez-vous faire ?\t\t\t\t\t||\n");
}

void afficherBasMenu() {
    ecrire(LIGNE_CADRE);
}
