// Remplacement sûr d'un fichier : un temporaire du même dossier, écrit en
// entier et mis sur disque, prend la place de l'ancien en un seul rename.
// Le fichier contient ainsi toujours son ancien ou son nouveau contenu complet.
// Rien n'est imprimé : l'appelant signale l'échec avec son propre message.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

constexpr std::size_t TAILLE_CHEMIN = 4096;

// Le fichier à remplacer, tel que preparerRemplacement l'a trouvé.
struct Cible {
    char chemin[TAILLE_CHEMIN]; // le vrai fichier : un lien symbolique est suivi
    bool existe;
    mode_t mode; // celui du fichier existant, sinon 0666 moins l'umask
    uid_t proprietaire;
    gid_t groupe;
};

// Suit les liens de « chemin » jusqu'au fichier qu'ils désignent : un fichier
// ordinaire, ou rien encore. Faux avec « erreur » (errno) sinon : EISDIR pour
// un dossier, EINVAL pour un tube, un périphérique ou une socket.
bool trouverCible(const char* chemin, Cible& cible, int& erreur);

// Même chose, et le fichier existant doit s'ouvrir en écriture : un fichier
// de données qu'on n'a pas le droit d'écrire n'est pas remplacé.
bool preparerRemplacement(const char* chemin, Cible& cible, int& erreur);

// Remplace la cible par les « longueur » octets de « contenu », avec ses
// permissions, son propriétaire et son groupe quand le système le permet.
// En cas d'échec, l'ancien fichier est intact et le temporaire supprimé.
// Dans un dossier où l'on ne peut rien créer, un fichier existant et
// inscriptible est réécrit sur place (sans la garantie du rename).
bool remplacerFichier(const Cible& cible, const char* contenu, std::size_t longueur, int& erreur);

// Garde les octets actuels de « source » sous le premier nom libre parmi
// « base », « base.1 », « base.2 »… sans jamais remplacer une copie
// existante ; une copie qui a déjà ces octets sert telle quelle. Le nom
// retenu va dans « copie ».
bool garderCopie(const char* source, const char* base, char (&copie)[TAILLE_CHEMIN], int& erreur);

// Écrit les « longueur » octets en entier ; faux avec la cause de la
// première écriture refusée (une écriture courte ne dit pas pourquoi).
bool ecrireTout(int fd, const char* octets, std::size_t longueur, int& erreur);

// Pendant une écriture, une limite de taille de fichier doit faire échouer
// write (EFBIG) comme un disque plein, et non tuer le programme.
struct SansSignalTaille {
    struct sigaction ancienne;
};
void ignorerSignalTaille(SansSignalTaille& s);
void retablirSignalTaille(const SansSignalTaille& s);

// Taille et empreinte de tous les octets d'un fichier ouvert.
struct Octets {
    std::uint64_t taille;
    std::uint64_t hachage;
};
bool empreinteOctets(int fd, Octets& octets, int& erreur);
