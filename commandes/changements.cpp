// Les changements d'état au comptoir : chaque numéro, dans l'ordre donné,
// changé sous le verrou (ou dans une transaction de la base) ou refusé avec
// sa raison. Une annulation demande d'abord, une fois, le mot de passe
// responsable, comme l'interface responsable.
#include "commandes/donnees.h"
#include "commandes/liste.h"
#include "shell/dialogue/console.h"
#include "shell/dialogue/motdepasse.h"
#include "shell/texte/chemins.h"
#include "shell/texte/deux_decimales.h"
#include "shell/texte/sortie.h"
#include "store/comptoir.h"
#include "store/sauvegarde.h"
#include "store/tables/reserve.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

EtatCommande versDe(Action action) {
    switch (action) {
    case Action::Prete:
        return EtatCommande::Prete;
    case Action::Retiree:
        return EtatCommande::Retiree;
    default:
        break;
    }
    return EtatCommande::Annulee;
}

// La cause d'un fichier qui n'a pas été lu ou écrit, entre parenthèses.
void decrireCause(const ResultatFichier& r, char (&texte)[512]) {
    switch (r.raison) {
    case Raison::IllisibleDepuis:
        std::snprintf(texte, sizeof texte, "%s : enregistrement illisible ligne %lld", r.nom,
                      r.ligne);
        break;
    case Raison::TropDeLignes:
        std::snprintf(texte, sizeof texte, "%s : plus de %d lignes, la ligne %lld ne tient pas",
                      r.nom, TAILLE_MAX, r.ligne);
        break;
    default:
        std::snprintf(texte, sizeof texte, "%s : %s", r.nom, causeFichier(r.erreur));
        break;
    }
}

bool echoue(const ResultatFichier& r) {
    return r.issue == Issue::Echoue || r.issue == Issue::Refuse;
}

// Rien n'est changé : la cause, celle du fichier qui a manqué.
void direEchec(long long numero, const ResultatEtat& r) {
    const ResultatFichier& f =
        echoue(r.etats) && r.etats.raison != Raison::ClientsEchoue ? r.etats : r.clients;
    if (f.raison == Raison::Serveur || f.raison == Raison::ServeurMuet) {
        avertirf("Commande n° %lld : rien n'est changé.\n", numero);
        avertir(f.explication);
        return;
    }
    char cause[512];
    decrireCause(f, cause);
    avertirf("Commande n° %lld : rien n'est changé (%s).\n", numero, cause);
}

// Les retours en arrière ratés : ce qui reste alors sur le disque.
void direRetours(long long numero, const ResultatEtat& r) {
    if (r.etats.erreurRetour != 0) {
        avertirf("Attention : le changement de la commande n° %lld n'a pas pu être retiré de %s "
                 "(%s) : il y reste alors que %s n'a pas été écrit.\n",
                 numero, CHEMIN_ETATS_COMMANDES, texteErreur(r.etats.erreurRetour), CHEMIN_CLIENTS);
    }
    if (r.clients.erreurRetour != 0) {
        avertirf("Attention : l'ancien contenu de %s n'a pas pu être remis en place (%s) : le "
                 "fichier peut être incomplet.\n",
                 CHEMIN_CLIENTS, texteErreur(r.clients.erreurRetour));
    }
}

void direAnnulation(long long numero, const ResultatEtat& r) {
    if (!r.clientExiste) {
        ecriref("Commande n° %lld annulée : le client %d n'existe plus, aucune cagnotte n'est "
                "changée.\n",
                numero, r.client);
        return;
    }
    double apres = deuxDecimales(r.cagnotteApres);
    ecriref("Commande n° %lld annulée : cagnotte du client %d : %.2f → %.2f euros%s\n", numero,
            r.client, deuxDecimales(r.cagnotteAvant), apres,
            apres < 0.0 ? " (cagnotte négative : le crédit de cette commande était déjà dépensé)."
                        : ".");
}

// Vrai si le changement est fait ; sinon la raison est dite.
bool direResultat(long long numero, EtatCommande vers, const ResultatEtat& r) {
    direRetours(numero, r);
    if (r.fait) {
        if (vers == EtatCommande::Annulee) {
            direAnnulation(numero, r);
        } else {
            ecriref("Commande n° %lld %s.\n", numero, nomEtat(vers));
        }
        return true;
    }
    if (r.etats.issue == Issue::GardeSurCaisse) {
        avertirf("Commande n° %lld : le changement n'est pas encore sur le serveur.\n", numero);
        avertir(r.etats.explication);
    } else if (echoue(r.etats) || echoue(r.clients)) {
        direEchec(numero, r);
    } else if (!r.connue) {
        avertirf("Commande n° %lld : aucune commande ne porte ce numéro, rien n'est changé.\n",
                 numero);
    } else if (r.anterieure) {
        avertirf("Commande n° %lld : commande antérieure à la numérotation, rien n'est changé.\n",
                 numero);
    } else {
        avertirf("Commande n° %lld : elle est déjà %s, rien n'est changé.\n", numero,
                 nomEtat(r.avant));
    }
    return false;
}

// Le mot de passe responsable, lu comme l'interface responsable le lit.
bool motDePasseAccepte() {
    std::int32_t acces = affichageConnexion();
    if (acces == 0) {
        return true;
    }
    const char* raison = acces == -1        ? "le mot de passe n'a pas pu être vérifié"
                         : saisieTerminee() ? "aucun mot de passe lu"
                                            : "mot de passe refusé";
    avertirProgramme("%s : aucune commande n'est annulée.\n", raison);
    return false;
}

} // namespace

StatutCommandes changerEtats(Action action, char** numeros, int nbNumeros) {
    EtatCommande vers = versDe(action);
    // Avant tout changement, et une seule fois pour tous les numéros.
    if (vers == EtatCommande::Annulee && !motDePasseAccepte()) {
        return COMMANDES_REFUSEES;
    }
    SourceDonnees source;
    Ouverture o = ouvrirDonnees(source);
    if (o == Ouverture::Echec) {
        return statutSansDonnees(source);
    }
    // Ce qu'une caisse tuée ou privée de serveur a gardé passe d'abord.
    terminerSauvegardesGardees(source);
    ResultatEtat* r = reserver<ResultatEtat>(); // une remarque possible par ligne
    if (r == nullptr) {
        signalerReserveImpossible();
        if (o == Ouverture::Base) {
            fermerDonnees(source);
        }
        return COMMANDES_ILLISIBLES;
    }
    StatutCommandes statut = COMMANDES_LISTEES;
    bool muet = false;
    for (int i = 0; i < nbNumeros; ++i) {
        // Après un serveur muet, les suivants sont gardés sans l'attendre
        // encore : ils partiront dans l'ordre, après lui.
        DemandeEtat demande{0, vers, std::time(nullptr), muet};
        analyserNumeroCommande(numeros[i], numeros[i] + std::strlen(numeros[i]), demande.numero);
        changerEtatCommande(source, demande, *r);
        muet = muet || r->etats.raison == Raison::ServeurMuet; // gardé ou perdu faute de réponse
        annoncerProtection(r->protection);
        if (!direResultat(static_cast<long long>(demande.numero), vers, *r)) {
            statut = COMMANDES_REFUSEES;
        }
    }
    rendre(r);
    if (o == Ouverture::Base) {
        fermerDonnees(source);
    }
    return statut;
}
