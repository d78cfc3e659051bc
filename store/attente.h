// Une sauvegarde écrite d'avance. Avant de toucher un fichier de données, la
// sauvegarde écrit, mis sur disque, ce qu'elle va faire : son changement (sa
// forme écrite, store/changement.h), son identifiant, l'empreinte de chaque
// fichier avant et après, la ligne de commande qu'elle ajoute. Elle l'enlève
// une fois tout fait. Une sauvegarde tuée ou coupée laisse donc son
// enregistrement, que la suivante (ou le prochain lancement) termine :
// l'empreinte dit quelle partie est déjà faite, jamais refaite.
//
// Le fichier : donnee/.attente-<date UTC, à la nanoseconde>-<identifiant>,
// les plus anciens d'abord dans l'ordre des noms. Son texte, versionné :
//   magasin-attente 1
//   id <identifiant>
//   quand <secondes depuis 1970>
//   demeure <fichiers|serveur>
//   partie <articles|clients> <présent 0|1> <taille> <hachage> <taille> <hachage>
//          <copie 0|1> <longueur>\n<le nouveau contenu>
//   <commande|etat> <taille du fichier avant> <hachage de la ligne>
//   ligne <longueur>\n<la ligne de commande ajoutée, saut de ligne compris>
//   <le changement, « magasin-changement … » jusqu'à « fin »>
// « partie », « commande » et « ligne » ne sont là que pour ce que la
// sauvegarde écrit.
#pragma once

#include "store/changement.h"
#include "store/compte_rendu.h"
#include "store/disque/empreinte.h"
#include "store/fichiers/fichiers.h"
#include "store/fichiers/journal_commandes.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

constexpr std::size_t TAILLE_IDENTIFIANT = 40;

// Un identifiant de sauvegarde, unique d'une caisse à l'autre.
void identifiantSauvegarde(char (&id)[TAILLE_IDENTIFIANT]);

// Un fichier remplacé : ses empreintes avant et après, et son nouveau
// contenu (dans le texte de l'enregistrement à la relecture).
struct PartieAttente {
    bool ecrite;  // la sauvegarde remplace ce fichier
    bool present; // il existait avant
    Empreinte avant;
    Empreinte apres;
    bool copierAvant; // l'ancien contenu gardé d'abord dans une copie
    const char* contenu;
    std::size_t longueur;
};

struct Attente {
    char id[TAILLE_IDENTIFIANT];
    std::time_t quand;
    // L'heure de son écriture, à la nanoseconde, pour son nom : deux
    // sauvegardes de la même seconde (deux changements au comptoir) se
    // suivent dans l'ordre. « quand » est la date de la sauvegarde.
    timespec ecrite;
    // Pour le serveur (gardée sur la caisse en attendant sa réponse), ou
    // pour les fichiers de donnee/.
    bool serveur;
    PartieAttente articles;
    PartieAttente clients;
    // La ligne ajoutée à donnee/commandes.txt (longueurLigne 0 : aucune), et
    // la taille du fichier avant elle (un saut de ligne peut la précéder).
    std::uint64_t tailleCommandesAvant;
    std::size_t longueurLigne;
    // La ligne va à donnee/etats_commandes.txt (un changement d'état au
    // comptoir), et non à donnee/commandes.txt.
    bool ligneEtat;
    char ligne[TAILLE_COMMANDE];
    const Changement* changement; // écrit tel quel, ou rempli à la relecture
    char chemin[TAILLE_CHEMIN];   // le fichier de l'enregistrement, une fois écrit
    // Le fichier ouvert et verrouillé (flock) par qui l'a écrit, tant que sa
    // sauvegarde est en route, ou par qui le reprend : -1 sinon. Personne ne
    // reprend une sauvegarde en route, ni deux fois la même.
    int fd;
};

// Le texte d'un enregistrement et son changement tiennent ici.
constexpr std::size_t TAILLE_TEXTE_ATTENTE =
    1024 * static_cast<std::size_t>(TAILLE_MAX) + 2 * TAILLE_CONTENU + TAILLE_COMMANDE + 16384;
