#include "shell/dialogue/console.h"

#include "shell/dialogue/terminal.h"
#include "shell/texte/etat.h"
#include "shell/texte/sortie.h"

namespace {

Flux& entree() {
    return etatConsole().flux;
}

Lecture noter(Lecture lecture) {
    if (lecture == Lecture::Fin) {
        etatConsole().terminee = true;
    }
    return lecture;
}

template <typename T, Lecture (*lire)(T&)>
bool saisirControle(const RegleSaisie& regle, bool (*condition)(T), T& valeur) {
    if (regle.invite != nullptr) {
        ecrire(regle.invite);
    }
    for (;;) {
        T lu{};
        Lecture lecture = lire(lu);
        if (lecture == Lecture::Fin) {
            return false;
        }
        if (lecture == Lecture::Ok && (condition == nullptr || condition(lu))) {
            valeur = lu;
            if (regle.viderApres) {
                ignorerReste();
            }
            return true;
        }
        if (regle.erreurAvantVidage) {
            ecrire(regle.erreur);
            ignorerReste();
        } else {
            ignorerReste();
            ecrire(regle.erreur);
        }
        if (regle.reinviter && regle.invite != nullptr) {
            ecrire(regle.invite);
        }
    }
}

} // namespace

Lecture saisirEntier(std::int32_t& valeur) {
    return noter(lireEntier(entree(), valeur));
}

Lecture saisirDecimal(float& valeur) {
    return noter(lireDecimal(entree(), valeur));
}

Lecture saisirSecret(FormeSecret forme, char* secret, std::size_t capacite, std::size_t& longueur) {
    SaisieCachee saisie;
    cacherSaisie(saisie);
    Lecture lecture = forme == FormeSecret::Mot ? lireMot(entree(), secret, capacite, longueur)
                                                : lireLigne(entree(), secret, capacite, longueur);
    montrerSaisie(saisie, lecture == Lecture::Ok);
    effacerDejaLu(entree());
    return noter(lecture);
}

Lecture saisirLigne(char* ligne, std::size_t capacite, std::size_t& longueur) {
    return noter(lireLigne(entree(), ligne, capacite, longueur));
}

void ignorerReste() {
    ignorerLigne(entree());
}

bool saisieTerminee() {
    return etatConsole().terminee;
}

bool saisirEntierControle(const RegleSaisie& regle, bool (*condition)(std::int32_t),
                          std::int32_t& valeur) {
    return saisirControle<std::int32_t, saisirEntier>(regle, condition, valeur);
}

bool saisirDecimalControle(const RegleSaisie& regle, bool (*condition)(float), float& valeur) {
    return saisirControle<float, saisirDecimal>(regle, condition, valeur);
}

bool estPositif(std::int32_t valeur) {
    return valeur > 0;
}

bool estPositifDecimal(float valeur) {
    return valeur > 0.0f;
}

bool estZeroOuUn(std::int32_t valeur) {
    return valeur == 0 || valeur == 1;
}

void annoncerFinEntree(const char* suite) {
    avertirf("\nFin de l'entrée : session interrompue, %s\n", suite);
}
