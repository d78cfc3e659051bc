/*
 * Turns the command line into one request plus an optional preset interface, and prints the help,
 * the version and the missing-folder warning. Options are read one by one until the end of the
 * list, a request for help or version, or the first error. Each error prints its own message, then
 * the usage line, and comes back as DemandeMagasin::Usage.
 */
#include "shell/programme/options.h"

#include "shell/texte/chemins.h"
#include "shell/texte/lecture_options.h"
#include "shell/texte/sortie.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* USAGE = "Usage : magasin [--client | --responsable | --help | --version]\n";

// These codes are not interface numbers: OPTION_CLIENT is 1, yet the client interface is 2.
enum Option { OPTION_CLIENT = 1, OPTION_RESPONSABLE, OPTION_AIDE, OPTION_VERSION };

// The all-null last entry marks the end of the table, as getopt_long expects.
constexpr option OPTIONS[] = {
    {"client", no_argument, nullptr, OPTION_CLIENT},
    {"responsable", no_argument, nullptr, OPTION_RESPONSABLE},
    {"help", no_argument, nullptr, OPTION_AIDE},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

OptionsMagasin refuser() {
    avertir(USAGE);
    return {DemandeMagasin::Usage, 0};
}

} // namespace

OptionsMagasin lireOptionsMagasin(int argc, char** argv) {
    OptionsMagasin lues = {DemandeMagasin::Dialogue, 0};
    commencerOptions();
    for (;;) {
        OptionLue option = lireOption(argc, argv, OPTIONS);
        // The options are over but an argument is left: with "magasin --client x", argc is 3 and
        // suite is 2, so "x" is refused.
        if (option.sorte == OptionLue::Fin && option.suite < argc) {
            avertirProgramme("argument inattendu « %s ».\n", argv[option.suite]);
            return refuser();
        }
        if (option.sorte == OptionLue::Fin) {
            return lues;
        }
        if (option.sorte == OptionLue::ValeurEnTrop) {
            avertirProgramme("l'option --%s ne prend pas de valeur.\n", option.nom);
            return refuser();
        }
        if (option.sorte != OptionLue::Option) {
            avertirProgramme("option inconnue « %s ».\n", option.texte);
            return refuser();
        }
        int lue = option.code;
        // Returning at once leaves the rest unread: "--help --client --client" shows the help, but
        // "--client --client --help" is refused at the second --client.
        if (lue == OPTION_AIDE) {
            return {DemandeMagasin::Aide, 0};
        }
        if (lue == OPTION_VERSION) {
            return {DemandeMagasin::Version, 0};
        }
        // Nonzero means an earlier option already chose, so even the same option given twice is
        // refused.
        if (lues.interface != 0) {
            avertirProgramme("une seule interface, --client ou --responsable.\n");
            return refuser();
        }
        lues.interface = lue == OPTION_CLIENT ? 2 : 1;
    }
}

void afficherAideMagasin() {
    ecrire(USAGE);
    ecrire("Prépare les commandes d'un petit magasin, retirées en voiture : le\n"
           "responsable, par mot de passe, tient le catalogue des articles et les\n"
           "comptes des clients ; un client remplit un panier contrôlé contre les\n"
           "limites de son véhicule, avec une cagnotte de fidélité.\n"
           "\n"
           "Le programme travaille dans le dossier donnee/ du dossier courant\n"
           "(articles.txt, client.txt, mdp.txt) : lancez-le depuis le dossier du\n"
           "magasin. Sans option, il demande l'interface (1 responsable, 2 client).\n"
           "\n"
           "  --client       l'interface client, sans le choix (une borne client)\n"
           "  --responsable  l'interface responsable, sans le choix\n"
           "  --help         affiche cette aide\n"
           "  --version      affiche la version\n"
           "\n"
           "Codes de retour :\n"
           "  0  fin normale (y compris un mot de passe refusé)\n"
           "  1  client non admis (suspendu, ou aucun client enregistré)\n"
           "  2  entrée terminée avant la sortie par le menu, ou argument erroné\n"
           "  3  une sauvegarde a échoué ou a abandonné un changement\n"
           "  4  la sortie standard n'a pas pu être écrite\n"
           "  5  le serveur de données est injoignable, ou son base.conf ou son\n"
           "     schéma est refusé\n"
           "  6  la mémoire des tables n'a pas pu être réservée\n"
           "\n"
           "Les quatre programmes du magasin : magasin (celui-ci) ; magasin-mdp\n"
           "prépare le mot de passe responsable ; magasin-commandes tient le comptoir\n"
           "des commandes enregistrées (à préparer, prêtes, retirées, annulées) ;\n"
           "magasin-base met les données sur un serveur PostgreSQL.\n"
           "Le manuel : man magasin.\n");
}

void afficherVersionMagasin() {
    // MAGASIN_VERSION is joined to its neighbours at compile time, so it must be a string literal.
    ecrire("magasin " MAGASIN_VERSION "\n");
}

void signalerDonneeAbsente() {
    struct stat etat;
    // Un fichier ordinaire de ce nom ne compte pas : il est absent comme dossier.
    if (::stat(DOSSIER_DONNEE, &etat) == 0 ? S_ISDIR(etat.st_mode) : errno != ENOENT) {
        return;
    }
    char courant[4096];
    // getcwd fails if the path and its final null exceed 4096 bytes, or if the current folder was
    // removed; the message then says ".".
    const char* dossier = ::getcwd(courant, sizeof courant) != nullptr ? courant : ".";
    avertirProgramme("le dossier donnee/ est introuvable dans %s ; lancez le programme depuis "
                     "le dossier du magasin (voir magasin --help).\n",
                     dossier);
}
