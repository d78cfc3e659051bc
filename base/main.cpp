// magasin-base : prépare la base PostgreSQL du magasin (creer), la mène à la
// version du schéma de ce programme (migrer), y charge les fichiers de
// donnee/ (importer) ou les en ressort (exporter DOSSIER). Se connecte avec
// donnee/base.conf du dossier courant, qu'il exige.
#include "base/operations.h"
#include "shell/texte/sortie.h"
#include "shell/texte/statut.h"
#include "store/sauvegarde.h"
#include "store/serveur/base.h"

#include <cstring>

namespace {

// The codes given back to the shell. The one for an unwritable standard output is not listed here:
// main takes it from SORTIE_ECRITURE_IMPOSSIBLE.
enum StatutBase { BASE_FAIT = 0, BASE_ECHEC = 1, BASE_USAGE = 2, BASE_A_MIGRER = 5 };

constexpr const char* USAGE = "Usage : magasin-base creer | migrer | importer [--remplacer] | "
                              "exporter DOSSIER | --help | --version\n";

enum class Operation { Creer, Migrer, Importer, Exporter, Aide, Version, Usage };

// What the command line asks for. remplacer can be true only for Importer, and dossier is non-null
// only for Exporter; it points into argv, so nobody frees it.
struct Demande {
    Operation operation;
    bool remplacer;
    const char* dossier;
};

// message serves as the printf format and valeur as its one argument, so each message needs
// exactly one %s. Callers with nothing to quote start theirs with %s and pass an empty string. The
// returned Usage makes main exit with 2.
Demande refuser(const char* message, const char* valeur) {
    avertirf("%s : ", nomProgramme());
    avertirf(message, valeur);
    avertir(USAGE);
    return {Operation::Usage, false, nullptr};
}

Demande lireDemande(int argc, char** argv) {
    // These two options are looked for in every position before anything else is checked:
    // "importer --help" shows the help and loads nothing. If both are given, the first one wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            return {Operation::Aide, false, nullptr};
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            return {Operation::Version, false, nullptr};
        }
    }
    if (argc < 2) {
        return refuser("%sune opération est attendue.\n", "");
    }
    const char* op = argv[1];
    if (std::strcmp(op, "creer") == 0 && argc == 2) {
        return {Operation::Creer, false, nullptr};
    }
    if (std::strcmp(op, "migrer") == 0 && argc == 2) {
        return {Operation::Migrer, false, nullptr};
    }
    if (std::strcmp(op, "importer") == 0 && argc <= 3) {
        if (argc == 3 && std::strcmp(argv[2], "--remplacer") != 0) {
            return refuser("option inconnue « %s ».\n", argv[2]);
        }
        // With three arguments, the third is --remplacer here, since anything else has just been
        // refused.
        return {Operation::Importer, argc == 3, nullptr};
    }
    // An empty folder name fails this test and ends up in the unexpected argument message below.
    if (std::strcmp(op, "exporter") == 0 && argc == 3 && argv[2][0] != '\0') {
        return {Operation::Exporter, false, argv[2]};
    }
    if (std::strcmp(op, "exporter") == 0 && argc == 2) {
        return refuser("%sexporter attend le dossier où écrire les fichiers.\n", "");
    }
    // The valid forms have returned by now, so a known name here means a bad argument, and the
    // last one is quoted: "creer x" complains about x.
    if (std::strcmp(op, "creer") == 0 || std::strcmp(op, "migrer") == 0 ||
        std::strcmp(op, "importer") == 0 || std::strcmp(op, "exporter") == 0) {
        return refuser("argument inattendu « %s ».\n", argv[argc - 1]);
    }
    return refuser("opération inconnue « %s ».\n", op);
}

