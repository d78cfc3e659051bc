#include "store/comptoir.h"

#include <cerrno>

// À venir : l'état des commandes dans donnee/.
void changerEtatCommande(SourceDonnees& source, const DemandeEtat& demande,
                         ResultatEtat& resultat) {
    if (source.enBase) {
        changerEtatCommandeBase(source, demande, resultat);
        return;
    }
    resultat.connue = false;
    resultat.fait = false;
    commencerResultat(resultat.etats, Genre::Commandes, "donnee/etats_commandes.txt");
    resultat.etats.issue = Issue::Echoue;
    resultat.etats.raison = Raison::Systeme;
    resultat.etats.erreur = ENOSYS;
}
