// Ce qu'une sauvegarde a fait de chaque fichier, sans rien imprimer : la
// sauvegarde tient le verrou de donnee/ et ne doit jamais attendre un
// terminal. Les sessions en font leurs messages une fois le verrou rendu.
#pragma once

#include "store/disque/remplacement.h"
#include "store/fichiers/fichiers.h"
#include "store/tables/tables.h"

#include <cstdint>

// Ce que la fusion a dû faire d'un changement de cette session.
enum class SorteRemarque : std::uint8_t {
    // Des pertes : le changement n'est pas enregistré, la sauvegarde a échoué
    // pour le code de retour.
    SupprimeAilleurs, // ligne changée ici, supprimée par une autre session
    AjouteAilleurs,   // même clé ajoutée ailleurs avec d'autres valeurs
    TablePleine,      // ajout sans place dans le fichier
    CagnotteDepensee, // la déduction ferait passer la cagnotte sous zéro
    // Une simple remarque : ligne supprimée ici, changée ailleurs, supprimée quand même.
    ChangeAilleursSupprime,
};

struct Remarque {
    SorteRemarque sorte;
    std::int32_t cle;
    float montant; // la déduction non enregistrée (CagnotteDepensee)
};

// Au plus une remarque par ligne de base, une par ajout, et la déduction.
constexpr std::int32_t TAILLE_REMARQUES = 3 * TAILLE_MAX + 1;

struct Remarques {
    std::int32_t nb;
    std::int32_t pertes; // celles qui font échouer la sauvegarde
    Remarque liste[TAILLE_REMARQUES];
};

void ajouterRemarque(Remarques& remarques, SorteRemarque sorte, std::int32_t cle,
                     float montant = 0.0f);

// L'issue d'une sauvegarde, pour un fichier ou une table du serveur.
enum class Issue : std::uint8_t {
    NonDemandee, // rien à faire (panier vide, pas de donnee/commandes.txt)
    Ecrit,       // écrit, peut-être sans certains changements (voir « remarques »)
    Refuse,      // pas remplacé : il ne se relit pas, ou l'autre moitié a échoué
    Echoue,      // l'écriture a échoué ; l'ancien contenu est en place
    // Réservés aux sauvegardes à venir : gardée sur la caisse faute de
    // serveur, refusée parce que l'état de la commande ne le permet pas.
    GardeSurCaisse,
    RefuseEtat,
};

// Pourquoi un fichier n'a pas été écrit, quand ce n'est pas un errno.
enum class Raison : std::uint8_t {
    Systeme,         // « erreur » dit la cause
    IllisibleDepuis, // ne se relit plus : « ligne », enregistrement illisible
    TropDeLignes,    // relu : plus de lignes que la table n'en tient, dès « ligne »
    CommandeEchouee, // la commande n'a pas pu être enregistrée : rien du client non plus
    ClientsEchoue,   // le fichier des clients n'a pas pu être écrit : commande retirée
    ClientSupprime,  // le client de la commande a été supprimé ailleurs : « client »
    Serveur,         // la base PostgreSQL n'a rien enregistré : « explication » le dit
    // Faute de réponse du serveur (injoignable, réseau muet, ligne tenue
    // au-delà de lock_timeout) : rien n'y a été appliqué, ou pas confirmé ;
    // renvoyée sous le même identifiant, la sauvegarde ne l'est jamais deux
    // fois. « explication » le dit aussi.
    ServeurMuet,
};

// L'explication d'un échec sur le serveur, une ligne complète.
constexpr unsigned TAILLE_EXPLICATION = 1280;
constexpr unsigned TAILLE_LIEU = 560;

// Les trois fichiers qu'une sauvegarde peut écrire.
enum class Genre : std::uint8_t { Articles, Clients, Commandes };

struct ResultatFichier {
    Genre genre;
    const char* nom; // le chemin, ou la base (« lieu »), pour les messages
    Issue issue;
    Raison raison;
    int erreur;          // errno de la cause (Raison::Systeme)
    long long ligne;     // où la relecture s'est arrêtée
    std::int32_t client; // le client supprimé ailleurs (Raison::ClientSupprime)
    bool copieGardee;
    char copie[TAILLE_CHEMIN]; // le nom de la copie de l'ancien contenu, s'il y en a une
    // Un retour en arrière raté (commande qu'on n'a pas pu retirer) : sa cause.
    int erreurRetour;
    // Raison::Serveur : le message, vide pour les résultats suivants de la
    // même sauvegarde (il n'est dit qu'une fois).
    char explication[TAILLE_EXPLICATION];
    // La base nommée par les messages quand les données y sont
    // (« la base (hôte H, port P, base B) ») : « nom » y mène alors.
    char lieu[TAILLE_LIEU];
    Remarques remarques;
};

void commencerResultat(ResultatFichier& resultat, Genre genre, const char* nom);

// L'échec d'un fichier : son issue, sa raison, son errno, la ligne en cause.
void noterEchec(ResultatFichier& resultat, Issue issue, Raison raison, int erreur,
                long long ligne = 0);

// Une relecture sous le verrou qui ne s'est pas arrêtée à la fin du fichier :
// le fichier n'est pas remplacé (I4), l'échec est noté avec sa cause. Faux
// dans ce cas, vrai pour une relecture entière.
bool relectureEntiere(ResultatFichier& resultat, const ArretLecture& arret);

// Vrai si tout ce que la session demandait est dans le fichier : écrit sans
// perte, ou rien à faire.
bool resultatComplet(const ResultatFichier& resultat);

// Les avertissements d'un fichier sur l'erreur standard, dans l'ordre : les
// remarques de la fusion, la copie gardée, puis l'échec avec sa cause.
void annoncerResultat(const ResultatFichier& resultat);
