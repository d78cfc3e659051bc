#include "mdp/preparation.h"
#include "shell/sortie.h"

int main(int argc, char**) {
    char tamponSortie[TAILLE_TAMPON_SORTIE];
    preparerSortie(tamponSortie);
    int statut = 1;
    if (argc > 1) {
        // Un mot de passe sur la ligne de commande resterait dans l'historique.
        avertir("magasin-mdp ne prend aucun argument : il pose ses questions au clavier "
                "(voir man magasin-mdp).\n");
    } else {
        statut = preparerMotDePasse();
    }
    if (!terminerSortie()) {
        statut = 1;
    }
    return statut;
}
