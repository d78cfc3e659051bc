#include "shell/motdepasse.h"

#include "shell/console.h"
#include "shell/flux.h"
#include "shell/sortie.h"
#include "shell/terminal.h"

#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* FICHIER_MDP = "donnee/mdp.txt";
constexpr std::size_t TAILLE_MOT = 20; // 19 caractères et le zéro final

// Lit le mot chiffré puis le décalage ; faux si le fichier ne s'ouvre pas ou
// ne commence pas par un mot suivi d'un entier. « longueur » reçoit la vraie
// longueur du mot, même tronqué.
bool lireFichierMDP(char (&motChiffre)[TAILLE_MOT], std::size_t& longueur, std::int32_t& decalage) {
    int fd = ::open(FICHIER_MDP, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Un flux à lui, qui ne touche pas au tampon de l'entrée standard.
    Flux flux;
    ouvrirFlux(flux, fd, false);
    bool lu = lireMot(flux, motChiffre, TAILLE_MOT, longueur) == Lecture::Ok &&
              lireEntier(flux, decalage) == Lecture::Ok;
    ::close(fd);
    return lu;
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

std::int32_t decodageMDP(char* motSaisi) {
    char motChiffre[TAILLE_MOT];
    std::size_t longueurChiffre = 0;
    std::int32_t decalage = 0;
    if (!lireFichierMDP(motChiffre, longueurChiffre, decalage)) {
        return -1;
    }
    // Un mot de plus de 19 octets, d'un côté ou de l'autre, n'est jamais admis.
    if (longueurChiffre >= TAILLE_MOT || std::strlen(motSaisi) >= TAILLE_MOT) {
        return -2;
    }
    dechiffrerCesar(motSaisi, decalage);
    return std::strcmp(motChiffre, motSaisi) == 0 ? 0 : -2;
}

std::int32_t affichageConnexion() {
    ecrire("Entrer le mot de passe responsable : ");
    char motSaisi[TAILLE_MOT];
    std::size_t longueur = 0;
    SaisieCachee saisie;
    cacherSaisie(saisie);
    Lecture lecture = saisirMot(motSaisi, TAILLE_MOT, longueur);
    montrerSaisie(saisie, lecture == Lecture::Ok);
    if (lecture != Lecture::Ok) {
        // Fin de l'entrée : l'appelant la voit et termine sans autre message.
        return -2;
    }
    if (longueur >= TAILLE_MOT) {
        // Tronqué, le mot pourrait passer pour son début : un texte vide, qu'aucun
        // mot du fichier n'égale, le fait refuser après la lecture du fichier.
        motSaisi[0] = '\0';
    }
    std::int32_t resultat = decodageMDP(motSaisi);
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
