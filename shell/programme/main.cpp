#include "shell/programme/interface.h"
#include "shell/programme/options.h"
#include "shell/texte/sortie.h"
#include "store/sauvegarde.h"
#include "store/serveur/base.h"

#include <csignal>

// Le seul point de sortie : la sortie standard y est vidée quel que soit le code.
int main(int argc, char** argv) {
    nommerProgramme("magasin"); // une fois : chaque message le reprend
    char tamponSortie[TAILLE_TAMPON_SORTIE];
    preparerSortie(tamponSortie);
    // Un lecteur parti (magasin | tee journal, tee fermé) ne tue pas la
    // session : l'écriture échoue (EPIPE), retenue comme toute sortie perdue.
    std::signal(SIGPIPE, SIG_IGN);
    StatutSortie statut = SORTIE_NORMALE;
    const OptionsMagasin options = lireOptionsMagasin(argc, argv);
    if (options.demande == DemandeMagasin::Aide) {
        afficherAideMagasin();
    } else if (options.demande == DemandeMagasin::Version) {
        afficherVersionMagasin();
    } else if (options.demande == DemandeMagasin::Usage) {
        statut = SORTIE_ARGUMENT_ERRONE;
    } else {
        signalerDonneeAbsente();
        // Avec donnee/base.conf, le serveur et son schéma d'abord : sans eux,
        // rien n'est demandé ni écrit (jamais de repli sur les fichiers).
        SourceDonnees source;
        statut = SORTIE_BASE_INDISPONIBLE;
        Ouverture o = ouvrirDonnees(source, Usage::Session);
        if (o != Ouverture::Echec) {
            // Ce qu'une caisse tuée ou privée de serveur a gardé, avant tout chargement.
            terminerSauvegardesGardees(source);
            statut = executerInterface(options.interface, source);
            fermerDonnees(source);
        }
    }
    // Une sortie perdue ne passe pas pour une fin normale ; les autres codes
    // disent déjà ce qui a manqué.
    if (!terminerSortie() && statut == SORTIE_NORMALE) {
        statut = SORTIE_ECRITURE_IMPOSSIBLE;
    }
    return statut;
}
