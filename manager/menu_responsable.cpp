/*
 * Prints the manager's menu and loops until a number from 0 to 11 is read or the input ends. It
 * only returns the choice; the session runs the operation.
 */
#include "manager/menu_responsable.h"

#include "shell/dialogue/cadre_menu.h"
#include "shell/dialogue/console.h"
#include "shell/texte/sortie.h"

namespace {

// Must follow the last entry printed by affiche_resp and the session's CHOIX_QUITTER, also 11.
constexpr std::int32_t CHOIX_MAX = 11;

} // namespace

void affiche_resp() {
    afficherHautMenu();
    ecrire("||\t1 : Afficher les articles\t\t\t\t||\n");
    ecrire("||\t2 : Afficher un article\t\t\t\t\t||\n");
    ecrire("||\t3 : Afficher un client\t\t\t\t\t||\n");
    ecrire("||\t4 : Afficher les clients\t\t\t\t||\n");
    ecrire("||\t5 : Ajouter un article\t\t\t\t\t||\n");
    ecrire("||\t6 : Supprimer un article\t\t\t\t||\n");
    ecrire("||\t7 : Modifier un article\t\t\t\t\t||\n");
    ecrire("||\t8 : Ajouter un client\t\t\t\t\t||\n");
    ecrire("||\t9 : Modifier le statut du client\t\t\t||\n");
    ecrire("||\t10 : Supprimer un client\t\t\t\t||\n");
    ecrire("||\t11 : Quittez.\t\t\t\t\t\t||\n");
    afficherBasMenu();
}

void menu_resp(std::int32_t& choix) {
    affiche_resp();
    ecrire("Vous choisissez: ");
    for (;;) {
        // Read into a local so that a refused number, such as 42, never reaches « choix », which
        // stays untouched at the end of input.
        std::int32_t lu = 0;
        Lecture lecture = saisirEntier(lu);
        if (lecture == Lecture::Fin) {
            return;
        }
        if (lecture == Lecture::Ok && lu >= 0 && lu <= CHOIX_MAX) {
            // Le reste de la ligne reste pour le dialogue suivant.
            choix = lu;
            return;
        }
        // Le menu entier revient, l'erreur tient lieu d'invite.
        ignorerReste();
        affiche_resp();
        ecrire("Veuillez entrer un choix valide : ");
    }
}
