/*
 * Turns the command line into an Appel and tells main what to do with it. The first word picks a
 * row in a table of subcommands, and the bit mask of that row decides which options are accepted.
 * The options are then read one at a time, each value going into the filter or the day of the
 * Appel, and the first refusal ends the reading with a message and the usage text. Subcommands
 * that change a state also need order numbers, which are checked here as text and handed on
 * unparsed. The filter filled in here is later applied to each order by estRetenue.
 */
#include "commandes/options.h"

#include "shell/texte/analyse.h"
#include "shell/texte/lecture_options.h"
#include "shell/texte/sortie.h"

#include <cstring>

namespace {

constexpr const char* USAGE =
    "Usage : magasin-commandes [liste] [FILTRE...] [--etat E] | preparer [FILTRE...]\n"
    "        | prete N... | retiree N... | annuler N... | bilan [--jour J] | --help | --version\n"
    "FILTRE : --client N, --depuis J, --jusqu-au J, --numero N ; J : une date AAAA-MM-JJ\n";

Demande refuser(const char* message) {
    // The message goes through "%s" so that a percent sign in it is never taken as a format. It
    // must bring its own newline.
    avertirProgramme("%s", message);
    avertir(USAGE);
    return Demande::Usage;
}

// « magasin-commandes : <debut> « <valeur> ». »
Demande refuserValeur(const char* debut, const char* valeur) {
    // Unlike in refuser, the text passed in carries no newline: the quoted value and the end of
    // the line are added here.
    avertirProgramme("%s « %s ».\n", debut, valeur);
    avertir(USAGE);
    return Demande::Usage;
}

bool lireClient(const char* texte, std::int32_t& client) {
    const char* fin = texte + std::strlen(texte);
    // The whole text must be a number: for "12x", a count of 2 characters read does not equal the
    // length 3. The empty text is ruled out first, because a count of 0 would equal its length.
    return texte < fin &&
           analyserEntier(texte, fin, client) == static_cast<std::size_t>(fin - texte);
}

bool lireDate(const char* texte, Jour& jour) {
    return analyserJour(texte, texte + std::strlen(texte), jour);
}

bool lireNumero(const char* texte, std::int64_t& numero) {
    return analyserNumeroCommande(texte, texte + std::strlen(texte), numero);
}

// Les mots de --etat : ceux des fichiers, et a-preparer pour l'état d'arrivée.
bool lireEtat(const char* texte, EtatCommande& etat) {
    if (std::strcmp(texte, "a-preparer") == 0) {
        etat = EtatCommande::APreparer;
        return true;
    }
    return lireMotEtat(texte, texte + std::strlen(texte), etat);
}

// These values also serve as bit positions in the masks below, so they must stay distinct and
// smaller than the width of an unsigned.
enum Code {
    CODE_CLIENT = 1,
    CODE_DEPUIS,
    CODE_JUSQU_AU,
    CODE_ETAT,
    CODE_NUMERO,
    CODE_JOUR,
    CODE_AIDE,
    CODE_VERSION
};

// Les options qui prennent une valeur : leur nom et ce que disent leurs refus.
struct Valeur {
    int code;
    const char* deuxFois;
    const char* sansValeur;
    const char* illisible; // suivi de « « valeur ». »
};

// One row for each option declared with required_argument. The first two texts end with a newline
// because refuser prints them as they are; the third does not, because refuserValeur completes it.
// A new option with a value needs a row here and in OPTIONS, a case in retenirValeur and its bit
// in the mask of a subcommand.
constexpr Valeur VALEURS[] = {
    {CODE_CLIENT, "l'option --client est donnée deux fois.\n",
     "--client attend un numéro de client.\n",
     "--client attend un numéro de client (un entier), pas"},
    {CODE_DEPUIS, "l'option --depuis est donnée deux fois.\n",
     "--depuis attend une date AAAA-MM-JJ.\n",
     "--depuis attend une date AAAA-MM-JJ qui existe, pas"},
    {CODE_JUSQU_AU, "l'option --jusqu-au est donnée deux fois.\n",
     "--jusqu-au attend une date AAAA-MM-JJ.\n",
     "--jusqu-au attend une date AAAA-MM-JJ qui existe, pas"},
    {CODE_ETAT, "l'option --etat est donnée deux fois.\n",
     "--etat attend un état : a-preparer, prete, retiree ou annulee.\n",
     "--etat attend a-preparer, prete, retiree ou annulee, pas"},
    {CODE_NUMERO, "l'option --numero est donnée deux fois.\n",
     "--numero attend un numéro de commande.\n",
     "--numero attend un numéro de commande (un entier positif), pas"},
    {CODE_JOUR, "l'option --jour est donnée deux fois.\n", "--jour attend une date AAAA-MM-JJ.\n",
     "--jour attend une date AAAA-MM-JJ qui existe, pas"},
};

const Valeur& valeurDe(int code) {
    for (const Valeur& v : VALEURS) {
        if (v.code == code) {
            return v;
        }
    }
    // Keeps the returned reference valid for a code without a row; every option that takes a value
    // has one.
    return VALEURS[0];
}

// The null flag pointers make getopt_long return the code itself, and the row of zeros marks the
// end of the table.
constexpr option OPTIONS[] = {
    {"client", required_argument, nullptr, CODE_CLIENT},
    {"depuis", required_argument, nullptr, CODE_DEPUIS},
    {"jusqu-au", required_argument, nullptr, CODE_JUSQU_AU},
    {"etat", required_argument, nullptr, CODE_ETAT},
    {"numero", required_argument, nullptr, CODE_NUMERO},
    {"jour", required_argument, nullptr, CODE_JOUR},
    {"help", no_argument, nullptr, CODE_AIDE},
    {"version", no_argument, nullptr, CODE_VERSION},
    {nullptr, 0, nullptr, 0},
};

// For example CODE_ETAT, which is 4, gives 16; a mask is the sum of such distinct bits.
constexpr unsigned bit(int code) {
    return 1u << code;
}
constexpr unsigned TOUJOURS = bit(CODE_AIDE) | bit(CODE_VERSION);
constexpr unsigned FILTRES =
    bit(CODE_CLIENT) | bit(CODE_DEPUIS) | bit(CODE_JUSQU_AU) | bit(CODE_NUMERO) | TOUJOURS;

// Les sous-commandes, en ASCII, et les options que chacune prend : une autre
// est une option inconnue.
struct SousCommande {
    const char* nom;
    Action action;
    unsigned options;
};

// The first row is the default when no subcommand is named, so its position matters.
constexpr SousCommande SOUS_COMMANDES[] = {
    {"liste", Action::Liste, FILTRES | bit(CODE_ETAT)},
    {"preparer", Action::Preparer, FILTRES},
    {"prete", Action::Prete, TOUJOURS},
    {"retiree", Action::Retiree, TOUJOURS},
    {"annuler", Action::Annuler, TOUJOURS},
    {"bilan", Action::Bilan, bit(CODE_JOUR) | TOUJOURS},
};

// These are the actions that take order numbers after the options; the others refuse any leftover
// argument.
bool changeUnEtat(Action action) {
    return action == Action::Prete || action == Action::Retiree || action == Action::Annuler;
}

// Lit la valeur de l'option ; faux si elle est refusée (ou donnée deux fois).
bool retenirValeur(int code, const char* texte, Appel& appel, bool& deuxFois) {
    Filtre& f = appel.filtre;
    // Points to the flag that says whether this option has already been given. Each case tests it
    // before parsing, so a repeated option never overwrites the first value.
    bool* donnee = nullptr;
    bool lue = false;
    switch (code) {
    case CODE_CLIENT:
        donnee = &f.parClient;
        lue = !*donnee && lireClient(texte, f.client);
        break;
    case CODE_DEPUIS:
        donnee = &f.parJour;
        lue = !*donnee && lireDate(texte, f.depuis);
        break;
    case CODE_JUSQU_AU:
        donnee = &f.parJourFin;
        lue = !*donnee && lireDate(texte, f.jusquAu);
        break;
    case CODE_ETAT:
        donnee = &f.parEtat;
        lue = !*donnee && lireEtat(texte, f.etat);
        break;
    case CODE_NUMERO:
        donnee = &f.parNumero;
        lue = !*donnee && lireNumero(texte, f.numero);
        break;
    // Stands for CODE_JOUR: help and version are handled by the caller before this call. A new
    // code without its own case would land here and be read as the day.
    default:
        donnee = &appel.jourDonne;
        lue = !*donnee && lireDate(texte, appel.jour);
        break;
    }
    // The old flag must be copied before the next line replaces it. On a repeat, lue is false and
    // the flag is cleared although the first value is still stored, so the Appel is not to be used
    // after a refusal.
    deuxFois = *donnee;
    *donnee = lue;
    return lue;
}

// Les numéros des changements d'état, tous lisibles, au moins un.
Demande retenirNumeros(int argc, char** argv, int suite, const char* nom, Appel& appel) {
    if (suite >= argc) {
        avertirProgramme("%s attend au moins un numéro de commande.\n", nom);
        avertir(USAGE);
        return Demande::Usage;
    }
    // All the numbers are checked before any is handed on: "prete 12 abc" is refused as a whole
    // and order 12 is not marked. The parsed value is dropped, since only its validity matters
    // here.
    for (int i = suite; i < argc; ++i) {
        std::int64_t numero = 0;
        if (!lireNumero(argv[i], numero)) {
            avertirProgramme("%s attend des numéros de commande (des entiers positifs), pas « %s "
                             "».\n",
                             nom, argv[i]);
            avertir(USAGE);
            return Demande::Usage;
        }
    }
    // Points into the argument array without copying it, so the Appel relies on that array staying
    // alive.
    appel.numeros = argv + suite;
    appel.nbNumeros = argc - suite;
    return Demande::Executer;
}

} // namespace

