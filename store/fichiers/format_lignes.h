// Une ligne de donnee/articles.txt ou de donnee/client.txt, lue et écrite ici
// seulement, par le format de la description de sa table
// (store/tables/description.h) : les chargeurs, les écrivains de la
// sauvegarde, l'import et l'export de la base passent par ce module. La
// ligne de donnee/commandes.txt a le sien (store/fichiers/ligne_commande.h).
//   article : « \t <réf>\t  <poids>\t <volume>\t <prix>\n »
//   client  : « <numéro> <cagnotte> <état>\n »
// les décimaux écrits « %.2f » (jamais -0.00). À la lecture, des blancs
// quelconques séparent les champs : un enregistrement peut couvrir plusieurs
// lignes, ou une ligne en tenir plusieurs.
#pragma once

#include "shell/texte/flux.h"
#include "store/tables/description.h"
#include "store/tables/lignes.h"

#include <cstddef>
#include <cstdint>

// Lit l'enregistrement suivant du flux, un entier ou un décimal par
// colonne ; faux si un champ manque ou ne se lit pas (flux.erreur dit alors
// si c'est une erreur de lecture).
bool lireEnregistrement(Flux& flux, const DescriptionTable& d, Enregistrement& e);

// Ajoute la ligne i au format de son fichier à la suite des « longueur »
// octets de « texte » (« capacite » en tout) ; faux, sans rien ajouter, si
// elle n'y tient pas.
bool ecrireLigne(const DescriptionTable& d, const void* lignes, std::int32_t i, char* texte,
                 std::size_t capacite, std::size_t& longueur);
