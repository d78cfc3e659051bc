#include "shell/dialogue/motdepasse.h"

#include "shell/dialogue/console.h"
#include "shell/texte/flux.h"
#include "shell/texte/sortie.h"

#include <crypt.h>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

enum class FormatMDP {
    Illisible, // absent, ou ni l'un ni l'autre des deux formats
    Cesar,     // le mot décalé, puis le décalage
    Empreinte, // une empreinte crypt(3) seule, suivie seulement de blancs
};

struct ContenuMDP {
    char mot[CRYPT_OUTPUT_SIZE]; // le mot décalé ou l'empreinte, suivi d'un zéro
    std::size_t longueur;        // sa vraie longueur, même tronqué
    std::int32_t decalage;
};

// Toute l'ouverture du fichier est ici : la changer ne touche que cette fonction.
int ouvrirFichierMDP() {
    // Un tube ou un périphérique à sa place ne fait jamais attendre : refusé
    // comme un fichier qui ne s'ouvre pas.
    int erreur = 0;
    return ouvrirFichierOrdinaire(CHEMIN_MDP, erreur);
}

// Un mot suivi d'un entier : l'ancien format, tel qu'il a toujours été lu. Un
// mot qui commence par « $ » suivi de blancs seuls : une empreinte, qu'aucun
// fichier de l'ancien format ne peut être (il lui manquerait le décalage).
FormatMDP lireFichierMDP(ContenuMDP& contenu) {
    int fd = ouvrirFichierMDP();
    if (fd < 0) {
        return FormatMDP::Illisible;
    }
    // Un flux à lui, qui ne touche pas au tampon de l'entrée standard.
    Flux flux;
    ouvrirFlux(flux, fd, false);
    sauterMarqueOrdre(flux);
    FormatMDP format = FormatMDP::Illisible;
    if (lireMot(flux, contenu.mot, sizeof contenu.mot, contenu.longueur) == Lecture::Ok) {
        Lecture suite = lireEntier(flux, contenu.decalage);
        if (suite == Lecture::Ok) {
            format = FormatMDP::Cesar;
        } else if (suite == Lecture::Fin && contenu.mot[0] == '$' &&
                   contenu.longueur < sizeof contenu.mot) {
            format = FormatMDP::Empreinte;
        }
    }
    ::close(fd);
    if (format == FormatMDP::Illisible || flux.erreur != 0) {
        return FormatMDP::Illisible;
    }
    std::size_t garde =
        contenu.longueur < sizeof contenu.mot ? contenu.longueur : sizeof contenu.mot - 1;
    // Un octet nul ne peut venir que d'un fichier abîmé, et le mot tapé qui lui
    // correspondrait ne se tape pas : le fichier est mal formé.
    return std::memchr(contenu.mot, '\0', garde) == nullptr ? format : FormatMDP::Illisible;
}

std::int32_t comparerCesar(const ContenuMDP& fichier, const char* motSaisi, std::size_t longueur) {
    // Un mot de plus de 19 octets, d'un côté ou de l'autre, n'est jamais admis.
    if (fichier.longueur > LONGUEUR_MAX_CESAR || longueur > LONGUEUR_MAX_CESAR) {
        return -2;
    }
    char decale[LONGUEUR_MAX_CESAR + 1];
    std::memcpy(decale, motSaisi, longueur);
    decale[longueur] = '\0';
    dechiffrerCesar(decale, fichier.decalage);
    bool egal = longueur == fichier.longueur && std::memcmp(decale, fichier.mot, longueur) == 0;
    explicit_bzero(decale, sizeof decale);
    return egal ? 0 : -2;
}

// La durée ne dépend que des longueurs, jamais de la place de la première
// différence : elle ne dit rien de l'empreinte attendue.
bool egauxEnTempsConstant(const char* a, std::size_t longueurA, const char* b,
                          std::size_t longueurB) {
    if (longueurA != longueurB) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < longueurA; ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

std::int32_t verifierEmpreinte(const ContenuMDP& fichier, const char* motSaisi,
                               std::size_t longueur) {
    char phrase[LONGUEUR_MAX_MDP + 1];
    std::memcpy(phrase, motSaisi, longueur);
    phrase[longueur] = '\0';
    struct crypt_data calcul = {};
    const char* empreinte = crypt_rn(phrase, fichier.mot, &calcul, sizeof calcul);
    // Une méthode inconnue ou une empreinte abîmée : le fichier ne peut servir.
    std::int32_t resultat = -1;
    if (empreinte != nullptr) {
        resultat =
            egauxEnTempsConstant(empreinte, std::strlen(empreinte), fichier.mot, fichier.longueur)
                ? 0
                : -2;
    }
    // Rien de ce qui vient du mot tapé ne reste dans la pile.
    explicit_bzero(phrase, sizeof phrase);
    explicit_bzero(&calcul, sizeof calcul);
    return resultat;
}

std::int32_t decalerLettre(std::int32_t valeur, std::int32_t premiere, std::int32_t decalage) {
    // En 64 bits, la somme ne déborde pour aucun décalage de 32 bits ; le
    // reste garde le signe de la somme, comme le demande le chiffrement.
    std::int64_t somme = static_cast<std::int64_t>(valeur) - premiere + decalage;
    return static_cast<std::int32_t>(somme % 26 + premiere);
}

} // namespace

void dechiffrerCesar(char* texte, std::int32_t decalage) {
    std::size_t longueur = std::strlen(texte);
    for (std::size_t i = 0; i < longueur; ++i) {
        std::int32_t valeur = static_cast<signed char>(texte[i]);
        if (valeur >= 'a' && valeur <= 'z') {
            texte[i] = static_cast<char>(decalerLettre(valeur, 'a', decalage));
        } else if (valeur >= 'A' && valeur <= 'Z') {
            texte[i] = static_cast<char>(decalerLettre(valeur, 'A', decalage));
        }
    }
}

std::int32_t decodageMDP(const char* motSaisi, std::size_t longueur) {
    ContenuMDP fichier;
    FormatMDP format = lireFichierMDP(fichier);
    if (format == FormatMDP::Illisible) {
        return -1;
    }
    if (longueur > LONGUEUR_MAX_MDP || std::memchr(motSaisi, '\0', longueur) != nullptr) {
        return -2;
    }
    return format == FormatMDP::Cesar ? comparerCesar(fichier, motSaisi, longueur)
                                      : verifierEmpreinte(fichier, motSaisi, longueur);
}

std::int32_t affichageConnexion() {
    ecrire("Entrer le mot de passe responsable : ");
    char motSaisi[LONGUEUR_MAX_MDP + 1];
    std::size_t longueur = 0;
    Lecture lecture = saisirSecret(FormeSecret::Mot, motSaisi, sizeof motSaisi, longueur);
    if (lecture != Lecture::Ok) {
        // Fin de l'entrée : l'appelant la voit et termine sans autre message.
        return -2;
    }
    // Au-delà de la capacité, seule la longueur compte : le mot est refusé.
    std::int32_t resultat = decodageMDP(motSaisi, longueur);
    explicit_bzero(motSaisi, sizeof motSaisi);
    if (resultat == 0) {
        ecrire("+--------------------------------------------+\n");
        ecrire("|| Mot de passe correct, bienvenue patron ! ||\n");
        ecrire("+--------------------------------------------+\n");
    } else if (resultat == -1) {
        ecrire("\t Problème ouverture fichier !\n");
    } else {
        ecrire("+--------------------------------------------------+\n");
        ecrire("|| \tMot de passe incorrect, Au revoir ! \t||\n");
        ecrire("+--------------------------------------------------+\n");
    }
    return resultat;
}
