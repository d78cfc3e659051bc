// Préparation de donnee/mdp.txt pour le responsable : le programme principal
// ne fait que lire ce fichier, cet outil est le seul à l'écrire.
#pragma once

enum class FormatFichierMDP {
    Empreinte, // une empreinte crypt(3) : méthode préférée de la bibliothèque, sel neuf
    Cesar,     // l'ancien format : le mot décalé, puis le décalage demandé
};

// Le dialogue complet, puis donnee/mdp.txt remplacé d'un seul coup
// (temporaire, fsync, rename), permissions 0600. Rend le code de retour :
// 0 écrit, 1 rien écrit (l'ancien fichier reste tel quel).
int preparerMotDePasse(FormatFichierMDP format);
