/*
 * Settles which of the two sessions runs, then runs that single session and hands back its status.
 * A choice of 0 goes through the menu, while 1 or 2 is simply announced. Choice 1 has to pass the
 * password check before the manager's session opens; choice 2 goes straight to the client's.
 */
#include "shell/programme/interface.h"

#include "customer/session_client.h"
#include "manager/session_responsable.h"
#include "shell/dialogue/console.h"
#include "shell/dialogue/motdepasse.h"
#include "shell/texte/sortie.h"

namespace {

bool estChoixInterface(std::int32_t choix) {
    return choix >= 1 && choix <= 2;
}

void annoncerInterface(std::int32_t choix) {
    ecrire(choix == 1 ? "Vous avez choisi l'interface responsable.\n"
                      : "Vous avez choisi l'interface client.\n");
}

} // namespace

std::int32_t choixInterface() {
    ecrire("Choix de l'interface: \n");
    ecrire("1. Interface 'responsable': Pour les responsables\n");
    ecrire("2. Interface 'Client'     : Pour les clients\n");
    // Le message d'erreur avant de vider la ligne, puis l'invite à nouveau.
    const RegleSaisie regle = {.invite = "Vous choisissez l'interface n°: ",
                               .erreur = "ERREUR : Veuillez entrer un choix valide (1 ou 2) : ",
                               .reinviter = true,
                               .erreurAvantVidage = true};
    std::int32_t choix = 0;
    if (!saisirEntierControle(regle, estChoixInterface, choix)) {
        return 0;
    }
    annoncerInterface(choix);
    return choix;
}

StatutSortie executerInterface(std::int32_t choix, SourceDonnees& source) {
    if (choix == 0) {
        choix = choixInterface();
    } else {
        annoncerInterface(choix);
    }
    if (choix == 1 && affichageConnexion() == 0) {
        return global_resp(source); // qui dit lui-même ce qu'une fin de l'entrée a enregistré
    }
    // Reached with 0 when the input ended in the menu, with 1 when the password check returned -1
    // or -2, and with 2. A refused password therefore ends as SORTIE_NORMALE, unless
    // saisieTerminee() reports that the input ran out.
    StatutSortie statut = SORTIE_NORMALE;
    if (choix == 2) {
        statut = global_client(source);
    } else if (saisieTerminee()) {
        statut = SORTIE_SAISIE_INTERROMPUE;
    }
    if (statut == SORTIE_SAISIE_INTERROMPUE) {
        annoncerFinEntree("rien n'a été enregistré.");
    }
    return statut;
}
