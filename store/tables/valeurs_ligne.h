// Les valeurs d'une ligne de commande ou de panier (un article, une
// quantité) : calculées d'une seule façon pour le panier du client, la ligne
// enregistrée et la liste des commandes, qui montrent ainsi les mêmes nombres.
#pragma once

#include "store/tables/tables.h"

#include <cstdint>

// Valeurs unitaires de l'article et produits par la quantité, en float.
struct ValeursLigne {
    float poidsUnitaire;  // kg
    float volumeUnitaire; // litres
    float prixUnitaire;   // euros
    float poids;
    float volume;
    float prix;
};

// Valeurs de « qte » exemplaires de l'article de la ligne « indexArticle » du
// catalogue ; un indice négatif (article absent) compte pour un article nul.
ValeursLigne valeursLigne(const TableArticles& articles, std::int32_t indexArticle,
                          std::int32_t qte);

// Même chose en cherchant la référence parmi les nbArticles lignes du catalogue.
ValeursLigne valeursLigneRef(const TableArticles& articles, std::int32_t nbArticles,
                             std::int32_t ref, std::int32_t qte);

// Prix d'une ligne : prix unitaire fois la quantité, en float comme le
// récapitulatif du panier.
float prixDeLigne(float prixUnitaire, std::int32_t qte);
