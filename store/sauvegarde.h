// L'étape de sauvegarde : tout ce qu'une session écrit en partant, en un
// seul appel par sorte de session. Les sessions n'écrivent rien elles-mêmes
// et ne prennent aucun verrou : elles font des résultats leurs messages et
// leur code de retour (annoncerResultat, resultatComplet), en un seul endroit.
//
// Une sauvegarde part d'une seule valeur : ce que la session a changé depuis
// son chargement (store/changement.h), calculé une fois. Les fichiers de
// donnee/ la fusionnent aux lignes telles qu'elles sont maintenant
// (store/fusion.h) ; le serveur la reçoit en une transaction, une requête par
// table et par sorte de changement (store/sauvegarde_base.h).
//
// Invariants, cités par leur numéro là où le code les tient et dans les
// épreuves qui les vérifient :
//  I1 Un fichier garde son ancien contenu ou reçoit le nouveau en entier ; un
//     fichier dont le chargement s'était arrêté avant la fin est d'abord
//     gardé dans une copie (resultat.copie).
//  I2 La commande et la cagnotte, les deux ou aucune. Sur les fichiers, la
//     commande est enregistrée d'abord ; si les clients ne peuvent ensuite
//     pas être écrits, elle est retirée ; si elle ne peut pas l'être, les
//     clients ne sont pas écrits pour cette session. Sur le serveur, une
//     seule transaction. La commande d'un client supprimé entre-temps par
//     une autre session n'est pas enregistrée (Raison::ClientSupprime).
//  I3 Rien n'est appliqué deux fois : une reprise sur le serveur vérifie
//     d'abord l'identifiant de la sauvegarde ; une sauvegarde écrite d'avance
//     et laissée par une caisse tuée (store/attente.h) est terminée par la
//     suivante, ce qui est déjà fait reconnu par son empreinte.
//  I4 Jamais remplacer ce qui ne se relit pas : un fichier illisible au
//     chargement, ou changé depuis et qui ne se relit plus en entier, n'est
//     pas remplacé (Issue::Refuse, avec la cause et la ligne).
//  I5 Une déduction ne fait jamais passer une cagnotte sous min(0, sa valeur
//     avant la sauvegarde) : sinon elle n'est pas appliquée, les crédits le
//     sont, et la commande dit ce qui a été déduit. Seule une annulation au
//     comptoir pourra laisser une cagnotte sous zéro.
//  I6 Seuls les changements de cette session sont appliqués à ce que
//     d'autres ont écrit depuis le chargement ; chaque changement qu'on ne
//     peut pas garder est une remarque « perte » du résultat.
//  I7 Exclusion : sur les fichiers, tout l'appel se fait sous un seul verrou
//     commun à toutes les caisses du même magasin (store/disque/verrou.h) ;
//     rien n'est imprimé sous le verrou, tout ce qui est à dire est dans les
//     résultats.
//
// L'arithmétique, la même pour les deux demeures (et pour le comptoir) :
//  - une cagnotte est un float : un crédit, une reprise ou une fusion se
//    calcule en double et se range en float, borné au plus grand float fini ;
//  - le total d'une commande est la somme en float des lignes du
//    récapitulatif, ou la même somme en double si celle-là déborde ; c'est
//    ce double que la commande enregistre ;
//  - deux montants se comparent en centimes, tels que « %.2f » les écrit ;
//    la déduction enregistrée est ce que la cagnotte a vraiment perdu, en
//    centimes.
#pragma once

#include "store/attente.h"
#include "store/changement.h"
#include "store/compte_rendu.h"
#include "store/fichiers/fichiers.h"
#include "store/serveur/base.h"
#include "store/tables/commande.h"
#include "store/tables/tables.h"

#include <cstdint>

// Ce que la sauvegarde d'une table remplit : le fichier relu, la fusion et
// ses index, le nouveau contenu, et le changement de la session. Une session
// le réserve avec ses tables (table.travail) ; sans lui, la sauvegarde en
// réserve un le temps d'un appel.
template <typename Table> struct TravailSauvegarde {
    Table leurs;  // le fichier relu
    Table fusion; // et les changements de la session appliqués
    IndexFusion index;
    char contenu[TAILLE_CONTENU];
    Changement changement;
};

struct ResultatsResponsable {
    ResultatFichier articles;
    ResultatFichier clients;
    EtatProtection protection; // l'écriture d'avance, sur les fichiers
};

// Les tables de la session, depuis les fichiers ou la base de « source » ;
// faux (message dit) si la base ne les a pas données. Un fichier illisible
// donne une table vide, déjà signalée.
bool chargerDonnees(SourceDonnees& source, TableArticles& articles, std::int32_t& nbArticles,
                    TableClients& clients, std::int32_t& nbClients);

// Le catalogue puis les clients, chacun indépendamment de l'autre (dans la
// base : les deux en une transaction, ou aucun).
void enregistrerResponsable(SourceDonnees& source, TableArticles& articles, std::int32_t nbArticles,
                            TableClients& clients, std::int32_t nbClients,
                            ResultatsResponsable& resultats);

// La sortie d'un client : la déduction faite à la caisse, et sa commande.
struct SortieClient {
    float deduit;                 // retiré de la cagnotte à la sortie (0 : rien)
    float cagnotteAvantDeduction; // la cagnotte de la session juste avant
    const Commande* commande;     // nbLignes = 0 : panier vide
};

struct ResultatsClient {
    ResultatFichier clients;
    ResultatFichier commande;
    // Centimes : ce que la cagnotte a vraiment perdu par la déduction (0 si
    // refusée), ce que la commande enregistre.
    long double deduitEnregistre;
    std::int64_t numero;       // celui de la commande enregistrée, 0 sinon
    EtatProtection protection; // l'écriture d'avance
};

void enregistrerClient(SourceDonnees& source, TableClients& clients, std::int32_t nbClients,
                       const SortieClient& sortie, ResultatsClient& resultats);

// Termine les sauvegardes qu'une caisse tuée ou coupée a laissées écrites
// d'avance (store/attente.h), les plus anciennes d'abord : sur les fichiers,
// chacune sous le verrou de donnee/ ; sur le serveur (celles qu'il n'a pas
// reçues), envoyées sous leur identifiant. Dit sur l'erreur standard chacune
// de celles qu'il a terminées, puis les remarques de sa fusion. Toute
// sauvegarde commence par là ; le lancement du programme aussi.
void terminerSauvegardesGardees(SourceDonnees& source);

// Une sauvegarde des fichiers faite hors de cette étape (le comptoir) : sous
// le verrou de donnee/, les sauvegardes laissées d'abord, puis « travail » ;
// leurs messages une fois le verrou rendu.
void sauvegarderSousVerrou(void (*travail)(void* contexte), void* contexte);

// Réécrivent un seul fichier par cette étape, sous le verrou de donnee/ ;
// faux en cas d'échec ou de changement perdu, déjà signalé sur l'erreur
// standard.
bool sauvegardArticles(TableArticles& articles, std::int32_t nbArticles);
bool sauvegarde_clients(TableClients& clients, std::int32_t nbClients);
