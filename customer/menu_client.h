// Menu du client.
#pragma once

#include <cstdint>

// Les quatorze lignes du menu.
void affiche_client();

// Menu, invite, puis un choix valide (0 à 5, ou 9) rangé dans « choix » ; le reste de la
// ligne reste dans l'entrée. « choix » n'est pas touché si l'entrée s'est
// terminée (saisieTerminee()).
void menu_client(std::int32_t& choix);
