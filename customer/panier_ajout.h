// Ajout d'un article au panier, contrôlé contre les limites du trajet.
#pragma once

#include "store/tables/tables.h"

#include <cstdint>

// Demande une référence du catalogue et une quantité ; refuse la ligne qui,
// à elle seule, dépasse la charge, le volume ou le budget ; sinon crédite la
// cagnotte du client, ajoute la ligne et en imprime le récapitulatif. Panier
// plein : un message, rien n'est demandé. S'arrête dès la fin de l'entrée.
void ajouter_article_au_panier(const SessionClient& session, const TableArticles& articles,
                               std::int32_t nbArticles, TableClients& clients,
                               std::int32_t nbClients, Panier& panier, std::int32_t& nbLignes);
