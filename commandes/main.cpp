#include "commandes/liste.h"
#include "commandes/options.h"
#include "shell/sortie.h"

int main(int argc, char** argv) {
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
    // Le seul point de sortie : c'est ici qu'une sortie standard qui n'a pas
    // pu s'écrire pourra changer le code.
    terminerSortie();
    return statut;
}