void afficherAide() {
    ecrire(USAGE);
    ecrire("Prépare la base PostgreSQL du magasin, nommée par donnee/base.conf\n"
           "(dossier courant), et y fait passer les données des fichiers de donnee/.\n"
           "\n"
           "  creer                 crée les tables (sans rien changer à une base\n"
           "                        déjà prête)\n"
           "  migrer                mène une base d'un schéma antérieur à celui de ce\n"
           "                        programme, en une transaction, sans perdre une\n"
           "                        ligne (toutes les caisses d'abord à cette version)\n"
           "  importer              charge donnee/articles.txt, client.txt,\n"
           "                        commandes.txt et etats_commandes.txt dans une\n"
           "                        base encore vide\n"
           "  importer --remplacer  remplace ce que la base tient déjà\n"
           "  exporter DOSSIER      écrit ces fichiers dans DOSSIER, d'un seul\n"
           "                        instantané de la base\n"
           "  --help                cette aide\n"
           "  --version             la version du programme\n"
           "\n"
           "Codes de retour :\n"
           "  0  fait\n"
           "  1  échec : rien n'est changé dans la base\n"
           "  2  argument erroné\n"
           "  4  la sortie standard n'a pas pu être écrite\n"
           "  5  le schéma de la base est d'une version antérieure : lancez\n"
           "     magasin-base migrer ; rien n'est changé\n"
           "Le manuel : man magasin-base.\n");
}

// Opens the data, runs one operation and closes. Expects one of the four database operations: the
// switch treats whatever is not Creer, Migrer or Importer as an export, which needs d.dossier.
StatutBase executer(const Demande& d) {
    SourceDonnees source;
    // creer and migrer must be able to run on a schema that is missing or old, so they ask for the
    // connection alone.
    bool schemaLibre = d.operation == Operation::Creer || d.operation == Operation::Migrer;
    Ouverture o = ouvrirDonnees(source, schemaLibre ? Usage::Connexion : Usage::Schema);
    if (o == Ouverture::Fichiers) {
        avertirProgramme("%s n'existe pas : il nomme le serveur et la base du magasin "
                         "(voir man magasin-base).\n",
                         CHEMIN_BASE_CONF);
    }
    if (o != Ouverture::Base) {
        return source.schemaAncien ? BASE_A_MIGRER : BASE_ECHEC;
    }
    // Ce que cette caisse a gardé faute de serveur part avant tout import ou export.
    if (!schemaLibre) {
        terminerSauvegardesGardees(source);
    }
    // Stays Faite except under creer. A failed migrer or importer therefore gives BASE_ECHEC at
    // the end, and only a creer that meets an older schema gives BASE_A_MIGRER there.
    FinCreation creation = FinCreation::Faite;
    bool fait = true;
    switch (d.operation) {
    case Operation::Creer:
        creation = creerSchema(source.ouverte);
        fait = creation == FinCreation::Faite;
        break;
    case Operation::Migrer:
        fait = migrerSchema(source.ouverte);
        break;
    case Operation::Importer:
        fait = importerFichiers(source.ouverte, d.remplacer);
        break;
    default:
        fait = exporterFichiers(source.ouverte, d.dossier);
        break;
    }
    fermerDonnees(source);
    return fait ? BASE_FAIT : creation == FinCreation::SchemaAncien ? BASE_A_MIGRER : BASE_ECHEC;
}

} // namespace

int main(int argc, char** argv) {
    nommerProgramme("magasin-base"); // une fois : chaque message le reprend
    // Handed over before anything is written. As a local of main, the buffer outlives the
    // terminerSortie call below.
    char tamponSortie[TAILLE_TAMPON_SORTIE];
    preparerSortie(tamponSortie);
    Demande d = lireDemande(argc, argv);
    int statut = BASE_FAIT;
    switch (d.operation) {
    case Operation::Aide:
        afficherAide();
        break;
    case Operation::Version:
        // The pieces are joined at compile time, so MAGASIN_VERSION has to be a string literal.
        ecrire("magasin-base " MAGASIN_VERSION "\n");
        break;
    case Operation::Usage:
        statut = BASE_USAGE;
        break;
    default:
        statut = executer(d);
        break;
    }
    // terminerSortie comes first in the condition so that it runs whatever the status. Its failure
    // replaces only a success: a 1, 2 or 5 already set is kept.
    if (!terminerSortie() && statut == BASE_FAIT) {
        statut = SORTIE_ECRITURE_IMPOSSIBLE;
    }
    return statut;
}
