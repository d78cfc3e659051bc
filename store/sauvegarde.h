// L'étape de sauvegarde : tout ce qu'une session écrit en partant, en un
// seul appel par sorte de session. Les sessions n'écrivent rien elles-mêmes
// et ne prennent aucun verrou : elles font des résultats leurs messages et
// leur code de retour (annoncerResultat, resultatComplet).
//
// Contrat, quel que soit l'endroit où vivent les données (aujourd'hui les
// fichiers de donnee/) :
//  - Exclusion : tout l'appel se fait sous un seul verrou commun à toutes les
//    caisses du même magasin. Une attente de plus de 2 secondes est dite une
//    fois sur l'erreur standard ; un signal de fin pendant l'attente termine
//    le programme après avoir dit que rien n'est enregistré ; une fois le
//    verrou tenu, les signaux attendent la fin de l'appel (store/disque/verrou.h).
//  - Rien n'est imprimé sous le verrou : tout ce qui est à dire est dans les
//    résultats, un par fichier.
//  - Relecture et fusion : ce que d'autres sessions ont écrit depuis le
//    chargement est relu et gardé ; seuls les changements de cette session y
//    sont appliqués (store/fusion.h). Chaque changement que la fusion ne peut
//    pas garder est une remarque « perte » du résultat.
//  - Jamais remplacer ce qui ne se relit pas : un fichier illisible au
//    chargement, ou changé depuis et qui ne se relit plus en entier, n'est pas
//    remplacé (Issue::Refuse, avec la cause et la ligne).
//  - Chaque fichier garde son ancien contenu ou reçoit le nouveau en entier ;
//    un fichier dont le chargement s'était arrêté avant la fin est d'abord
//    gardé dans une copie (resultat.copie).
//  - Client : la commande et la cagnotte, les deux ou aucune. La commande est
//    enregistrée d'abord ; si les clients ne peuvent ensuite pas être écrits,
//    elle est retirée ; si elle ne peut pas l'être, les clients ne sont pas
//    écrits pour cette session. Une déduction qui ferait passer la cagnotte
//    sous zéro n'est pas appliquée et la commande dit ce qui l'a été.
#pragma once

#include "store/compte_rendu.h"
#include "store/fichiers/fichiers.h"
#include "store/fichiers/journal_commandes.h"
#include "store/fusion.h"
#include "store/serveur/base.h"
#include "store/tables/tables.h"

#include <cstdint>

// Ce que la sauvegarde d'une table remplit : le fichier relu, la fusion et
// ses index, le nouveau contenu. Une session le réserve avec ses tables
// (table.travail) ; sans lui, la sauvegarde en réserve un le temps d'un appel.
template <typename Table> struct TravailSauvegarde {
    Table leurs;  // le fichier relu
    Table fusion; // et les changements de la session appliqués
    IndexFusion index;
    char contenu[TAILLE_CONTENU];
};

struct ResultatsResponsable {
    ResultatFichier articles;
    ResultatFichier clients;
};

// Les tables de la session, depuis les fichiers ou la base de « source » ;
// faux (message dit) si la base ne les a pas données. Un fichier illisible
// donne une table vide, déjà signalée.
bool chargerDonnees(SourceDonnees& source, TableArticles& articles, std::int32_t& nbArticles,
                    TableClients& clients, std::int32_t& nbClients);

// Le catalogue puis les clients, chacun indépendamment de l'autre (dans la
// base : les deux en une transaction, ou aucun).
void enregistrerResponsable(const SourceDonnees& source, TableArticles& articles,
                            std::int32_t nbArticles, TableClients& clients, std::int32_t nbClients,
                            ResultatsResponsable& resultats);

// La sortie d'un client : la déduction faite à la caisse, et sa commande.
struct SortieClient {
    float deduit;                 // retiré de la cagnotte à la sortie (0 : rien)
    float cagnotteAvantDeduction; // la cagnotte de la session juste avant
    Commande commande;            // commande.nbLignes = 0 : panier vide
};

struct ResultatsClient {
    ResultatFichier clients;
    ResultatFichier commande;
    float deduitEnregistre; // la déduction vraiment appliquée (0 si refusée)
};

void enregistrerClient(const SourceDonnees& source, TableClients& clients, std::int32_t nbClients,
                       const SortieClient& sortie, ResultatsClient& resultats);

// Réécrivent un seul fichier par cette étape, sous le verrou de donnee/ ;
// faux en cas d'échec ou de changement perdu, déjà signalé sur l'erreur
// standard.
bool sauvegardArticles(TableArticles& articles, std::int32_t nbArticles);
bool sauvegarde_clients(TableClients& clients, std::int32_t nbClients);
