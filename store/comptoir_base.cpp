#include "store/comptoir.h"

#include <cerrno>

// À venir : l'état des commandes dans la base.
void changerEtatCommandeBase(SourceDonnees&, const DemandeEtat&, ResultatEtat& resultat) {
    resultat.connue = false;
    resultat.fait = false;
    commencerResultat(resultat.etats, Genre::Commandes, "la base");
    resultat.etats.issue = Issue::Echoue;
    resultat.etats.raison = Raison::Systeme;
    resultat.etats.erreur = ENOSYS;
}
