// Les commandes enregistrées dans la base, rendues ligne à ligne dans le
// format de donnee/commandes.txt : magasin-commandes les lit et magasin-base
// les exporte comme elles auraient été écrites dans le fichier.
#pragma once

#include "shell/texte/centimes.h"
#include "shell/texte/sortie.h"
#include "store/tables/commande.h"

#include <cstddef>
#include <cstdint>

struct pg_conn;
struct pg_result;

// Les lignes d'un « COPY (SELECT …) TO STDOUT » au format texte, une à une,
// sans leur saut de ligne : « traiter » reçoit les octets mêmes de libpq, qu'il
// peut changer sur place (champsCopie). Aussi pour l'export des tables. Faux
// si « traiter » a refusé une ligne (la suite est lue sans lui) ou si le
// serveur a échoué (« erreur » reçoit alors son résultat, quand il y en a un ;
// sinon PQerrorMessage dit la cause).
bool parcourirCopie(pg_conn* connexion, const char* sql,
                    bool (*traiter)(char* ligne, std::size_t longueur, void* contexte),
                    void* contexte, pg_result** erreur);

// Découpe sur place une ligne de COPY en ses champs, chacun débarrassé de ses
// échappements (\t, \\…) et fini par un zéro, bout à bout depuis « ligne » ;
// un champ nul (\N) devient vide, comme PQgetvalue le rend. ligne[longueur]
// doit pouvoir recevoir le dernier zéro (libpq y met le sien). Le nombre de
// champs, ou -1 s'il y en a plus de « max ».
int champsCopie(char* ligne, std::size_t longueur, char** champs, int max);

// Appelle « traiter » pour chaque commande, dans l'ordre de leurs numéros,
// avec sa ligne entière (sans saut de ligne), quelle que soit sa longueur :
// lue par COPY, jamais coupée. La ligne est celle du fichier, numéro (l'id)
// et crédit compris ; une commande antérieure à la numérotation a la ligne
// d'alors, sans eux (son numéro est son rang : migrer et importer les font
// égaux). Faux si le serveur ne les a pas données ; « raison » reçoit alors
// le texte de libpq.
bool parcourirCommandesBase(pg_conn* connexion,
                            void (*traiter)(const char* ligne, std::size_t longueur,
                                            void* contexte),
                            void* contexte, char (&raison)[TAILLE_RAISON]);

// Appelle « traiter » pour chaque changement d'état de commande, dans l'ordre
// où ils ont été faits, avec sa ligne au format de donnee/etats_commandes.txt
// (<n°>\t<date>\t<prete|retiree|annulee>, sans saut de ligne). Mêmes retours
// que parcourirCommandesBase.
bool parcourirEtatsBase(pg_conn* connexion,
                        void (*traiter)(const char* ligne, std::size_t longueur, void* contexte),
                        void* contexte, char (&raison)[TAILLE_RAISON]);

// Ce qu'un enregistrement de commande remplit en chemin : trois tableaux SQL
// d'au plus TAILLE_MAX éléments, hors de la pile avec la sauvegarde.
struct TamponsCommandeBase {
    char refs[TAILLE_MAX * 12 + 4];
    char qtes[TAILLE_MAX * 12 + 4];
    char prix[TAILLE_MAX * 48 + 4];
};

// Les paramètres d'une commande pour la base : la date telle que la ligne du
// fichier l'écrit, et en deux morceaux pour la recomposer en timestamptz
// (decouperDate), le total, la déduction et le crédit « %.2f », ses lignes
// en tableaux.
struct ParametresCommandeBase {
    char date[TAILLE_DATE_COMMANDE];
    char locale[32];
    char ecart[16];
    char client[16];
    char total[400]; // un double « %.2f » : jusqu'à 309 chiffres
    char deduit[TAILLE_TEXTE_CENTIMES];
    char credit[TAILLE_TEXTE_CENTIMES];
    const char* refs;
    const char* qtes;
    const char* prix;
};
// « deduit » en centimes, comme le crédit de la commande.
bool parametresCommandeBase(const Commande& commande, long double deduit,
                            TamponsCommandeBase& tampons, ParametresCommandeBase& p);

// La commande et ses lignes, faites de la commande même, dans la
// transaction de la sauvegarde « id » : la date telle que la ligne du fichier
// l'écrit, avec la même en timestamptz à côté ; « numero » reçoit son id. La
// ligne de son client est verrouillée contre une suppression jusqu'à la
// validation ; un client supprimé entre-temps ne reçoit pas de commande
// (« clientAbsent », rien n'est écrit). Faux si le serveur la refuse
// (« erreur » reçoit alors son résultat) ou si elle ne tient pas.
bool enregistrerCommandeBase(pg_conn* connexion, const Commande& commande, long double deduit,
                             const char* id, TamponsCommandeBase& tampons, std::int64_t& numero,
                             bool& clientAbsent, pg_result** erreur);

// L'id rendu par le serveur (RETURNING id) ; faux s'il ne se lit pas.
bool lireNumeroCommande(const char* texte, std::int64_t& numero);
