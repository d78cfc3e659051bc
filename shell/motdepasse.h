// Contrôle du mot de passe du responsable (donnee/mdp.txt).
#pragma once

#include <cstdint>

// 0 accès accordé, -1 fichier illisible ou mal formé, -2 mot de passe refusé
// (aussi, sans message, quand l'entrée se termine avant le mot de passe).
std::int32_t affichageConnexion();
std::int32_t decodageMDP(char* motSaisi);
void dechiffrerCesar(char* texte, std::int32_t decalage);
