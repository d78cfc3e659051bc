// Préparation de donnee/mdp.txt pour le responsable : le programme principal
// ne fait que lire ce fichier, cet outil est le seul à l'écrire.
#pragma once

#include <cstddef>
#include <cstdint>

// Même limite que le contrôle : 19 octets et le zéro final.
constexpr std::size_t TAILLE_MOT_MDP = 20;

// Le dialogue complet, puis donnee/mdp.txt remplacé d'un seul coup
// (temporaire, fsync, rename), permissions 0600. Rend le code de retour :
// 0 écrit, 1 rien écrit (l'ancien fichier reste tel quel).
int preparerMotDePasse();