Demande lireOptions(int argc, char** argv, Appel& appel) {
    // Starts with every flag false; otherwise retenirValeur would take a first option for a
    // repeat.
    appel = Appel{};
    appel.action = Action::Liste;
    const SousCommande* sc = &SOUS_COMMANDES[0];
    // Les options se lisent après la sous-commande, qui tient lieu de nom
    // du programme pour getopt_long.
    int decalage = 0;
    for (const SousCommande& s : SOUS_COMMANDES) {
        // Only the first word can name a subcommand. With "--client 3 prete" the action stays the
        // list, and "prete" is refused as an unexpected argument.
        if (argc > 1 && std::strcmp(argv[1], s.nom) == 0) {
            sc = &s;
            decalage = 1;
        }
    }
    appel.action = sc->action;
    // For "magasin-commandes prete 12", argc is 3 and n becomes 2: args[0] is "prete" and args[1]
    // is "12".
    int n = argc - decalage;
    char** args = argv + decalage;
    commencerOptions();
    for (;;) {
        OptionLue lue = lireOption(n, args, OPTIONS);
        // An option that exists but does not belong to this subcommand is turned into an unknown
        // one. This comes before the switch, so "preparer --etat" is reported as unknown rather
        // than as lacking its value.
        if (lue.sorte != OptionLue::Fin && lue.sorte != OptionLue::Inconnue &&
            (sc->options & bit(lue.code)) == 0) {
            lue.sorte = OptionLue::Inconnue;
        }
        switch (lue.sorte) {
        case OptionLue::Fin:
            if (changeUnEtat(sc->action)) {
                return retenirNumeros(n, args, lue.suite, sc->nom, appel);
            }
            if (lue.suite < n) {
                return refuserValeur("argument inattendu", args[lue.suite]);
            }
            return Demande::Executer;
        case OptionLue::Inconnue:
        case OptionLue::ValeurEnTrop:
            return refuserValeur("option inconnue", lue.texte);
        case OptionLue::SansValeur:
            return refuser(valeurDe(lue.code).sansValeur);
        case OptionLue::Option:
            break;
        }
        // Help and version answer at once, without reading what follows; a faulty option placed
        // before them is refused first.
        if (lue.code == CODE_AIDE) {
            return Demande::Aide;
        }
        if (lue.code == CODE_VERSION) {
            return Demande::Version;
        }
        bool deuxFois = false;
        if (!retenirValeur(lue.code, lue.valeur, appel, deuxFois)) {
            const Valeur& v = valeurDe(lue.code);
            return deuxFois ? refuser(v.deuxFois) : refuserValeur(v.illisible, lue.valeur);
        }
    }
}

