#include "commandes/liste.h"
#include "commandes/options.h"
#include "shell/texte/sortie.h"
#include "shell/texte/statut.h"

int main(int argc, char** argv) {
    nommerProgramme("magasin-commandes"); // une fois : chaque message le reprend
    char tamponSortie[TAILLE_TAMPON_SORTIE];
    preparerSortie(tamponSortie);
    Filtre filtre;
    int statut = COMMANDES_LISTEES;
    switch (lireOptions(argc, argv, filtre)) {
    case Demande::Aide:
        afficherAide();
        break;
    case Demande::Version:
        afficherVersion();
        break;
    case Demande::Usage:
        statut = COMMANDES_USAGE;
        break;
    case Demande::Lister:
        statut = listerCommandes(filtre);
        break;
    }
    // Une liste perdue (disque plein, sortie fermée) ne passe pas pour une fin
    // normale ; les autres codes disent déjà ce qui a manqué.
    if (!terminerSortie() && statut == COMMANDES_LISTEES) {
        statut = SORTIE_ECRITURE_IMPOSSIBLE;
    }
    return statut;
}
