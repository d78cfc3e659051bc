#include "customer/session_client.h"

#include "customer/accueil_client.h"
#include "customer/cagnotte.h"
#include "customer/ligne_panier.h"
#include "customer/menu_client.h"
#include "customer/panier_ajout.h"
#include "customer/panier_modif.h"
#include "customer/panier_recap.h"
#include "shell/dialogue/console.h"
#include "shell/texte/centimes.h"
#include "shell/texte/sortie.h"
#include "store/fichiers/fichiers.h"
#include "store/sauvegarde.h"
#include "store/tables/reserve.h"

#include <ctime>
#include <limits>

namespace {

// Les tables de la session et leurs nombres de lignes, avec ce que la
// sauvegarde remplit et rapporte : réservés d'un bloc à son ouverture. En
// partant, seuls la ligne de la commande (fichiers) ou le travail de la
// sauvegarde (serveur) se réservent encore, le temps de l'écrire.
struct TablesClient {
    TableArticles articles;
    std::int32_t nbArticles;
    TableClients clients;
    std::int32_t nbClients;
    Panier panier;
    std::int32_t nbLignes;
    SessionClient session;
    TravailSauvegarde<TableClients> travailClients;
    Commande commande; // le panier emporté, en valeur
    ResultatsClient resultats;
};

void executerChoix(std::int32_t choix, TablesClient& t) {
    switch (choix) {
    case 1:
        affiche_recap_panier(t.panier, t.nbLignes, t.articles, t.nbArticles, t.clients, t.nbClients,
                             t.session.numClient, t.session.volumeDisponible, t.session.chargeMax);
        break;
    case 2:
        ajouter_article_au_panier(t.session, t.articles, t.nbArticles, t.clients, t.nbClients,
                                  t.panier, t.nbLignes);
        break;
    case 3:
        supprimer_article_du_panier(t.panier, t.nbLignes, t.clients, t.nbClients,
                                    t.session.numClient, t.articles, t.nbArticles);
        break;
    case 4:
        modifier_quantite_article_panier(t.panier, t.nbLignes, t.clients, t.nbClients,
                                         t.session.numClient, t.articles, t.nbArticles);
        break;
    case 5:
        // This call prints nothing itself, hence the message here.
        reinitialiser_panier(t.panier, t.nbLignes, t.clients, t.nbClients, t.session.numClient,
                             t.articles, t.nbArticles);
        ecrire("Le panier a été réinitialisé.\n");
        break;
    default: // 0 : rien, le menu revient
        break;
    }
}

// Le numéro à donner au comptoir et ce qui reste à payer au retrait.
void confirmerCommande(const Commande& commande, const ResultatsClient& resultats) {
    char reste[TAILLE_TEXTE_CENTIMES];
    texteCentimes(centimesAffiches(commande.total) - resultats.deduitEnregistre, reste);
    ecriref("Commande n° %lld enregistrée : %s euros à payer au retrait.\n",
            static_cast<long long>(resultats.numero), reste);
}

// Gardée sur la caisse faute de serveur : la déduction demandée n'est pas
// encore sûre, le numéro pas encore donné.
void confirmerCommandeGardee(const Commande& commande, float deduit) {
    char reste[TAILLE_TEXTE_CENTIMES];
    texteCentimes(centimesAffiches(commande.total) - centimesAffiches(deduit), reste);
    ecriref("Commande gardée sur cette caisse : %s euros à payer au retrait (montant "
            "provisoire) ; son numéro sera donné quand le serveur répondra.\n",
            reste);
}

// Dépense facultative, puis clients et commande en une seule étape de
// sauvegarde, adieu. Les deux lectures sont uniques : une réponse illisible
// (lettres, fin de l'entrée) vaut « non », un montant illisible est refusé
// par deduire_cagnotte.
StatutSortie quitter(SourceDonnees& source, TablesClient& t) {
    ecrire("Voulez-vous déduire de votre cagnotte avant de quitter ? (1 pour Oui, 0 pour Non) : ");
    std::int32_t reponse = 0;
    SortieClient sortie = {};
    // Le total du récapitulatif : la déduction ne le dépasse pas.
    float total = totauxPanier(t.panier, t.nbLignes, t.articles, t.nbArticles).prix;
    std::int32_t i = trouver_index_client(t.session.numClient, t.clients.numClient, t.nbClients);
    float avant = i >= 0 ? t.clients.cagnotte[i] : 0.0f;
    if (saisirEntier(reponse) == Lecture::Ok && reponse == 1) {
        ecrire("Entrez le montant à déduire de votre cagnotte : ");
        float montant = 0.0f;
        if (saisirDecimal(montant) != Lecture::Ok) {
            montant = std::numeric_limits<float>::quiet_NaN();
        }
        if (deduire_cagnotte(t.session.numClient, t.clients, t.nbClients, montant, total)) {
            ecrire("Le montant a été déduit de votre cagnotte.\n");
            sortie.deduit = montant == 0.0f ? 0.0f : montant; // « -0 » s'écrit 0.00
            sortie.cagnotteAvantDeduction = avant;
        }
    }
    construireCommande(t.commande, t.session.numClient, total, t.panier, t.nbLignes, t.articles,
                       t.nbArticles, std::time(nullptr));
    // Le crédit de la session : la cagnotte d'avant la déduction moins celle
    // du chargement, en centimes affichés ; une annulation le reprendra.
    t.commande.numero = 0;
    t.commande.credit =
        i >= 0 ? centimesAffiches(avant) - centimesAffiches(t.clients.origine.cagnotte[i]) : 0.0L;
    sortie.commande = &t.commande;
    ResultatsClient& resultats = t.resultats;
    enregistrerClient(source, t.clients, t.nbClients, sortie, resultats);
    annoncerProtection(resultats.protection);
    t.commande.numero = resultats.numero;
    // La cause d'abord : la commande quand c'est elle qui a empêché le reste.
    bool commandeDAbord = resultats.clients.raison == Raison::CommandeEchouee;
    annoncerResultat(commandeDAbord ? resultats.commande : resultats.clients);
    annoncerResultat(commandeDAbord ? resultats.clients : resultats.commande);
    if (resultats.commande.issue == Issue::Ecrit) {
        confirmerCommande(t.commande, resultats);
    } else if (resultats.commande.issue == Issue::GardeSurCaisse) {
        confirmerCommandeGardee(t.commande, sortie.deduit);
    }
    ecrire("Au revoir !\n");
    bool complet = resultatComplet(resultats.clients) && resultatComplet(resultats.commande);
    return complet ? SORTIE_NORMALE : SORTIE_SAUVEGARDE_ECHOUEE;
}

StatutSortie session(SourceDonnees& source, TablesClient& t) {
    t.nbLignes = 0;
    // Negative means no budget and switches off the check in signalerDepassements, unless the
    // welcome step sets one.
    t.session.budget = -1.0f;
    if (!chargerDonnees(source, t.articles, t.nbArticles, t.clients, t.nbClients)) {
        return SORTIE_BASE_INDISPONIBLE;
    }
    bool admis = false;
    StatutSortie accueil = configurer_session_client(t.clients, t.nbClients, t.session, admis);
    // admis, not the status, decides whether the visit goes on; the status is only passed up.
    if (!admis) {
        return accueil;
    }
    for (;;) {
        std::int32_t choix = 0;
        menu_client(choix);
        // Must come before choix is used: at end of input it still holds 0, which executerChoix
        // would take as nothing to do, and the menu would come back without end.
        if (saisieTerminee()) {
            return SORTIE_SAISIE_INTERROMPUE;
        }
        if (choix == 9) {
            return quitter(source, t);
        }
        executerChoix(choix, t);
        // An action may also have met the end of input; leaving here skips quitter, so nothing is
        // saved.
        if (saisieTerminee()) {
            return SORTIE_SAISIE_INTERROMPUE;
        }
    }
}

} // namespace

StatutSortie global_client(SourceDonnees& source) {
    TablesClient* t = reserver<TablesClient>();
    if (t == nullptr) {
        signalerReserveImpossible();
        return SORTIE_MEMOIRE_INSUFFISANTE;
    }
    // Linked before session runs, so the table reaches loading and saving with its working area in
    // place.
    t->clients.travail = &t->travailClients;
    StatutSortie statut = session(source, *t);
    // Reached for each outcome, because session reports by return value; the block is released
    // once, here.
    rendre(t);
    return statut;
}