// A criterion whose flag is off lets everything through, and those given must all hold. Both date
// bounds are inclusive, being written as "not before": with the same day for depuis and jusquAu,
// exactly the orders of that day are kept.
bool estRetenue(const CommandeEnregistree& commande, EtatCommande etat, const Filtre& filtre) {
    const Jour& jour = commande.date.jour;
    return (!filtre.parClient || commande.client == filtre.client) &&
           (!filtre.parJour || !estAvant(jour, filtre.depuis)) &&
           (!filtre.parJourFin || !estAvant(filtre.jusquAu, jour)) &&
           (!filtre.parEtat || etat == filtre.etat) &&
           (!filtre.parNumero || commande.numero == filtre.numero);
}

// The return codes listed in this text repeat the values of StatutCommandes, except 4, which main
// sets when the output fails after an otherwise successful run. They have to be changed together.
void afficherAide() {
    ecrire(USAGE);
    ecrire("Le comptoir du magasin, sur les commandes enregistrées dans donnee/commandes.txt\n"
           "(dossier courant) et leurs états dans donnee/etats_commandes.txt. Une commande\n"
           "est à préparer quand le client la laisse, puis prête, retirée ou annulée.\n"
           "\n"
           "  liste (par défaut)  les commandes, avec leur numéro et leur état, aux prix\n"
           "                      annoncés au client, poids et volumes du catalogue\n"
           "                      donnee/articles.txt d'aujourd'hui\n"
           "  preparer            la feuille de préparation des commandes à préparer : par\n"
           "                      article la quantité, le poids et le volume, puis chaque\n"
           "                      commande à charger\n"
           "  prete N...          marque les commandes prêtes\n"
           "  retiree N...        marque les commandes retirées (et payées)\n"
           "  annuler N...        annule les commandes et rend aux cagnottes ce qu'elles\n"
           "                      ont pris, moins ce qu'elles ont crédité ; demande le mot\n"
           "                      de passe responsable\n"
           "  bilan               le bilan d'un jour : retraits, annulations, en cours\n"
           "\n"
           "  --client N          seulement les commandes du client N\n"
           "  --depuis J          seulement les commandes de ce jour et des suivants\n"
           "  --jusqu-au J        seulement les commandes de ce jour et des précédents\n"
           "  --etat E            seulement les commandes dans cet état : a-preparer,\n"
           "                      prete, retiree ou annulee (liste)\n"
           "  --numero N          seulement la commande n° N\n"
           "  --jour J            le jour du bilan (aujourd'hui sans elle)\n"
           "  --help              cette aide\n"
           "  --version           la version du programme\n"
           "\n"
           "liste, preparer et bilan n'écrivent aucun fichier ; prete, retiree et annuler\n"
           "ajoutent une ligne à donnee/etats_commandes.txt (et annuler réécrit\n"
           "donnee/client.txt), sous le verrou de donnee/.\n"
           "Les commandes ne sont enregistrées que si donnee/commandes.txt existe :\n"
           "le créer vide pour commencer.\n"
           "\n"
           "Codes de retour :\n"
           "  0  liste, feuille ou bilan faits ; chaque changement d'état fait\n"
           "  1  échec : donnee/commandes.txt absent ou illisible, ou la base injoignable\n"
           "  2  argument erroné\n"
           "  3  un changement refusé ou non enregistré (numéro inconnu, état qui ne le\n"
           "     permet pas, mot de passe refusé, sauvegarde échouée)\n"
           "  4  la sortie standard n'a pas pu être écrite\n"
           "  5  le schéma de la base est d'une version antérieure : lancez\n"
           "     magasin-base migrer\n"
           "Le manuel : man magasin-commandes.\n");
}

void afficherVersion() {
    // MAGASIN_VERSION must be a macro that expands to a string literal, because it is joined to
    // its neighbours at compile time.
    ecrire("magasin-commandes " MAGASIN_VERSION "\n");
}
