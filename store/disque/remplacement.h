// Remplacement sûr d'un fichier : un temporaire du même dossier, écrit en
// entier et mis sur disque, prend la place de l'ancien en un seul rename.
// Le fichier contient ainsi toujours son ancien ou son nouveau contenu complet.
// Rien n'est imprimé : l'appelant signale l'échec avec son propre message.
#pragma once

#include "shell/texte/liens.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Les copies essayées : base, base.1… base.999.
constexpr int NOMBRE_COPIES = 1000;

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
// un dossier, EINVAL pour un tube, un périphérique ou une socket,
// ERREUR_LIEN_ETRANGER pour un lien qui n'est pas suivi (shell/texte/liens.h).
bool trouverCible(const char* chemin, Cible& cible, int& erreur);

// Même chose, et le fichier existant doit s'ouvrir en écriture : un fichier
// de données qu'on n'a pas le droit d'écrire n'est pas remplacé.
bool preparerRemplacement(const char* chemin, Cible& cible, int& erreur);

// Remplace la cible par les « longueur » octets de « contenu », avec ses
// permissions (cible.mode), son propriétaire et son groupe quand le système
// le permet. En cas d'échec, l'ancien fichier est intact et le temporaire
// supprimé ; « erreur » dit la cause. Le temporaire, « .NOM.magasin-XXXXXX »
// à côté du fichier, est remis d'un seul rename ; ceux qu'une sauvegarde tuée
// a laissés sont d'abord enlevés (l'appelant tient le verrou de donnee/).
// Dans un dossier où l'on ne peut rien créer, un fichier existant et
// inscriptible, de toute taille, est réécrit sur place : ses anciens octets
// gardés d'abord hors de la pile, dans une zone à sa taille (si le système la
// refuse, rien n'est touché), la place réservée (posix_fallocate), l'ancienne
// queue blanchie avant d'être coupée, et à tout échec les anciens octets,
// l'ancienne longueur et l'ancien mode remis. Si même cela échoue,
// « erreurRetour » en reçoit la cause (0 sinon) : le fichier peut alors être
// incomplet. Seule une panne pendant l'écriture sur place peut encore laisser
// un fichier coupé.
bool remplacerFichier(const Cible& cible, const char* contenu, std::size_t longueur, int& erreur,
                      int* erreurRetour = nullptr);

// Le remplacement en deux temps, pour changer plusieurs fichiers ensemble ou
// aucun : chaque temporaire écrit en entier et mis sur disque d'abord, l'ancien
// fichier gardé sous un second nom, puis chaque temporaire installé d'un seul
// rename ; à tout échec, les anciens remis. Rien n'est imprimé.
struct Prepare {
    Cible cible;
    char temporaire[TAILLE_CHEMIN]; // vide : pas (ou plus) de temporaire
    char ancien[TAILLE_CHEMIN];     // vide : pas (ou plus) d'ancien gardé
};

// Écrit les « longueur » octets dans un temporaire à côté de « p.cible »
// (« .NOM.magasin-XXXXXX », ses temporaires laissés enlevés d'abord, comme
// remplacerFichier), avec ses attributs, mis sur disque. Faux avec « erreur »,
// rien laissé. Pas de réécriture sur place : le dossier doit être inscriptible.
bool preparerTemporaire(Prepare& p, const char* contenu, std::size_t longueur, int& erreur);

// Garde le fichier existant sous « .NOM.magasin-avant » à côté de lui (un lien
// dur, ou une copie mise sur disque sans liens durs), un nom que
// nettoyerTemporaires ne prend jamais pour un temporaire ; un ancien laissé là
// par un remplacement tué est enlevé d'abord. Sans fichier existant : rien.
bool garderAncien(Prepare& p, int& erreur);

// Le rename du temporaire sur la cible ; le dossier n'est pas mis sur disque
// (synchroniserDossierDe, une fois tous les fichiers installés).
bool installerTemporaire(Prepare& p, int& erreur);

// Défait installerTemporaire : l'ancien gardé reprend son nom, ou le fichier
// qui n'existait pas est enlevé. Faux avec « erreur » si c'est impossible :
// l'ancien reste alors sous son second nom (p.ancien), et l'appelant, qui le
// dit, n'appelle plus abandonnerPrepare (il n'y a plus de temporaire).
bool retablirAncien(Prepare& p, int& erreur);

// Enlève ce qui reste du remplacement : le temporaire, l'ancien gardé.
void abandonnerPrepare(Prepare& p);

// Met sur disque le dossier de « fichier », pour que ses rename y survivent.
void synchroniserDossierDe(const char* fichier);

// Enlève, dans le dossier de « fichier », les temporaires qu'une sauvegarde
// tuée de ce fichier a laissés : seulement des fichiers ordinaires au nom
// exact « .NOM.magasin-XXXXXX ». Sous le verrou de donnee/ seulement, pour ne
// jamais enlever celui d'une sauvegarde en cours.
void nettoyerTemporaires(const char* fichier);

// Garde les octets actuels de « source » sous le premier nom libre parmi
// « base », « base.1 »… « base.999 » sans jamais remplacer une copie
// existante ; une copie qui a déjà ces octets sert telle quelle, sauf si
// c'est le fichier lui-même (même inode). Le nom retenu va dans « copie ».
// Sans nom libre : faux avec ERREUR_COPIES_EPUISEES.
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
