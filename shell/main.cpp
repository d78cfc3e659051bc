#include "shell/interface.h"
#include "shell/sortie.h"

// Le seul point de sortie : la sortie standard y est vidée quel que soit le code.
int main() {
    char tamponSortie[TAILLE_TAMPON_SORTIE];
    preparerSortie(tamponSortie);
    StatutSortie statut = executerInterface();
    if (statut == SORTIE_SAISIE_INTERROMPUE) {
        avertir("\nFin de l'entrée : session interrompue, rien n'a été enregistré.\n");
    }
    // Une sortie perdue ne passe pas pour une fin normale ; les autres codes
    // disent déjà ce qui a manqué.
    if (!terminerSortie("magasin") && statut == SORTIE_NORMALE) {
        statut = SORTIE_ECRITURE_IMPOSSIBLE;
    }
    return statut;
}
