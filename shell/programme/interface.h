// Entrée du programme : choix de l'interface, puis une seule session.
#pragma once

#include "shell/texte/statut.h"
#include "store/serveur/base.h"

#include <cstdint>

// 1 (responsable) ou 2 (client) ; 0 si l'entrée s'est terminée avant.
std::int32_t choixInterface();

// L'interface « choix » (1 ou 2, donnée par la ligne de commande : le
// dialogue du choix n'est pas montré, seule son annonce l'est) ou, pour 0,
// celle que le dialogue fait choisir, sur les données de « source » ; rend le
// code de retour du programme.
StatutSortie executerInterface(std::int32_t choix, SourceDonnees& source);
