// Lecture tamponnée d'un descripteur, valeur par valeur, séparées par des
// blancs. Sert à l'entrée standard comme aux fichiers de données.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

constexpr std::size_t TAILLE_TAMPON_FLUX = 65536;

struct Flux {
    int fd;
    bool console; // vider la sortie standard avant chaque attente
    bool epuise;  // plus rien à lire sur le descripteur
    int erreur;   // errno de la lecture qui a échoué, 0 à la fin normale
    std::size_t debut;
    std::size_t fin;
    long long sautsDeLigne; // sauts de ligne déjà consommés
    char tampon[TAILLE_TAMPON_FLUX];
};

enum class Lecture { Ok, Echec, Fin };

void ouvrirFlux(Flux& flux, int fd, bool console);

// Ouvre en lecture un fichier ordinaire, sans jamais attendre (un tube ne
// bloque pas l'ouverture). -1 avec « erreur » (errno) sinon : EISDIR pour un
// dossier, EINVAL pour un tube, un périphérique ou une socket,
// ERREUR_LIEN_ETRANGER pour un lien qui n'est pas suivi (shell/texte/liens.h).
int ouvrirFichierOrdinaire(const char* chemin, int& erreur);

// La règle de toutes les ouvertures d'un fichier de données : 0 si « etat »
// est celui d'un fichier ordinaire, sinon l'errno qui le dit (EISDIR pour un
// dossier, EINVAL pour un tube, un périphérique ou une socket).
int pasOrdinaire(const struct stat& etat);

// L'état du fichier ouvert « fd » ; faux avec « erreur » si fstat échoue ou
// si ce n'est pas un fichier ordinaire (pasOrdinaire).
bool etatOrdinaire(int fd, struct stat& etat, int& erreur);

// Au tout début d'un fichier, passe la marque d'ordre des octets UTF-8
// (EF BB BF) qu'ajoutent certains éditeurs de texte.
void sauterMarqueOrdre(Flux& flux);

// Passe les blancs ; faux quand plus aucun caractère ne suit.
bool sauterBlancs(Flux& flux);

// Les lectures passent les blancs, puis : Ok (valeur consommée), Echec (rien
// de plus n'est consommé) ou Fin (plus aucun caractère après les blancs).
// Un nombre écrit sur plus que le tampon entier, sans blanc, est refusé.
Lecture lireEntier(Flux& flux, std::int32_t& valeur);
Lecture lireDecimal(Flux& flux, float& valeur);

// Le mot est consommé en entier quelle que soit sa longueur ; au plus
// capacite - 1 octets sont gardés, suivis d'un zéro, et « longueur » reçoit
// sa vraie longueur en octets.
Lecture lireMot(Flux& flux, char* mot, std::size_t capacite, std::size_t& longueur);

// Consomme jusqu'au prochain saut de ligne compris, ou jusqu'à la fin.
void ignorerLigne(Flux& flux);

// La ligne entière, blancs compris, sans son saut de ligne (consommé) : au plus
// capacite - 1 octets sont gardés, suivis d'un zéro, et « longueur » reçoit sa
// vraie longueur en octets. Fin quand plus aucun caractère ne reste.
Lecture lireLigne(Flux& flux, char* ligne, std::size_t capacite, std::size_t& longueur);

// Efface du tampon tout ce qui n'est plus à lire : les octets déjà lus et les
// restes que laissent les déplacements vers le début. Seuls les octets encore
// en attente y demeurent ; un mot de passe lu n'y laisse rien.
void effacerDejaLu(Flux& flux);

// Numéro (depuis 1) de la ligne du prochain caractère à lire.
long long ligneCourante(const Flux& flux);
