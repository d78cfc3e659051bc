// Les requêtes envoyées au serveur : toujours des paramètres à part du texte
// SQL (PQexecParams), jamais collés dedans.
#pragma once

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>

struct DelaisConnexion; // store/serveur/base.h

// Toute attente d'une réponse est bornée : DELAI_REPONSE_MS (15 s) sans
// réponse, ou l'échéance des délais de la connexion, et la connexion est
// abandonnée (son descripteur fermé dans les deux sens : libpq la voit alors
// perdue, et ne bloque plus). Pendant une sauvegarde, une réponse qui tarde
// plus de 2 s le fait dire une fois (une ligne tenue par une autre caisse,
// le plus souvent). Les envois ne bloquent jamais non plus.

// La connexion suit désormais « delais » ; faux si libpq n'a pas pu l'y relier.
bool suivreDelais(PGconn* c, DelaisConnexion* delais);
DelaisConnexion* delaisDe(const PGconn* c);

// Millisecondes avant l'échéance de « delais » (jamais négatif), ou « sans »
// quand il n'y en a pas.
long resteAvantEcheance(const DelaisConnexion& delais, long sans);

// Attend, sous ces délais, que PQgetResult puisse rendre sans bloquer ou,
// avec « donnees », qu'une suite de COPY soit arrivée : vrai quand on peut
// avancer (ou quand libpq a vu la connexion perdue : il le dira) ; faux quand
// le délai est passé et la connexion abandonnée.
bool attendreServeur(PGconn* c, bool donnees = false);

// PQexecParams sous ces délais : le dernier résultat (une erreur l'emporte),
// ou nullptr si la connexion a manqué avant (PQerrorMessage le dit).
PGresult* executer(PGconn* c, const char* sql, int n = 0, const char* const* valeurs = nullptr);

// Le résultat, ou nullptr si la requête a échoué (le résultat d'erreur est
// alors gardé dans « erreur » quand il est fourni, libéré sinon).
PGresult* requete(PGconn* c, const char* sql, int n = 0, const char* const* valeurs = nullptr,
                  PGresult** erreur = nullptr);

// Une commande sans résultat à lire (BEGIN, UPDATE…) ; faux si elle échoue.
bool commande(PGconn* c, const char* sql, int n = 0, const char* const* valeurs = nullptr,
              PGresult** erreur = nullptr);

// Des requêtes envoyées en file (le mode pipeline de libpq) : toutes partent
// d'un coup, et leurs réponses se lisent ensuite, dans l'ordre : une seule
// attente du serveur au lieu d'une par requête. « resultats » reçoit le
// résultat de chacune (à libérer par PQclear), celles qui suivent une erreur
// étant PGRES_PIPELINE_ABORTED ; dans une transaction ouverte par la file,
// une erreur la laisse à annuler (ROLLBACK). Faux si la connexion a manqué
// avant toutes les réponses : on ne sait pas alors ce que le serveur a fait.
struct RequeteEnFile {
    const char* sql;
    int n;
    const char* const* valeurs;
};
bool envoyerEnFile(PGconn* c, const RequeteEnFile* requetes, int nb, PGresult** resultats);

// Code SQLSTATE d'un résultat d'erreur ("" sans code).
const char* etatSql(const PGresult* erreur);

// Un float comme les fichiers l'écrivent (« %.2f »), et sa relecture par le
// même analyseur que les fichiers : la valeur entière du texte, sinon faux.
void texteDecimal(float valeur, char (&texte)[64]);
bool lireDecimalTexte(const char* texte, float& valeur);
bool lireEntierTexte(const char* texte, std::int32_t& valeur);

// Une date de commande « AAAA-MM-JJTHH:MM:SS+HHMM » en deux paramètres :
// l'heure locale (« AAAA-MM-JJTHH:MM:SS ») et l'écart à UTC en minutes, que
// la requête recompose ((locale::timestamp - make_interval(mins => ecart)) AT
// TIME ZONE 'UTC') : le serveur refuse de lire les écarts au-delà de 15:59,
// qu'une variable TZ peut donner. Faux si le texte n'a pas cette forme.
bool decouperDate(const char* texte, char (&locale)[32], char (&ecart)[16]);

// Un pas de la construction d'un tableau SQL « {a,b,c} » de n éléments dans
// « texte », dont « l » octets sont déjà écrits : l'élément i (i < n) avec son
// séparateur, ou la fermeture (i == n). Faux s'il ne tient pas.
bool elementTableau(char* texte, std::size_t taille, std::size_t& l, std::int32_t i, std::int32_t n,
                    const char* element);

// Un tableau SQL d'entiers « {a,b,c} » dans « texte » ; faux s'il ne tient pas.
bool tableauEntiers(const std::int32_t* valeurs, std::int32_t n, char* texte, std::size_t taille);
