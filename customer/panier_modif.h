// Changements du panier : retrait d'une ligne, quantité, remise à zéro. Un
// retrait reprend le crédit de cagnotte de la ligne, à sa quantité actuelle ;
// un changement de quantité le reprend puis crédite la nouvelle quantité :
// la cagnotte est toujours celle chargée plus les crédits des lignes du panier.
#pragma once

#include "store/tables/tables.h"

#include <cstdint>

// Demande une référence et retire la première ligne qui la porte.
void supprimer_article_du_panier(Panier& panier, std::int32_t& nbLignes, TableClients& clients,
                                 std::int32_t nbClients, std::int32_t numClient,
                                 const TableArticles& articles, std::int32_t nbArticles);

// Retire sans rien imprimer la première ligne de référence « ref » et reprend
// son crédit sur la cagnotte du client.
void supprimer_article(Panier& panier, std::int32_t& nbLignes, TableClients& clients,
                       std::int32_t nbClients, std::int32_t numClient,
                       const TableArticles& articles, std::int32_t nbArticles, std::int32_t ref);

// Demande une référence et la nouvelle quantité de la première ligne qui la
// porte. Le crédit de la ligne à l'ancienne quantité est repris, puis celui
// de la nouvelle est versé (refusée comme invalide si la cagnotte en
// deviendrait infinie) ; rien ne change avant qu'une quantité soit admise.
// Les limites ne sont pas vérifiées.
void modifier_quantite_article_panier(Panier& panier, std::int32_t nbLignes, TableClients& clients,
                                      std::int32_t nbClients, std::int32_t numClient,
                                      const TableArticles& articles, std::int32_t nbArticles);

// Vide le panier en reprenant le crédit de chaque ligne, dans l'ordre.
void reinitialiser_panier(Panier& panier, std::int32_t& nbLignes, TableClients& clients,
                          std::int32_t nbClients, std::int32_t numClient,
                          const TableArticles& articles, std::int32_t nbArticles);