struct TexteAttente {
    char octets[TAILLE_TEXTE_ATTENTE];
};

// Ce que devient l'écriture d'avance d'une sauvegarde, pour ses messages.
enum class Protection : std::uint8_t {
    Aucune,       // rien à protéger (changement vide)
    Ecrite,       // écrite d'avance, enlevée une fois tout fait
    LectureSeule, // donnee/ ne permet pas de la créer : la sauvegarde se fait sans
    Impossible,   // une autre cause (« erreur ») : la sauvegarde ne touche à rien
};

struct EtatProtection {
    Protection protection;
    int erreur;
};

// L'empreinte d'un fichier de donnee/ tel qu'il est ; « present » faux s'il
// n'existe pas. Faux avec « erreur » s'il ne se lit pas.
bool empreinteActuelle(const char* chemin, bool& present, Empreinte& empreinte, int& erreur);

// Écrit l'enregistrement (un temporaire mis sur disque, renommé, le dossier
// mis sur disque) ; « a.chemin » reçoit son nom. Faux avec « erreur ».
bool ecrireAttente(Attente& a, TexteAttente& texte, int& erreur);

// L'enlève, une fois la sauvegarde entièrement faite, et rend son verrou.
void retirerAttente(Attente& a);

// Le laisse en place et rend son verrou.
void lacherAttente(Attente& a);

// Les enregistrements laissés dans donnee/, les plus anciens d'abord : au
// plus « max » noms dans « noms ». Le nombre trouvé (peut dépasser max).
constexpr std::int32_t ATTENTES_PAR_PASSE = 16;
std::int32_t listerAttentes(char (*noms)[TAILLE_CHEMIN], std::int32_t max);

// Vrai si donnee/ tient un enregistrement, même à moitié écrit : sans lui,
// il n'y a rien à reprendre (et aucun verrou à prendre pour le savoir).
bool attentesPresentes();

// Enlève les enregistrements à moitié écrits (« .partiel ») qu'une
// sauvegarde tuée avant d'avoir rien touché a laissés : tous sous le verrou
// de donnee/ ; sans lui (le serveur), ceux que personne ne tient plus.
void nettoyerAttentesPartielles(bool sousVerrou);

// Prend et relit l'enregistrement « chemin », son changement dans « lu » ;
// faux s'il ne se lit pas en entier, avec EBUSY s'il est en route (sa
// sauvegarde le tient encore) et ENOENT s'il n'est plus là. Pris, il est à
// rendre par retirerAttente ou lacherAttente.
bool lireAttente(const char* chemin, Attente& a, Changement& lu, TexteAttente& texte, int& erreur);

// La date d'un enregistrement telle que les messages la montrent, en heure
// locale (« 2027-01-02 11:52:03 »).
void texteDateAttente(std::time_t quand, char (&texte)[32]);

// Les avertissements de la protection, une fois le verrou rendu.
void annoncerProtection(const EtatProtection& etat);

// L'écriture d'avance d'une sauvegarde, réservée avec elle : ce qu'elle va
// faire, puis l'enregistrement tant qu'il le faut.
struct Avance {
    Attente* attente;
    TexteAttente* texte;
    EtatProtection etat;
};

// Un identifiant neuf, rien d'écrit encore.
void commencerAvance(Avance& v, const Changement& changement, bool serveur);

// Sur disque avant tout fichier touché ou toute requête ; une sauvegarde vide
// n'en laisse pas. Faux si elle n'a pas pu l'être (sauf dans un donnee/ où
// rien ne se crée, qui se sauvegarde sans) : la sauvegarde ne touche alors à
// rien.
bool ecrireAvance(Avance& v);

// Tout est fait (ou dit) : l'enregistrement est enlevé, sauf « garder » (le
// serveur n'a pas répondu : il attend sur la caisse).
void finirAvance(Avance& v, bool garder = false);
