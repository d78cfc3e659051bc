// Ce que magasin-commandes écrit sur la sortie standard : l'en-tête, chaque
// commande avec ce qu'il faut pour la préparer et charger la voiture, le bilan.
#pragma once

#include "commandes/commande.h"
#include "commandes/options.h"
#include "store/tables.h"

#include <cstdint>

// Ce que le bilan additionne, montants en centimes.
struct Bilan {
    std::int64_t nombre;
    std::int64_t total;
    std::int64_t deduit;
    bool debordement; // une somme ne tient plus dans 64 bits : plus de montants
};

void afficherEntete(const Filtre& filtre);

// Les lignes prennent poids, volume et prix dans le catalogue d'aujourd'hui,
// calculés comme le récapitulatif du panier ; une référence qu'il n'a plus
// est dite absente, sans chiffres.
void afficherCommande(const Commande& commande, const TableArticles& articles,
                      std::int32_t nbArticles);

void compterCommande(Bilan& bilan, const Commande& commande);
void afficherBilan(const Bilan& bilan);
