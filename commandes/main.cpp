#include "commandes/liste.h"
#include "commandes/options.h"
#include "shell/texte/sortie.h"
#include "shell/texte/statut.h"

#include <ctime>

namespace {

// Aujourd'hui, en heure locale, comme les dates enregistrées.
Jour aujourdhui() {
    std::time_t maintenant = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&maintenant, &local);
    return Jour{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int executer(const Appel& appel) {
    switch (appel.action) {
    case Action::Liste:
        return listerCommandes(appel.filtre);
    case Action::Preparer:
        return preparerCommandes(appel.filtre);
    case Action::Bilan:
        return faireBilan(appel.jourDonne ? appel.jour : aujourdhui());
    case Action::Prete:
    case Action::Retiree:
    case Action::Annuler:
        break;
    }
    return changerEtats(appel.action, appel.numeros, appel.nbNumeros);
}

} // namespace

int main(int argc, char** argv) {
    nommerProgramme("magasin-commandes"); // une fois : chaque message le reprend
    char tamponSortie[TAILLE_TAMPON_SORTIE];
    preparerSortie(tamponSortie);
    Appel appel;
    int statut = COMMANDES_LISTEES;
    switch (lireOptions(argc, argv, appel)) {
    case Demande::Aide:
        afficherAide();
        break;
    case Demande::Version:
        afficherVersion();
        break;
    case Demande::Usage:
        statut = COMMANDES_USAGE;
        break;
    case Demande::Executer:
        statut = executer(appel);
        break;
    }
    // Une liste perdue (disque plein, sortie fermée) ne passe pas pour une fin
    // normale ; les autres codes disent déjà ce qui a manqué.
    if (!terminerSortie() && statut == COMMANDES_LISTEES) {
        statut = SORTIE_ECRITURE_IMPOSSIBLE;
    }
    return statut;
}
