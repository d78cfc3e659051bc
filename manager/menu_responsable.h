// Menu du responsable.
#pragma once

#include <cstdint>

void affiche_resp();

// Affiche le menu et range dans « choix » un choix de 0 à 11. Chaque refus
// réaffiche tout le menu. Si l'entrée se termine, « choix » n'est pas touché
// (saisieTerminee() le dit à l'appelant).
void menu_resp(std::int32_t& choix);
