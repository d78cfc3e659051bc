// Les trois opérations de magasin-base, sur une connexion ouverte avec
// donnee/base.conf. Chacune rend vrai si elle a réussi, faux après ses
// messages (rien n'a alors changé dans la base).
#pragma once

struct pg_conn;

// Crée les tables qui manquent et note la version du schéma ; une base déjà
// prête ne change pas. Une autre version du schéma est refusée.
bool creerSchema(pg_conn* connexion);

// Charge donnee/articles.txt, client.txt et commandes.txt, sans limite de
// nombre, en une transaction. Une base qui a déjà des lignes est refusée,
// sauf « remplacer ».
bool importerFichiers(pg_conn* connexion, bool remplacer);

// Écrit les trois fichiers dans « dossier » (créé s'il manque), d'un seul
// instantané de la base.
bool exporterFichiers(pg_conn* connexion, const char* dossier);
