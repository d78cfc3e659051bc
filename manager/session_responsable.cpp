#include "manager/session_responsable.h"

#include "manager/articles_admin.h"
#include "manager/clients_admin.h"
#include "manager/menu_responsable.h"
#include "shell/dialogue/console.h"
#include "shell/dialogue/entree_perdue.h"
#include "shell/texte/sortie.h"
#include "store/fichiers/fichiers.h"
#include "store/fusion.h"
#include "store/sauvegarde.h"
#include "store/tables/reserve.h"

namespace {

constexpr std::int32_t CHOIX_QUITTER = 11;

// Une opération du menu, sur les tables de la session.
void executerChoix(std::int32_t choix, TableArticles& articles, std::int32_t& nbArticles,
                   TableClients& clients, std::int32_t& nbClients) {
    switch (choix) {
    case 1:
        affichArticles(articles, nbArticles);
        break;
    case 2:
        affichUnArticle(articles, nbArticles);
        break;
    case 3:
        affichUnClient(clients, nbClients);
        break;
    case 4:
        affichClients(clients, nbClients);
        break;
    case 5:
        ajouterArticle(articles, nbArticles, TAILLE_MAX);
        break;
    case 6:
        supprimerArticle(articles, nbArticles);
        break;
    case 7:
        modifierArticle(articles, nbArticles);
        break;
    case 8:
        ajouterClient(clients, nbClients, TAILLE_MAX);
        break;
    case 9:
        affichModifClient(clients.numClient, clients.etat, nbClients);
        break;
    case 10:
        suppressionClient(clients, nbClients);
        break;
    default:
        ecrire("Veuillez entrer un choix valide ! \n");
        break;
    }
}

// Les deux fichiers en une seule étape de sauvegarde. Chaque confirmation
// n'est imprimée que si son fichier a été écrit ; un changement perdu par la
// fusion fait quand même échouer la sortie.
StatutSortie sauvegarder(SourceDonnees& source, TableArticles& articles, std::int32_t nbArticles,
                         TableClients& clients, std::int32_t nbClients,
                         ResultatsResponsable& resultats) {
    enregistrerResponsable(source, articles, nbArticles, clients, nbClients, resultats);
    annoncerProtection(resultats.protection);
    annoncerResultat(resultats.articles);
    annoncerResultat(resultats.clients);
    if (resultats.articles.issue == Issue::Ecrit) {
        ecrire("Sauvegarde des articles effectuée.\n");
    }
    if (resultats.clients.issue == Issue::Ecrit) {
        ecrire("Sauvegarde des clients effectuée.\n");
    }
    bool complet = resultatComplet(resultats.articles) && resultatComplet(resultats.clients);
    return complet ? SORTIE_NORMALE : SORTIE_SAUVEGARDE_ECHOUEE;
}

// Une session finie autrement que par le choix 11 (fin de l'entrée, terminal
// perdu, arrêt demandé) enregistre ses changements comme lui, sans l'adieu ;
// une opération que la fin a coupée n'a rien changé.
StatutSortie interrompre(SourceDonnees& source, TableArticles& articles, std::int32_t nbArticles,
                         TableClients& clients, std::int32_t nbClients,
                         ResultatsResponsable& resultats) {
    if (!changeeDepuisChargement(articles, nbArticles) &&
        !changeeDepuisChargement(clients, nbClients)) {
        annoncerFinEntree("rien n'a été enregistré.");
        return SORTIE_SAISIE_INTERROMPUE;
    }
    if (sauvegarder(source, articles, nbArticles, clients, nbClients, resultats) !=
        SORTIE_NORMALE) {
        annoncerFinEntree("l'enregistrement des changements a échoué.");
        return SORTIE_SAUVEGARDE_ECHOUEE;
    }
    annoncerFinEntree("les changements ont été enregistrés.");
    return SORTIE_SAISIE_INTERROMPUE;
}

// Les tables de la session, ce que leur sauvegarde remplit (le changement de
// la session, le fichier relu, la fusion) et ce qu'elle rapporte, réservés
// d'un bloc à son ouverture. En partant, seul le travail d'une sauvegarde sur
// le serveur se réserve encore, le temps de l'envoyer.
struct TablesResponsable {
    TableArticles articles;
    TableClients clients;
    TravailSauvegarde<TableArticles> travailArticles;
    TravailSauvegarde<TableClients> travailClients;
    ResultatsResponsable resultats;
};

StatutSortie session(SourceDonnees& source, TablesResponsable& t) {
    TableArticles& articles = t.articles;
    TableClients& clients = t.clients;
    std::int32_t nbArticles = 0;
    std::int32_t nbClients = 0;
    // Un fichier illisible a déjà été signalé : la table reste vide ; une
    // base qui ne répond pas arrête la session.
    if (!chargerDonnees(source, articles, nbArticles, clients, nbClients)) {
        return SORTIE_BASE_INDISPONIBLE;
    }
    fermerEntreeAuxSignauxDePerte();
    for (;;) {
        std::int32_t choix = 0;
        menu_resp(choix);
        if (saisieTerminee()) {
            return interrompre(source, articles, nbArticles, clients, nbClients, t.resultats);
        }
        if (choix == CHOIX_QUITTER) {
            StatutSortie statut =
                sauvegarder(source, articles, nbArticles, clients, nbClients, t.resultats);
            ecrire("Au revoir !\n");
            return statut;
        }
        executerChoix(choix, articles, nbArticles, clients, nbClients);
        if (saisieTerminee()) {
            return interrompre(source, articles, nbArticles, clients, nbClients, t.resultats);
        }
    }
}

} // namespace

StatutSortie global_resp(SourceDonnees& source) {
    TablesResponsable* t = reserver<TablesResponsable>();
    if (t == nullptr) {
        signalerReserveImpossible();
        return SORTIE_MEMOIRE_INSUFFISANTE;
    }
    t->articles.travail = &t->travailArticles;
    t->clients.travail = &t->travailClients;
    StatutSortie statut = session(source, *t);
    rendre(t);
    return statut;
}
