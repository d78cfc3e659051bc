#include "commandes/liste.h"

#include "commandes/affichage.h"
#include "commandes/donnees.h"
#include "shell/texte/sortie.h"

namespace {

// Ce que la liste retient d'une commande à l'autre.
struct Parcours {
    const Filtre& filtre;
    const Donnees& d;
    Bilan bilan;
};

void montrer(const CommandeEnregistree& k, EtatCommande etat, const SuiviEtat*, void* contexte) {
    Parcours& p = *static_cast<Parcours*>(contexte);
    if (estRetenue(k, etat, p.filtre)) {
        afficherCommande(k, etat, p.d.articles, p.d.nbArticles);
        compterCommande(p.bilan, k);
    }
}

} // namespace

namespace {

// Les commandes que cette caisse garde faute de serveur, après les autres :
// « gardée sur cette caisse (client N, date) », sans numéro ni état encore.
void montrerGardee(const CommandeEnregistree& k, void* contexte) {
    const Parcours& p = *static_cast<const Parcours*>(contexte);
    if (estRetenue(k, EtatCommande::APreparer, p.filtre)) {
        ecriref("Commande gardée sur cette caisse (client %d, ", k.client);
        ecrireDate(k.date);
        ecrire(") :\n");
        afficherLignesCommande(k, p.d.articles, p.d.nbArticles);
    }
}

} // namespace

StatutCommandes listerCommandes(const Filtre& filtre) {
    StatutCommandes echec = COMMANDES_ILLISIBLES;
    Donnees* d = ouvrirLecture(true, echec);
    if (d == nullptr) {
        return echec;
    }
    afficherEntete(filtre, d->commandesOu, d->catalogueOu,
                   "Prix : ceux annoncés au client, enregistrés avec la commande ; « (prix du "
                   "catalogue) » : ligne enregistrée sans prix, chiffrée au catalogue "
                   "d'aujourd'hui.\n");
    Parcours p = {filtre, *d, {0, 0.0L, 0.0L}};
    bool lu = lireEtats(*d) && parcourirCommandes(*d, montrer, &p);
    if (lu) {
        signalerEtatsSansCommande(*d);
        // Sans numéro ni état encore : ni un filtre par état ou par numéro, ni le bilan.
        if (!filtre.parEtat && !filtre.parNumero) {
            parcourirGardees(montrerGardee, &p);
        }
        afficherBilan(p.bilan);
    }
    fermerLecture(d);
    return lu ? COMMANDES_LISTEES : COMMANDES_ILLISIBLES;
}
