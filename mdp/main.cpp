/*
 * Turns the command line into one request, then prepares the password file in one of two formats
 * or prints the help or the version. lireDemande reduces the arguments to a code, executer acts on
 * it and gives the exit status, and main prepares the output before any message and closes it
 * after the last one.
 */
#include "mdp/preparation.h"
#include "shell/texte/lecture_options.h"
#include "shell/texte/sortie.h"
#include "shell/texte/statut.h"

namespace {

const char* const AIDE =
    "Usage : magasin-mdp [--cesar | --help | --version]\n"
    "Prépare donnee/mdp.txt, le mot de passe responsable de magasin, dans le\n"
    "dossier courant. Le mot de passe se tape deux fois au clavier, sans écho ;\n"
    "il n'est jamais pris sur la ligne de commande.\n"
    "\n"
    "  (sans option)  écrit une empreinte du mot de passe (crypt, méthode\n"
    "                 préférée de la bibliothèque, sel neuf) ; 128 octets au plus\n"
    "  --cesar        écrit l'ancien format, le mot décalé puis le décalage\n"
    "                 demandé, pour un magasin qui ne lit que lui ; 19 octets au plus\n"
    "  --help         affiche cette aide\n"
    "  --version      affiche la version\n"
    "\n"
    "Codes de retour :\n"
    "  0  fichier écrit (ou cette aide, ou la version, affichée)\n"
    "  1  échec, rien d'écrit (saisie refusée, donnee/ absent, fin de l'entrée,\n"
    "     écriture impossible)\n"
    "  2  argument erroné, rien d'écrit\n"
    "  4  fichier écrit, mais la sortie standard n'a pas pu l'être\n"
    "Le manuel : man magasin-mdp.\n";

// Starts at 1 because lireDemande keeps 0 for "no option".
enum Code { CODE_CESAR = 1, CODE_AIDE, CODE_VERSION };

constexpr option OPTIONS[] = {
    {"cesar", no_argument, nullptr, CODE_CESAR},
    {"help", no_argument, nullptr, CODE_AIDE},
    {"version", no_argument, nullptr, CODE_VERSION},
    {nullptr, 0, nullptr, 0},
};

// L'option demandée, 0 sans option ; -1 pour tout le reste : une option
// inconnue, une seconde option, un argument.
int lireDemande(int argc, char** argv) {
    int demande = 0;
    commencerOptions();
    for (;;) {
        OptionLue lue = lireOption(argc, argv, OPTIONS);
        if (lue.sorte == OptionLue::Fin) {
            // « suite » is the index of the first argument left over: with "--help x" it is below
            // argc, so the request is refused.
            return lue.suite < argc ? -1 : demande;
        }
        // A second option is refused even when it repeats the first, as in "--cesar --cesar".
        if (lue.sorte != OptionLue::Option || demande != 0) {
            return -1;
        }
        demande = lue.code;
    }
}

int executer(int argc, char** argv) {
    // A result of -1 matches no case and falls through to the refusal below.
    switch (lireDemande(argc, argv)) {
    case 0:
        return preparerMotDePasse(FormatFichierMDP::Empreinte);
    case CODE_CESAR:
        return preparerMotDePasse(FormatFichierMDP::Cesar);
    case CODE_AIDE:
        ecrire(AIDE);
        return 0;
    case CODE_VERSION:
        ecrire("magasin-mdp " MAGASIN_VERSION "\n");
        return 0;
    }
    // L'argument n'est pas répété : ce pourrait être un mot de passe, qui
    // resterait déjà dans l'historique.
    avertir("magasin-mdp ne prend aucun argument en dehors des options --cesar, --help et "
            "--version : il pose ses questions au clavier (voir magasin-mdp --help).\n");
    return SORTIE_ARGUMENT_ERRONE;
}

} // namespace

int main(int argc, char** argv) {
    nommerProgramme("magasin-mdp"); // une fois : chaque message le reprend
    // Lives in main so that it outlasts every write, up to terminerSortie().
    char tamponSortie[TAILLE_TAMPON_SORTIE];
    preparerSortie(tamponSortie);
    int statut = executer(argc, argv);
    // terminerSortie() comes first in the condition so that it runs even after a failure; an
    // earlier error keeps its own status.
    if (!terminerSortie() && statut == 0) {
        statut = SORTIE_ECRITURE_IMPOSSIBLE;
    }
    return statut;
}
