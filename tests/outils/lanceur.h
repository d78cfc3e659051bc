// Outils communs aux tests qui lancent le vrai programme : dossier de travail
// temporaire, fichiers de donnee/, exécution avec une entrée et un délai.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lanceur {

// Crée un dossier neuf sous le dossier temporaire du système.
std::string dossierTemporaire(const std::string& prefixe);
void supprimerArbre(const std::string& dossier);

bool lireFichier(const std::string& chemin, std::string& contenu);
void ecrireFichier(const std::string& chemin, const std::string& contenu);

// Fichiers de DOSSIER/donnee : nom -> octets (un sous-dossier vaut "/").
// Vide si donnee/ n'existe pas.
std::map<std::string, std::string> contenuDonnee(const std::string& dossier);

// Remplit DOSSIER/donnee avec ces fichiers (le dossier est créé).
void remplirDonnee(const std::string& dossier, const std::map<std::string, std::string>& fichiers);

struct Execution {
    std::string sortie;
    std::string erreur;
    int code = -1;  // code de sortie, si le programme s'est terminé seul
    int signal = 0; // signal qui l'a terminé, sinon 0
    bool delaiDepasse = false;
    std::string incident; // l'étape n'a pas pu se faire
};

// Une intervention pendant la session : quand toute l'entrée a été envoyée et
// que la sortie se termine par « attente », lancer « commande » (sh, dans le
// dossier, MAGASIN_PID = le programme), puis envoyer « suite ».
struct Etape {
    std::string attente;
    std::string commande;
    std::string suite;
};

// Réglages faits dans l'enfant juste avant exec (limite de taille de fichier…).
using Preparation = void (*)(long parametre);

// Lance PROGRAMME dans DOSSIER, avec LC_ALL=C, les arguments donnés (aucun
// par défaut), l'entrée donnée (puis l'étape s'il y en a une, puis fin de
// l'entrée) ; arrêté par SIGKILL après « delaiSecondes ».
Execution executer(const std::string& programme, const std::string& dossier,
                   const std::string& entree, int delaiSecondes, Preparation preparer = nullptr,
                   long parametre = 0, const Etape* etape = nullptr,
                   const std::vector<std::string>& arguments = {});

// « code 0 », « signal 9 », « délai dépassé » : pour les messages d'échec.
std::string decrire(const Execution& e);

} // namespace lanceur
