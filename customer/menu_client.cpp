/*
 * Shows the customer menu and reads one choice; estChoixClient is the filter handed to
 * saisirEntierControle, so the printed entries and that test must change together.
 */
#include "customer/menu_client.h"

#include "shell/dialogue/cadre_menu.h"
#include "shell/dialogue/console.h"
#include "shell/texte/sortie.h"

namespace {

// Accepts 0 although the menu does not list it: the session loop then simply shows the menu again.
// 6, 7 and 8 are refused.
bool estChoixClient(std::int32_t choix) {
    return (choix >= 0 && choix <= 5) || choix == 9;
}

} // namespace

void affiche_client() {
    afficherHautMenu();
    ecrire("||\t1 : Afficher le récapitulatif du panier.\t \t||\n");
    ecrire("||\t2 : Ajouter un article au panier.   \t\t\t||\n");
    ecrire("||\t3 : Supprimer un article du panier. \t\t\t||\n");
    ecrire("||\t4 : Modifier la quantité d'un article du panier. \t||\n");
    ecrire("||\t5 : Réinitialiser le panier.\t\t\t\t||\n");
    ecrire("||\t9 : Quitter.\t\t\t\t\t\t||\n");
    afficherBasMenu();
}

void menu_client(std::int32_t& choix) {
    affiche_client();
    const RegleSaisie regle = {.invite = "Vous choisissez: ",
                               .erreur = "ERREUR : Veuillez entrer un choix valide : "};
    saisirEntierControle(regle, estChoixClient, choix);
}
