// Les données sur un serveur PostgreSQL : quand donnee/base.conf existe, les
// articles, les clients et les commandes vivent dans la base, et les fichiers
// articles.txt, client.txt et commandes.txt ne sont ni lus ni écrits.
// donnee/base.conf tient une chaîne de connexion libpq (mots-clés ou URI) ;
// les lignes vides et celles qui commencent par # sont ignorées. Aucun
// message n'imprime cette chaîne ni un mot de passe : l'hôte, le port et la
// base, ou seulement « le serveur de donnee/base.conf » quand elle en tient un.
#pragma once

#include "shell/texte/chemins.h"

#include "shell/texte/sortie.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

struct pg_conn;   // PGconn de libpq, que seuls les modules de la base connaissent
struct pg_result; // PGresult

constexpr std::size_t TAILLE_CONNEXION = 4096;

// La version du schéma que ce programme lit et écrit (magasin-base creer) ;
// magasin-base migrer y mène une base de toute version antérieure.
constexpr std::int32_t VERSION_SCHEMA = 2;

// Ce qu'une connexion attend du serveur, et ce qu'elle en a eu. Un serveur
// qui ne répond plus (réseau muet) ne fait jamais attendre pour toujours :
// une réponse qui n'est pas venue en DELAI_REPONSE_MS, ou à l'échéance, fait
// abandonner la connexion (store/serveur/base_sql.h).
constexpr long DELAI_REPONSE_MS = 15000;
constexpr long ATTENTE_ANNONCEE_SERVEUR_MS = 2000;

// Pourquoi la dernière connexion a été abandonnée.
enum class Abandon : std::uint8_t { Non, SansReponse, Echeance };

struct DelaisConnexion {
    bool borne;        // « echeance » vaut : tout doit être fini à cette heure
    timespec echeance; // CLOCK_MONOTONIC
    bool annoncer;     // dire l'attente d'une réponse après 2 s (une sauvegarde)
    bool annonce;      // déjà dite
    Abandon abandon;
};

// Où vivent les données d'une session. Sans base.conf, les fichiers.
// Une session garde sa connexion du chargement à la sauvegarde.
struct SourceDonnees {
    bool enBase;
    char connexion[TAILLE_CONNEXION]; // la chaîne de base.conf, jamais imprimée
    pg_conn* ouverte;                 // la connexion de la session, nullptr sinon
    DelaisConnexion delais;           // ceux de toutes ses connexions
    int nbHotes;                      // les serveurs que base.conf nomme, au moins 1
    const char* programme;            // le nom du programme, pour le serveur
    // Les articles et les clients lus avec le schéma à l'ouverture d'une
    // session (Usage::Session), en attente de ses tables ; nullptr sinon.
    pg_result* tablesLues[2];
    // L'ouverture a échoué sur un schéma d'une version antérieure : le
    // message a dit de lancer magasin-base migrer (code 5).
    bool schemaAncien;
};

// Ce que l'ouverture fait une fois connectée.
enum class Usage : std::uint8_t {
    Session,   // le schéma et les deux tables, dans une seule transaction
    Schema,    // le schéma seulement (magasin-commandes, magasin-base)
    Connexion, // rien : magasin-base creer
};

enum class Ouverture {
    Fichiers, // pas de base.conf : rien n'est tenté
    Base,     // connecté, schéma vérifié
    Echec,    // message déjà écrit sur l'erreur standard
};

// Lit donnee/base.conf s'il existe, se connecte et vérifie le schéma (sauf
// Usage::Connexion) ; pour une session, lit aussi ses tables dans la même
// attente du serveur. Ferme la connexion et rend les tables lues.
Ouverture ouvrirDonnees(SourceDonnees& source, Usage usage = Usage::Schema);
void fermerDonnees(SourceDonnees& source);

// Une connexion neuve avec la chaîne déjà lue (sauvegarde, reprise) ; nullptr
// quand le serveur ne répond pas, après le message si « signaler ».
// « serveur » reçoit ce que dit decrireServeur, « raison » le texte de libpq
// sur une ligne, ou une cause neutre quand la chaîne tient un mot de passe.
// La connexion suit source.delais ; avec une échéance, l'attente de la
// connexion même est bornée par le temps qui reste.
pg_conn* connecter(SourceDonnees& source, char (&serveur)[512], char (&raison)[TAILLE_RAISON],
                   bool signaler = true);

// Vrai si la connexion, au repos, n'a rien reçu : un serveur qui parle sans
// qu'on lui ait rien demandé la ferme (il s'arrête, on l'a coupée).
bool connexionAuRepos(pg_conn* connexion);

// « hôte H, port P, base B » pour les messages : l'hôte joint par une
// connexion vivante, même quand base.conf en nomme plusieurs ; ceux de
// base.conf (« hôtes a,b, ports p,q ») quand aucun n'a répondu ; « le serveur
// de donnee/base.conf » pour une connexion dont la chaîne tient un mot de passe.
void decrireServeur(pg_conn* connexion, char (&texte)[512]);

// Le texte d'erreur de libpq sur une ligne, sans saut de ligne final.
void raisonSurUneLigne(const char* message, char (&raison)[TAILLE_RAISON]);

// Celui du résultat d'erreur « erreur », ou de la connexion sans résultat ;
// pour une connexion abandonnée faute de réponse, cette cause. noterRaison
// libère ensuite le résultat.
void raisonDe(pg_conn* connexion, const pg_result* erreur, char (&raison)[TAILLE_RAISON]);
void noterRaison(pg_conn* connexion, pg_result* erreur, char (&raison)[TAILLE_RAISON]);

// Le schéma est-il là, dans la bonne version ? Faux après le message qui dit
// de lancer magasin-base creer, ou migrer pour une version antérieure (alors
// « ancien » vrai). « resultat » est la réponse à SELECT_VERSION_SCHEMA (ses
// lignes ou son erreur).
constexpr const char* SELECT_VERSION_SCHEMA = "SELECT version FROM magasin_schema";
bool verifierSchema(pg_conn* connexion, bool& ancien);
bool jugerSchema(pg_conn* connexion, const pg_result* resultat, bool& ancien);
