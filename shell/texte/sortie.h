// Sortie du dialogue : la sortie standard reste en tampon et n'est vidée
// qu'avant une attente de saisie, avant un message d'erreur et à la fin.
// Une écriture qui échoue, à n'importe quel moment, est retenue et signalée
// une fois, à la fin.
#pragma once

// Tampon plein de la sortie standard, même vers un terminal, dans « tampon »
// fourni par main (il vit autant que le programme) ; sans tampon fourni, la
// bibliothèque choisirait sa propre taille, souvent 4 Kio. Un descripteur
// standard fermé au lancement est occupé (voir sortie.cpp).
constexpr unsigned TAILLE_TAMPON_SORTIE = 65536;
void preparerSortie(char (&tampon)[TAILLE_TAMPON_SORTIE]);

void ecrire(const char* texte);
void ecriref(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Vide la sortie standard, avant d'attendre une saisie.
void viderSortie();

// La cause d'un échec dite en quelques mots (texte d'un serveur, d'une
// bibliothèque), sur une ligne : toujours cette taille.
constexpr unsigned TAILLE_RAISON = 512;

// Vers l'erreur standard, après avoir vidé la sortie standard.
void avertir(const char* texte);
void avertirf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Le nom du programme, donné une fois par main ; « programme : » précède
// alors chaque message d'avertirProgramme (erreur standard) et
// d'ecrireProgramme (sortie standard).
void nommerProgramme(const char* nom);
const char* nomProgramme();
void avertirProgramme(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ecrireProgramme(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ce que le programme dit lui-même de EINVAL, que les ouvertures d'un fichier
// de données (shell/texte/flux.h, store/disque/remplacement.h) rendent pour un tube, un
// périphérique ou une socket : le texte du système n'y voudrait rien dire.
// « <chemin> n'est pas un fichier ordinaire (tube, périphérique ou socket) ».
constexpr const char* PAS_ORDINAIRE = "n'est pas un fichier ordinaire";
constexpr const char* SORTES_PAS_ORDINAIRES = "(tube, périphérique ou socket)";
// La même chose en cause d'un échec : « … (ce n'est pas un fichier ordinaire) ».
constexpr const char* CAUSE_PAS_ORDINAIRE = "ce n'est pas un fichier ordinaire";

// Causes d'échec propres au programme, rendues comme un errno : négatives,
// aucun errno du système ne les vaut.
constexpr int ERREUR_LIEN_ETRANGER = -1;   // lien symbolique d'un autre utilisateur
constexpr int ERREUR_COPIES_EPUISEES = -2; // plus aucun nom libre pour une copie

// Le texte du système pour un errno (strerror), ou celui d'une cause ci-dessus.
const char* texteErreur(int numeroErreur);

// La cause d'un échec sur un fichier de données, dite entre parenthèses ou
// après « : » : « ce n'est pas un fichier ordinaire » pour EINVAL, sinon
// texteErreur.
const char* causeFichier(int numeroErreur);

// « prefixe: <texteErreur(numeroErreur)> » et un saut de ligne.
void avertirSysteme(const char* prefixe, int numeroErreur);

// Vide et ferme la sortie standard (plus rien ne doit y être écrit ensuite,
// le tampon de main va disparaître). Si une écriture y a échoué depuis le
// lancement, écrit une seule fois sur l'erreur standard « <nom du programme>: écriture
// impossible sur la sortie standard : <texte du système> », avec la première
// erreur, et rend faux : main en fait le code de retour 4.
bool terminerSortie();
