#include "commandes/options.h"

#include "shell/texte/analyse.h"
#include "shell/texte/lecture_options.h"
#include "shell/texte/sortie.h"

#include <cstring>

namespace {

constexpr const char* USAGE =
    "Usage : magasin-commandes [--client N] [--depuis AAAA-MM-JJ] | --help | --version\n";

Demande refuser(const char* message) {
    avertirProgramme("%s", message);
    avertir(USAGE);
    return Demande::Usage;
}

// « magasin-commandes : <debut> « <valeur> ». »
Demande refuserValeur(const char* debut, const char* valeur) {
    avertirProgramme("%s « %s ».\n", debut, valeur);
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

enum Code { CODE_CLIENT = 1, CODE_DEPUIS, CODE_AIDE, CODE_VERSION };

constexpr option OPTIONS[] = {
    {"client", required_argument, nullptr, CODE_CLIENT},
    {"depuis", required_argument, nullptr, CODE_DEPUIS},
    {"help", no_argument, nullptr, CODE_AIDE},
    {"version", no_argument, nullptr, CODE_VERSION},
    {nullptr, 0, nullptr, 0},
};

// Usage si la valeur de --client ou --depuis est refusée.
Demande retenirFiltre(const OptionLue& lue, Filtre& filtre) {
    if (lue.code == CODE_CLIENT) {
        if (filtre.parClient) {
            return refuser("l'option --client est donnée deux fois.\n");
        }
        if (!lireClient(lue.valeur, filtre.client)) {
            return refuserValeur("--client attend un numéro de client (un entier), pas",
                                 lue.valeur);
        }
        filtre.parClient = true;
    } else {
        if (filtre.parJour) {
            return refuser("l'option --depuis est donnée deux fois.\n");
        }
        if (!lireDepuis(lue.valeur, filtre.depuis)) {
            return refuserValeur("--depuis attend une date AAAA-MM-JJ qui existe, pas", lue.valeur);
        }
        filtre.parJour = true;
    }
    return Demande::Lister;
}

} // namespace

Demande lireOptions(int argc, char** argv, Filtre& filtre) {
    filtre = Filtre{};
    commencerOptions();
    for (;;) {
        OptionLue lue = lireOption(argc, argv, OPTIONS);
        switch (lue.sorte) {
        case OptionLue::Fin:
            if (lue.suite < argc) {
                return refuserValeur("argument inattendu", argv[lue.suite]);
            }
            return Demande::Lister;
        case OptionLue::Inconnue:
        case OptionLue::ValeurEnTrop:
            return refuserValeur("option inconnue", lue.texte);
        case OptionLue::SansValeur:
            return refuser(lue.code == CODE_CLIENT ? "--client attend un numéro de client.\n"
                                                   : "--depuis attend une date AAAA-MM-JJ.\n");
        case OptionLue::Option:
            break;
        }
        if (lue.code == CODE_AIDE) {
            return Demande::Aide;
        }
        if (lue.code == CODE_VERSION) {
            return Demande::Version;
        }
        if (retenirFiltre(lue, filtre) == Demande::Usage) {
            return Demande::Usage;
        }
    }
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
           "(dossier courant), aux prix annoncés au client (enregistrés avec chaque\n"
           "commande), avec les poids et volumes du catalogue donnee/articles.txt\n"
           "d'aujourd'hui. N'écrit aucun fichier.\n"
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
           "  5  le schéma de la base est d'une version antérieure : lancez\n"
           "     magasin-base migrer\n"
           "Le manuel : man magasin-commandes.\n");
}

void afficherVersion() {
    ecrire("magasin-commandes " MAGASIN_VERSION "\n");
}
