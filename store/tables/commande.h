// La commande qu'un client laisse en partant, comme valeur : faite une fois
// du panier et du catalogue à la sortie, puis écrite telle quelle par l'une ou
// l'autre demeure des données (la ligne de donnee/commandes.txt, les lignes
// de la base), qui montrent ainsi les mêmes nombres.
#pragma once

#include "store/tables/tables.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

struct Commande {
    std::int32_t numClient;
    std::int32_t nbLignes; // 0 : pas de commande (panier vide)
    // Donné à l'enregistrement, sous le verrou (fichiers) ou par la base
    // (son id) ; 0 tant que la commande n'est pas enregistrée.
    std::int64_t numero;
    // Centimes : ce que la session a crédité à la cagnotte, la cagnotte juste
    // avant la déduction moins celle du chargement, comptées comme « %.2f »
    // les écrit. Une annulation le reprend.
    long double credit;
    // Le total que le récapitulatif a montré, en float, ou, s'il a débordé,
    // la même somme des lignes faite en double.
    double total;
    std::time_t quand;
    std::int32_t ref[TAILLE_MAX];
    std::int32_t qte[TAILLE_MAX];
    float prixUnitaire[TAILLE_MAX]; // au catalogue, 0 pour un article absent
};

// La commande du panier à l'instant « quand » ; « total » est celui du
// récapitulatif.
void construireCommande(Commande& commande, std::int32_t numClient, float total,
                        const Panier& panier, std::int32_t nbLignes, const TableArticles& articles,
                        std::int32_t nbArticles, std::time_t quand);

// La date d'une commande telle qu'elle s'écrit, en heure locale
// (« 2026-12-24T09:15:02+0100 ») ; faux si l'heure ne s'écrit pas.
constexpr std::size_t TAILLE_DATE_COMMANDE = 32;
bool texteDateCommande(std::time_t quand, char (&texte)[TAILLE_DATE_COMMANDE]);
