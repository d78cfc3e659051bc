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

// Une session lancée en arrière-plan (mêmes réglages qu'executer), que l'on
// nourrit par morceaux : plusieurs peuvent tourner à la fois sur un même donnee/.
struct Session {
    int pid = -1;
    int entree = -1;
    int sortie = -1;
    int erreurFd = -1;
    std::string lu;
    std::string erreur;
};

Session demarrer(const std::string& programme, const std::string& dossier);
void envoyer(Session& s, const std::string& texte);

// Lit la sortie jusqu'à ce qu'elle se termine par « texte » ; faux si le
// délai passe ou si le programme s'arrête avant.
bool attendreTexte(Session& s, const std::string& texte, int delaiSecondes);

// Lit la sortie et l'erreur jusqu'à ce que l'erreur se termine par « texte ».
bool attendreErreur(Session& s, const std::string& texte, int delaiSecondes);

// Surveille DOSSIER : les noms qui y sont créés ou renommés sont notés
// jusqu'à attendreNom ; un descripteur à fermer (close) une fois fini, ou -1.
int surveillerDossier(const std::string& dossier);

// Lit la sortie et l'erreur jusqu'à ce qu'un nom commençant par « prefixe »,
// sans finir par « exclu », apparaisse dans le dossier surveillé par
// « veille » (même enlevé depuis) ; faux si le délai passe ou si le programme
// s'arrête sans qu'il soit apparu.
bool attendreNom(Session& s, int veille, const std::string& prefixe, const std::string& exclu,
                 int delaiSecondes);

// Ferme l'entrée, lit tout jusqu'à la fin du programme (SIGKILL après le
// délai) et rend son code de sortie, ou 128 + signal.
int terminer(Session& s, int delaiSecondes);

// « code 0 », « signal 9 », « délai dépassé » : pour les messages d'échec.
std::string decrire(const Execution& e);

} // namespace lanceur
