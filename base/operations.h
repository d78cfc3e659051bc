// Les opérations de magasin-base, sur une connexion ouverte avec
// donnee/base.conf. Chacune rend vrai si elle a réussi, faux après ses
// messages (rien n'a alors changé dans la base).
#pragma once

#include <cstdint>

struct pg_conn;

enum class FinCreation : std::uint8_t {
    Faite,
    Echouee,
    SchemaAncien, // une version antérieure : c'est migrer qu'il faut
};

// Crée les tables et note la version du schéma ; une base déjà prête ne
// change pas. Une autre version du schéma est refusée.
FinCreation creerSchema(pg_conn* connexion);

// Mène le schéma d'une version antérieure à VERSION_SCHEMA, en une
// transaction, sans perdre une ligne ; à jour, ne change rien.
bool migrerSchema(pg_conn* connexion);

// Charge donnee/articles.txt, client.txt et commandes.txt, sans limite de
// nombre, en une transaction. Une base qui a déjà des lignes est refusée,
// sauf « remplacer ».
bool importerFichiers(pg_conn* connexion, bool remplacer);

// Écrit les trois fichiers dans « dossier » (créé s'il manque), d'un seul
// instantané de la base.
bool exporterFichiers(pg_conn* connexion, const char* dossier);
