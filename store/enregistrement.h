// Remplacement sûr d'un fichier : un temporaire du même dossier, écrit en
// entier et mis sur disque, prend la place de l'ancien en un seul rename.
// Le fichier contient ainsi toujours son ancien ou son nouveau contenu complet.
// Rien n'est imprimé : l'appelant signale l'échec avec son propre message.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Vérifie qu'on peut remplacer « chemin » et donne les permissions du
// nouveau fichier : celles du fichier existant, sinon 0666 moins l'umask.
// Un fichier existant qu'on ne peut pas ouvrir en écriture est refusé.
// « existe » dit si le fichier est là. Faux avec « erreur » (errno) si refusé.
bool preparerRemplacement(const char* chemin, mode_t& mode, bool& existe, int& erreur);

// Remplace « chemin » par les « longueur » octets de « contenu ». En cas
// d'échec, l'ancien fichier est intact et le temporaire supprimé.
bool remplacerFichier(const char* chemin, const char* contenu, std::size_t longueur, mode_t mode,
                      int& erreur);

// Remplace « copie » par les octets actuels de « source », sûrement aussi ;
// la copie reçoit les permissions de la source.
bool copierFichier(const char* source, const char* copie, int& erreur);
