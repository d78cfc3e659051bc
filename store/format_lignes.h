// Le format d'une ligne de donnee/articles.txt et de donnee/client.txt, écrit
// ici seulement : les chargeurs, les écrivains de la sauvegarde et tout import
// ou export d'une autre demeure des données passent par ce module. La ligne de
// donnee/commandes.txt a le sien (store/ligne_commande.h).
//   article : « \t <réf>\t  <poids>\t <volume>\t <prix>\n »
//   client  : « <numéro> <cagnotte> <état>\n »
// les décimaux écrits « %.2f » (jamais -0.00). À la lecture, des blancs
// quelconques séparent les champs : un enregistrement peut couvrir plusieurs
// lignes, ou une ligne en tenir plusieurs.
#pragma once

#include "shell/flux.h"
#include "store/tables.h"

#include <cstddef>
#include <cstdint>

// Un enregistrement lu, pas encore rangé dans la table : un enregistrement
// incomplet ne touche à rien.
struct ArticleLu {
    std::int32_t ref;
    float poids;
    float volume;
    float prix;
};
struct ClientLu {
    std::int32_t numClient;
    float cagnotte;
    std::int32_t etat;
};

// Lisent l'enregistrement suivant du flux ; faux si un champ manque ou ne se
// lit pas (flux.erreur dit alors si c'est une erreur de lecture).
bool lireArticle(Flux& flux, ArticleLu& article);
bool lireClient(Flux& flux, ClientLu& client);

// Rangent l'enregistrement lu à la ligne i de la table.
void rangerArticle(TableArticles& table, std::int32_t i, const ArticleLu& article);
void rangerClient(TableClients& table, std::int32_t i, const ClientLu& client);

// Ajoutent la ligne i de la table au format du fichier à la suite des
// « longueur » octets de « texte » (« capacite » en tout) ; faux, sans rien
// ajouter, si elle n'y tient pas.
bool ecrireArticle(const LignesArticles& table, std::int32_t i, char* texte, std::size_t capacite,
                   std::size_t& longueur);
bool ecrireClient(const LignesClients& table, std::int32_t i, char* texte, std::size_t capacite,
                  std::size_t& longueur);
