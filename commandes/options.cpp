#include "commandes/options.h"

#include "shell/analyse.h"
#include "shell/sortie.h"

#include <cstring>

namespace {

constexpr const char* USAGE =
    "Usage : magasin-commandes [--client N] [--depuis AAAA-MM-JJ] | --help | --version\n";

Demande refuser(const char* message) {
    avertir(message);
    avertir(USAGE);
    return Demande::Usage;
}

// « magasin-commandes : <debut> « <valeur> ». »
Demande refuserValeur(const char* debut, const char* valeur) {
    avertirf("magasin-commandes : %s « %s ».\n", debut, valeur);
    avertir(USAGE);
    return Demande::Usage;
}

bool lireClient(const char* texte, std::int32_t& client) {
    const char* fin = texte + std::strlen(texte);
    return texte < fin &&
           analyserEntier(texte, fin, client) == static_cast<std::size_t>(fin - texte);
}

bool lireDepuis(const char* texte, Jour& jour) {
    return analyserJour(texte, texte + std::strlen(texte), jour);
}

// « --nom valeur » ou « --nom=valeur » : vrai si argv[i] est cette option ;
// « valeur » reçoit alors sa valeur, nullptr si elle manque, et « i » passe
// sur une valeur donnée à part.
bool estOption(const char* nom, int argc, char** argv, int& i, const char*& valeur) {
    std::size_t n = std::strlen(nom);
    const char* arg = argv[i];
    if (std::strncmp(arg, nom, n) != 0 || (arg[n] != '\0' && arg[n] != '=')) {
        return false;
    }
    if (arg[n] == '=') {
        valeur = arg + n + 1;
    } else {
        valeur = i + 1 < argc ? argv[++i] : nullptr;
    }
    return true;
}

} // namespace

Demande lireOptions(int argc, char** argv, Filtre& filtre) {
    filtre = Filtre{};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* valeur = nullptr;
        if (std::strcmp(arg, "--help") == 0) {
            return Demande::Aide;
        }
        if (std::strcmp(arg, "--version") == 0) {
            return Demande::Version;
        }
        if (estOption("--client", argc, argv, i, valeur)) {
            if (valeur == nullptr) {
                return refuser("magasin-commandes : --client attend un numéro de client.\n");
            }
            if (filtre.parClient) {
                return refuser("magasin-commandes : l'option --client est donnée deux fois.\n");
            }
            if (!lireClient(valeur, filtre.client)) {
                return refuserValeur("--client attend un numéro de client (un entier), pas",
                                     valeur);
            }
            filtre.parClient = true;
        } else if (estOption("--depuis", argc, argv, i, valeur)) {
            if (valeur == nullptr) {
                return refuser("magasin-commandes : --depuis attend une date AAAA-MM-JJ.\n");
            }
            if (filtre.parJour) {
                return refuser("magasin-commandes : l'option --depuis est donnée deux fois.\n");
            }
            if (!lireDepuis(valeur, filtre.depuis)) {
                return refuserValeur("--depuis attend une date AAAA-MM-JJ qui existe, pas", valeur);
            }
            filtre.parJour = true;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return refuserValeur("option inconnue", arg);
        } else {
            return refuserValeur("argument inattendu", arg);
        }
    }
    return Demande::Lister;
}

bool estRetenue(const CommandeEnregistree& commande, const Filtre& filtre) {
    if (filtre.parClient && commande.client != filtre.client) {
        return false;
    }
    return !filtre.parJour || !estAvant(commande.date.jour, filtre.depuis);
}

void afficherAide() {
    ecrire(USAGE);
    ecrire("Liste, pour les préparer, les commandes enregistrées dans donnee/commandes.txt\n"
           "(dossier courant), avec les prix, poids et volumes du catalogue\n"
           "donnee/articles.txt d'aujourd'hui. N'écrit aucun fichier.\n"
           "\n"
           "  --client N           seulement les commandes du client N\n"
           "  --depuis AAAA-MM-JJ  seulement les commandes de ce jour et des suivants\n"
           "  --help               cette aide\n"
           "  --version            la version du programme\n"
           "\n"
           "Les commandes ne sont enregistrées que si donnee/commandes.txt existe :\n"
           "le créer vide pour commencer.\n"
           "\n"
           "Codes de retour :\n"
           "  0  liste faite\n"
           "  1  échec : donnee/commandes.txt absent ou illisible\n"
           "  2  argument erroné\n"
           "  4  la liste n'a pas pu être écrite sur la sortie standard\n"
           "Le manuel : man magasin-commandes.\n");
}

void afficherVersion() {
    ecrire("magasin-commandes " MAGASIN_VERSION "\n");
}
