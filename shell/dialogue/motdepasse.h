// Contrôle du mot de passe du responsable (donnee/mdp.txt).
#pragma once

#include "shell/texte/chemins.h"

#include <cstddef>
#include <cstdint>

// Longueur maximale d'un mot de passe, en octets : avec l'ancien format du
// fichier (le mot décalé, puis le décalage), et avec une empreinte crypt(3).
constexpr std::size_t LONGUEUR_MAX_CESAR = 19;
constexpr std::size_t LONGUEUR_MAX_MDP = 128;

// 0 accès accordé, -1 fichier illisible ou mal formé, -2 mot de passe refusé
// (aussi, sans message, quand l'entrée se termine avant le mot de passe).
std::int32_t affichageConnexion();

// Les « longueur » premiers octets de motSaisi, comparés tels quels : un octet
// nul n'y termine rien, il fait refuser le mot. Au-delà de LONGUEUR_MAX_MDP
// octets, le mot est refusé sans être lu.
std::int32_t decodageMDP(const char* motSaisi, std::size_t longueur);

void dechiffrerCesar(char* texte, std::int32_t decalage);
