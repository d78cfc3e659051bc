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
    terminerSortie();
    return statut;
}
