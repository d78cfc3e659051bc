// Ce que magasin-commandes écrit sur la sortie standard : l'en-tête, chaque
// commande avec ce qu'il faut pour la préparer et charger la voiture, le bilan.
#pragma once

#include "commandes/options.h"
#include "store/fichiers/ligne_commande.h"
#include "store/tables/tables.h"

#include <cstdint>

// Ce que le bilan additionne, montants en centimes (exacts jusqu'à 2^64).
struct Bilan {
    std::int64_t nombre;
    long double total;
    long double deduit;
};

void afficherEntete(const Filtre& filtre);

// Une ligne est chiffrée au prix unitaire enregistré avec elle (celui
// annoncé au client), une ligne ancienne sans prix à celui du catalogue
// d'aujourd'hui ; poids et volume viennent toujours du catalogue, calculés
// comme le récapitulatif du panier. Une référence qu'il n'a plus est dite
// absente, sans poids ni volume (ni prix, pour une ligne ancienne).
void afficherCommande(const CommandeEnregistree& commande, const TableArticles& articles,
                      std::int32_t nbArticles);

void compterCommande(Bilan& bilan, const CommandeEnregistree& commande);
void afficherBilan(const Bilan& bilan);
