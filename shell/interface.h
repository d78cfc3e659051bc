// Entrée du programme : choix de l'interface, puis une seule session.
#pragma once

#include "shell/statut.h"

#include <cstdint>

// 1 (responsable) ou 2 (client) ; 0 si l'entrée s'est terminée avant.
std::int32_t choixInterface();

// Choix, puis l'interface choisie ; rend le code de retour du programme.
StatutSortie executerInterface();
