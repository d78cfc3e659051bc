// Liens symboliques à la place d'un fichier de données ou du mot de passe :
// suivis comme le noyau les protège dans un dossier partagé. Quiconque peut
// écrire dans donnee/ peut y poser un lien ; une caisse lancée par un compte
// plus puissant ne doit pas vider ou lire pour lui le fichier qu'il désigne.
#pragma once

#include <cstddef>

constexpr std::size_t TAILLE_CHEMIN = 4096;

// Suit les liens de « chemin » jusqu'au nom qui n'en est plus un (et qui peut
// ne pas exister encore) ; une cible relative l'est au dossier du lien. Chaque
// lien doit appartenir à l'utilisateur effectif ou au propriétaire du dossier
// qui le contient : sinon faux avec ERREUR_LIEN_ETRANGER (shell/texte/sortie.h).
// Faux avec errno sinon (ELOOP, ENAMETOOLONG…).
bool suivreLiensPermis(const char* chemin, char (&reel)[TAILLE_CHEMIN], int& erreur);

// open(2) de « chemin » en « mode » (avec O_NONBLOCK, O_NOCTTY, O_CLOEXEC) :
// ses liens suivis seulement s'ils sont permis, et un lien posé à sa place
// entre-temps jamais. -1 avec « erreur » sinon (une socket : EINVAL, elle
// n'est pas un fichier ordinaire non plus).
int ouvrirSansLienEtranger(const char* chemin, int mode, int& erreur);

// Le dossier de « chemin » (« . » s'il n'en nomme aucun).
void dossierDe(const char* chemin, char (&dossier)[TAILLE_CHEMIN]);
