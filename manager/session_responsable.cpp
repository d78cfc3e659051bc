#include "manager/session_responsable.h"

#include "manager/articles_admin.h"
#include "manager/clients_admin.h"
#include "manager/menu_responsable.h"
#include "shell/console.h"
#include "shell/sortie.h"
#include "store/fichiers.h"
#include "store/sauvegarde.h"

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
StatutSortie sauvegarderEtQuitter(const SourceDonnees& source, TableArticles& articles,
                                  std::int32_t nbArticles, TableClients& clients,
                                  std::int32_t nbClients) {
    ResultatsResponsable resultats;
    enregistrerResponsable(source, articles, nbArticles, clients, nbClients, resultats);
    annoncerResultat(resultats.articles);
    annoncerResultat(resultats.clients);
    if (resultats.articles.issue == Issue::Ecrit) {
        ecrire("Sauvegarde des articles effectuée.\n");
    }
    if (resultats.clients.issue == Issue::Ecrit) {
        ecrire("Sauvegarde des clients effectuée.\n");
    }
    ecrire("Au revoir !\n");
    bool complet = resultatComplet(resultats.articles) && resultatComplet(resultats.clients);
    return complet ? SORTIE_NORMALE : SORTIE_SAUVEGARDE_ECHOUEE;
}

} // namespace

StatutSortie global_resp(SourceDonnees& source) {
    TableArticles articles{};
    TableClients clients{};
    std::int32_t nbArticles = 0;
    std::int32_t nbClients = 0;
    // Un fichier illisible a déjà été signalé : la table reste vide ; une
    // base qui ne répond pas arrête la session.
    if (!chargerDonnees(source, articles, nbArticles, clients, nbClients)) {
        return SORTIE_BASE_INDISPONIBLE;
    }
    for (;;) {
        std::int32_t choix = 0;
        menu_resp(choix);
        if (saisieTerminee()) {
            return SORTIE_SAISIE_INTERROMPUE;
        }
        if (choix == CHOIX_QUITTER) {
            return sauvegarderEtQuitter(source, articles, nbArticles, clients, nbClients);
        }
        executerChoix(choix, articles, nbArticles, clients, nbClients);
        // Une fin de l'entrée au milieu d'une opération arrête tout, sans sauvegarde.
        if (saisieTerminee()) {
            return SORTIE_SAISIE_INTERROMPUE;
        }
    }
}
