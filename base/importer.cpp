#include "base/operations.h"

#include "base/progression.h"

#include "shell/texte/analyse.h"
#include "shell/texte/flux.h"
#include "shell/texte/sortie.h"
#include "store/fichiers/fichiers.h"
#include "store/fichiers/format_lignes.h"
#include "store/fichiers/ligne_commande.h"
#include "store/serveur/base.h"
#include "store/serveur/base_sql.h"
#include "store/serveur/lignes_base.h"
#include "store/tables/etat_commande.h"
#include "store/tables/reserve.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// Ce que COPY reçoit d'un coup : les lignes s'y accumulent, et partent
// ensemble quand il est plein (le flux de COPY ne suit pas les lignes).
constexpr std::size_t TAILLE_ENVOI = 65536;

// Toute ligne qu'une session écrit, comme magasin-commandes la lit : une ligne
// plus longue n'a pas été écrite par une session (8 Kio au moins).
constexpr std::size_t TAILLE_LIGNE_IMPORT =
    LONGUEUR_MAX_LIGNE_COMMANDE + 1 > 8192 ? LONGUEUR_MAX_LIGNE_COMMANDE + 1 : 8192;

// Un montant de la ligne en euros entiers : jusqu'au plus grand long double
// (4 932 chiffres), jamais coupé.
constexpr std::size_t TAILLE_MONTANT = LDBL_MAX_10_EXP + 8;

// Ce que l'import tient d'un bout à l'autre : l'envoi de COPY, la ligne lue,
// la commande analysée et ses lignes en tableaux SQL. Proportionnels à la
// capacité : réservés d'un bloc, hors de la pile.
struct TamponsImport {
    char envoi[TAILLE_ENVOI];
    std::size_t envoye; // octets en attente dans « envoi »
    CommandeEnregistree k;
    char ligne[TAILLE_LIGNE_IMPORT];
    char total[TAILLE_MONTANT], deduit[TAILLE_MONTANT], credit[TAILLE_MONTANT];
    // An integer takes up to 11 characters ("-2147483648") plus a comma, hence 12 per line; the 4
    // extra leave room for the braces and the terminator.
    char refs[TAILLE_MAX * 12 + 4], qtes[TAILLE_MAX * 12 + 4], prix[TAILLE_MAX * 48 + 4];
};

// Les clés déjà vues d'un fichier (plus bas).
struct Cles {
    std::uint64_t* cases;
    int bits; // 2^bits cases
    std::size_t nombre;
};

// Ce qui a été importé, et la raison d'un échec du serveur.
struct Import {
    PGconn* c;
    long long articles;
    long long clients;
    long long commandes;
    long long etats;
    PGresult* erreur;
    TamponsImport& t;
    Progression progression;
    Cles numeros; // ceux des commandes importées, que les états nomment
};

// Le fichier ouvert, -1 s'il n'existe pas (dit, rien à importer) ou -2
// après le message s'il ne se lit pas. « rien » : « aucun article importé »…
int ouvrir(Import& im, const char* chemin, const char* rien) {
    int erreur = 0;
    int fd = ouvrirFichierOrdinaire(chemin, erreur);
    if (fd >= 0) {
        return fd;
    }
    if (erreur == ENOENT) {
        ecrireProgramme("%s n'existe pas, %s.\n", chemin, rien);
        return -1;
    }
    effacerProgression(im.progression);
    avertirProgramme("%s ne se lit pas (%s) : rien n'est importé.\n", chemin, causeFichier(erreur));
    return -2;
}

void signalerIllisible(Import& im, const char* chemin, long long ligne) {
    effacerProgression(im.progression);
    avertirf("Attention : %s, ligne %lld : enregistrement illisible, rien n'est importé.\n", chemin,
             ligne);
}

void signalerDouble(Import& im, const char* chemin, long long ligne, const char* sorte,
                    std::int32_t cle) {
    effacerProgression(im.progression);
    avertirf("Attention : %s, ligne %lld : %s %d déjà vu plus haut, seule sa première ligne est "
             "importée.\n",
             chemin, ligne, sorte, cle);
}

void signalerLecture(Import& im, const char* chemin, int erreur) {
    effacerProgression(im.progression);
    avertirProgramme("%s ne se lit pas (%s) : rien n'est importé.\n", chemin,
                     std::strerror(erreur));
}

// --- COPY … FROM STDIN ----------------------------------------------------------

bool commencerCopie(Import& im, const char* sql) {
    PGresult* r = PQexec(im.c, sql);
    if (PQresultStatus(r) == PGRES_COPY_IN) {
        PQclear(r);
        im.t.envoye = 0;
        return true;
    }
    PQclear(im.erreur);
    im.erreur = r;
    return false;
}

bool viderEnvoi(Import& im) {
    bool fait =
        im.t.envoye == 0 || PQputCopyData(im.c, im.t.envoi, static_cast<int>(im.t.envoye)) == 1;
    im.t.envoye = 0;
    return fait;
}

// Des octets de plus pour la copie : au tampon, ou seuls, en un message,
// s'ils sont plus grands que lui (les tableaux d'une grande commande).
bool envoyer(Import& im, const char* octets, std::size_t n) {
    TamponsImport& t = im.t;
    if (t.envoye + n > sizeof t.envoi && !viderEnvoi(im)) {
        return false;
    }
    if (n > sizeof t.envoi) {
        return n <= static_cast<std::size_t>(INT_MAX) &&
               PQputCopyData(im.c, octets, static_cast<int>(n)) == 1;
    }
    std::memcpy(t.envoi + t.envoye, octets, n);
    t.envoye += n;
    return true;
}

bool envoyer(Import& im, const char* texte) {
    return envoyer(im, texte, std::strlen(texte));
}

// Les résultats de ce qui a été envoyé, attendus en gardant l'avancement à
// jour pendant que le serveur travaille ; faux si l'un est une erreur, gardée
// dans im.erreur si « garder ».
bool resultats(Import& im, bool garder) {
    while (PQisBusy(im.c) != 0) {
        pollfd attente = {PQsocket(im.c), POLLIN, 0};
        if (::poll(&attente, 1, 100) < 0 && errno != EINTR) {
            break; // PQgetResult attendra sans l'avancement
        }
        if (PQconsumeInput(im.c) == 0) {
            break;
        }
        rafraichirProgression(im.progression);
    }
    bool pris = true;
    while (PGresult* r = PQgetResult(im.c)) {
        ExecStatusType etat = PQresultStatus(r);
        bool fait = etat == PGRES_COMMAND_OK || etat == PGRES_TUPLES_OK;
        pris = pris && fait;
        if (!fait && garder && im.erreur == nullptr) {
            im.erreur = r;
        } else {
            PQclear(r);
        }
    }
    return pris;
}

// Une commande longue (sans paramètres), attendue comme ci-dessus.
bool executerLongue(Import& im, const char* sql) {
    return PQsendQuery(im.c, sql) == 1 ? resultats(im, true) : false;
}

// La fin de la copie : tout ce qui attend part, et le serveur dit s'il a tout
// pris. « abandon » : une ligne du fichier a arrêté l'import, l'erreur qui
// s'ensuit est la nôtre, pas celle du serveur.
bool finirCopie(Import& im, bool abandon) {
    bool envoye = !abandon && viderEnvoi(im);
    PQputCopyEnd(im.c, envoye ? nullptr : "import abandonné");
    return resultats(im, !abandon) && envoye;
}

// --- Les clés déjà vues ------------------------------------------------------------

// Les clés déjà importées d'une table, pour dire un double comme le disait la
// contrainte UNIQUE ligne à ligne : adressage ouvert, grandi en doublant, hors
// de la pile (le fichier n'a pas de limite). Une case vaut une valeur non
// nulle sur 64 bits (la clé plus 1, un numéro de commande), 0 si elle est
// libre.

std::size_t place(std::uint64_t valeur, int bits) {
    return static_cast<std::size_t>((valeur * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
}

// Vrai si « valeur » n'y était pas (elle y est alors).
bool poser(std::uint64_t* cases, int bits, std::uint64_t valeur) {
    std::size_t masque = (std::size_t{1} << bits) - 1;
    for (std::size_t i = place(valeur, bits);; i = (i + 1) & masque) {
        if (cases[i] == valeur) {
            return false;
        }
        if (cases[i] == 0) {
            cases[i] = valeur;
            return true;
        }
    }
}

// Toujours à moitié vide au plus : une recherche s'arrête vite.
bool agrandir(Cles& c) {
    int bits = c.cases == nullptr ? 12 : c.bits + 1;
    std::size_t taille = std::size_t{1} << bits;
    auto* cases = static_cast<std::uint64_t*>(reserverZone(taille * sizeof(std::uint64_t)));
    if (cases == nullptr) {
        return false;
    }
    for (std::size_t i = 0; c.cases != nullptr && i < (std::size_t{1} << c.bits); ++i) {
        if (c.cases[i] != 0) {
            poser(cases, bits, c.cases[i]);
        }
    }
    if (c.cases != nullptr) {
        rendreZone(c.cases, (std::size_t{1} << c.bits) * sizeof(std::uint64_t));
    }
    c.cases = cases;
    c.bits = bits;
    return true;
}

// « nouvelle » dit si la valeur n'avait pas encore été vue ; faux si la
// mémoire manque pour la garder.
bool voirValeur(Cles& c, std::uint64_t valeur, bool& nouvelle) {
    if ((c.cases == nullptr || 2 * (c.nombre + 1) > (std::size_t{1} << c.bits)) && !agrandir(c)) {
        return false;
    }
    nouvelle = poser(c.cases, c.bits, valeur);
    c.nombre += nouvelle;
    return true;
}

bool voirCle(Cles& c, std::int32_t cle, bool& nouvelle) {
    return voirValeur(c, static_cast<std::uint64_t>(static_cast<std::uint32_t>(cle)) + 1, nouvelle);
}

// Une valeur déjà vue, sans la poser.
bool dejaVue(const Cles& c, std::uint64_t valeur) {
    if (c.cases == nullptr) {
        return false;
    }
    std::size_t masque = (std::size_t{1} << c.bits) - 1;
    for (std::size_t i = place(valeur, c.bits);; i = (i + 1) & masque) {
        if (c.cases[i] == valeur || c.cases[i] == 0) {
            return c.cases[i] == valeur;
        }
    }
}

void signalerMemoire(Import& im, const char* quoi) {
    effacerProgression(im.progression);
    avertirProgramme("la mémoire des %s déjà vus n'a pas pu être réservée (%s) : rien n'est "
                     "importé.\n",
                     quoi, std::strerror(errno));
}

void rendreCles(Cles& c) {
    if (c.cases != nullptr) {
        rendreZone(c.cases, (std::size_t{1} << c.bits) * sizeof(std::uint64_t));
    }
}

// --- Articles et clients -------------------------------------------------------------

// Les enregistrements d'articles ou de clients, par le lecteur des fichiers,
// envoyés par COPY ; une clé déjà vue plus haut est sautée, et dite.
bool importerTable(Import& im, const DescriptionTable& d, long long& compte) {
    const char* chemin = d.chemin;
    char rien[64];
    std::snprintf(rien, sizeof rien, "aucun %s importé", d.sorte);
    int fd = ouvrir(im, chemin, rien);
    if (fd < 0) {
        return fd == -1;
    }
    char sql[256];
    int l = std::snprintf(sql, sizeof sql, "COPY %s (", d.table);
    for (int k = 0; k < d.nbColonnes; ++k) {
        l += std::snprintf(sql + l, sizeof sql - static_cast<std::size_t>(l), "%s%s",
                           k == 0 ? "" : ", ", d.colonnes[k].nom);
    }
    std::snprintf(sql + l, sizeof sql - static_cast<std::size_t>(l), ") FROM STDIN");
    if (!commencerCopie(im, sql)) {
        ::close(fd);
        return false;
    }
    Cles cles = {nullptr, 0, 0};
    Flux flux;
    ouvrirFlux(flux, fd, false);
    sauterMarqueOrdre(flux);
    bool reussi = true;
    bool abandon = false; // par le fichier : l'erreur de la copie est la nôtre
    while (reussi && sauterBlancs(flux)) {
        long long ligne = ligneCourante(flux);
        Enregistrement e{};
        if (!lireEnregistrement(flux, d, e)) {
            if (flux.erreur == 0) {
                signalerIllisible(im, chemin, ligne);
            }
            reussi = false;
            abandon = true;
            break;
        }
        avancerProgression(im.progression);
        bool nouvelle = true;
        if (!voirCle(cles, e.valeurs[0].entier, nouvelle)) {
            signalerMemoire(im, d.pluriel);
            reussi = false;
            abandon = true;
            break;
        }
        if (!nouvelle) {
            signalerDouble(im, chemin, ligne, d.sorte, e.valeurs[0].entier);
            continue;
        }
        // Les valeurs dans le texte des paramètres d'autrefois : la base
        // range les mêmes nombres.
        Parametres p;
        parametresLus(d, e, p);
        for (int k = 0; reussi && k < d.nbColonnes; ++k) {
            reussi = envoyer(im, p.valeurs[k]) && envoyer(im, k + 1 < d.nbColonnes ? "\t" : "\n");
        }
        compte += reussi;
    }
    ::close(fd);
    rendreCles(cles);
    if (flux.erreur != 0) {
        signalerLecture(im, chemin, flux.erreur);
        reussi = false;
        abandon = true;
    }
    bool pris = finirCopie(im, abandon);
    return reussi && pris;
}

// --- Commandes ---------------------------------------------------------------------

// Des centimes entiers, en euros à deux décimales comme la ligne les écrit ;
// faux s'ils ne tiennent pas.
bool centimes(long double montant, char (&texte)[TAILLE_MONTANT]) {
    long double absolu = montant < 0 ? -montant : montant;
    long double euros = std::floor(absolu / 100.0L);
    int reste = static_cast<int>(absolu - euros * 100.0L);
    int n =
        std::snprintf(texte, sizeof texte, "%s%.0Lf.%02d", montant < 0 ? "-" : "", euros, reste);
    return n > 0 && static_cast<std::size_t>(n) < sizeof texte;
}

// Les prix unitaires enregistrés, NULL pour les lignes de l'ancien format.
bool tableauPrix(const CommandeEnregistree& k, char* texte, std::size_t taille) {
    std::size_t l = 0;
    // The extra turn, i == nbLignes, makes a last call to elementTableau with no price to add; the
    // test on i keeps it from reading past the recorded prices.
    for (std::int32_t i = 0; i <= k.nbLignes; ++i) {
        // Reset on each turn, so a line without a price does not inherit the previous one.
        char prix[64] = "NULL";
        if (i < k.nbLignes && k.prixEnregistre[i]) {
            texteDecimal(k.prixUnitaire[i], prix);
        }
        if (!elementTableau(texte, taille, l, i, k.nbLignes, prix)) {
            return false;
        }
    }
    return true;
}

// Les commandes passent par une table de la transaction, une ligne par
// commande avec ses lignes en tableaux : son numéro (celui de la ligne, ou
// pour une ligne ancienne son rang, qu'elle garde comme antérieure) devient
// son id et relie les deux tables ; la date y est recomposée comme le faisait
// l'insertion d'une commande. Les numéros suivants continuent après le plus
// haut.
constexpr const char* CREER_ATTENTE =
    "CREATE TEMPORARY TABLE commandes_importees (id bigint NOT NULL, anterieure boolean NOT "
    "NULL, date_texte text NOT NULL, locale text NOT NULL, ecart integer NOT NULL, client "
    "integer NOT NULL, total numeric NOT NULL, deduit numeric NOT NULL, credit numeric NOT NULL, "
    "refs integer[] NOT NULL, qtes integer[] NOT NULL, prix numeric[] NOT NULL) ON COMMIT DROP";
constexpr const char* COPIER_ATTENTE =
    "COPY commandes_importees (id, anterieure, date_texte, locale, ecart, client, total, deduit, "
    "credit, refs, qtes, prix) FROM STDIN";
constexpr const char* RANGER_COMMANDES =
    "INSERT INTO commandes (id, date_texte, date, client, total, deduit, credit, anterieure) "
    "SELECT id, date_texte, (locale::timestamp - make_interval(mins => ecart)) AT TIME ZONE "
    "'UTC', client, total, deduit, credit, anterieure FROM commandes_importees ORDER BY id";
constexpr const char* RANGER_LIGNES =
    "INSERT INTO lignes_commande (commande, rang, ref, qte, prix_unitaire) SELECT c.id, l.rang, "
    "l.ref, l.qte, l.prix FROM commandes_importees c, unnest(c.refs, c.qtes, c.prix) WITH "
    "ORDINALITY AS l(ref, qte, prix, rang)";
constexpr const char* SUITE_NUMEROS =
    "SELECT setval(pg_get_serial_sequence('commandes', 'id'), coalesce(max(id), 0) + 1, false) "
    "FROM commandes";

// Une commande lisible et ses lignes, avec leurs prix unitaires quand la
// ligne les a ; « tient » faux si ses tableaux ne tiennent pas.
bool envoyerCommande(Import& im, const char* date, bool& tient) {
    TamponsImport& t = im.t;
    const CommandeEnregistree& k = t.k;
    char champs[160];
    char locale[32], ecart[16];
    tient = decouperDate(date, locale, ecart) && centimes(k.total, t.total) &&
            centimes(k.deduit, t.deduit) && centimes(k.credit, t.credit) &&
            tableauEntiers(k.panier.ref, k.nbLignes, t.refs, sizeof t.refs) &&
            tableauEntiers(k.panier.qte, k.nbLignes, t.qtes, sizeof t.qtes) &&
            tableauPrix(k, t.prix, sizeof t.prix);
    if (!tient) {
        return false;
    }
    std::snprintf(champs, sizeof champs, "%lld\t%s\t%s\t%s\t%s\t%d\t",
                  static_cast<long long>(k.numero), k.numerotee ? "f" : "t", date, locale, ecart,
                  k.client);
    const char* morceaux[] = {champs, t.total, "\t",   t.deduit, "\t",   t.credit, "\t",
                              t.refs, "\t",    t.qtes, "\t",     t.prix, "\n"};
    bool envoye = true;
    for (const char* m : morceaux) {
        envoye = envoye && envoyer(im, m);
    }
    return envoye;
}

// Le défaut d'une ligne de commandes.txt (nullptr si elle se lit), par
// l'analyse de magasin-commandes ; une ligne ancienne prend son rang pour
// numéro. « date » reçoit la date telle qu'écrite.
Defaut lireCommande(Import& im, long long rang, std::size_t longueur, char (&date)[32]) {
    TamponsImport& t = im.t;
    Defaut d = analyserCommande(t.ligne, longueur, t.k);
    if (d.raison != nullptr) {
        return d;
    }
    if (!t.k.numerotee) {
        t.k.numero = rang;
    }
    // La date vérifiée par l'analyse : ses 24 octets tiennent.
    const char* debut = t.ligne;
    if (t.k.numerotee) {
        debut = std::strchr(debut, '\t') + 1;
    }
    std::size_t l = static_cast<std::size_t>(std::strchr(debut, '\t') - debut);
    std::snprintf(date, sizeof date, "%.*s", static_cast<int>(l), debut);
    return d;
}

// --- Un fichier ligne à ligne ------------------------------------------------------

// Ce que devient une ligne entière : envoyée à la copie, sautée ou refusée
// (dite), ou perdue avec le serveur.
enum class SuiteLigne { Envoyee, Sautee, Refusee, Perdue };

// Un fichier de lignes, copié dans une table de la transaction puis rangé.
struct FichierLignes {
    const char* chemin;
    const char* rien; // dit s'il n'existe pas : « aucune commande importée »
    const char* creer;
    const char* copier;
    const char* ranger[3]; // dans l'ordre, nullptr après le dernier
    SuiteLigne (*traiter)(Import& im, long long numero, std::size_t longueur);
};

// Une ligne refusée, avec son numéro : rien n'est importé.
SuiteLigne refuser(Import& im, const char* chemin, long long numero, const Defaut& d) {
    effacerProgression(im.progression);
    if (d.article > 0) {
        avertirf("Attention : %s, ligne %lld : article %d %s, rien n'est importé.\n", chemin,
                 numero, d.article, d.raison);
    } else {
        avertirf("Attention : %s, ligne %lld : %s, rien n'est importé.\n", chemin, numero,
                 d.raison);
    }
    return SuiteLigne::Refusee;
}

// Chaque ligne entière du fichier, jamais une moitié : une seule refusée, et
// rien n'est importé. « compte » : les lignes envoyées.
bool importerLignes(Import& im, const FichierLignes& f, long long& compte) {
    int fd = ouvrir(im, f.chemin, f.rien);
    if (fd < 0) {
        return fd == -1;
    }
    if (!commande(im.c, f.creer, 0, nullptr, &im.erreur) || !commencerCopie(im, f.copier)) {
        ::close(fd);
        return false;
    }
    TamponsImport& t = im.t;
    Flux flux;
    ouvrirFlux(flux, fd, false);
    SuiteLigne suite = SuiteLigne::Envoyee;
    long long lues = 0;
    while (suite == SuiteLigne::Envoyee || suite == SuiteLigne::Sautee) {
        long long numero = ligneCourante(flux);
        std::size_t longueur = 0;
        if (lireLigne(flux, t.ligne, sizeof t.ligne, longueur) != Lecture::Ok) {
            break;
        }
        suite = longueur >= sizeof t.ligne ? refuser(im, f.chemin, numero, {"ligne trop longue", 0})
                : ligneCourante(flux) == numero
                    ? refuser(im, f.chemin, numero,
                              {"dernière ligne sans saut de ligne (peut-être coupée)", 0})
                    : f.traiter(im, numero, longueur);
        lues += suite == SuiteLigne::Envoyee;
        avancerProgression(im.progression);
    }
    ::close(fd);
    if (flux.erreur != 0) {
        signalerLecture(im, f.chemin, flux.erreur);
        suite = SuiteLigne::Refusee;
    }
    // Arrêté par le fichier, l'erreur de la copie est la nôtre.
    bool pris = finirCopie(im, suite == SuiteLigne::Refusee);
    bool reussi = pris && (suite == SuiteLigne::Envoyee || suite == SuiteLigne::Sautee);
    for (int i = 0; reussi && i < 3 && f.ranger[i] != nullptr; ++i) {
        reussi = executerLongue(im, f.ranger[i]);
    }
    compte = reussi ? lues : 0;
    return reussi;
}

// --- Commandes (suite) ---------------------------------------------------------------

// Une ligne de commandes.txt par l'analyse de magasin-commandes : deux fois
// le même numéro, et rien n'est importé.
SuiteLigne traiterCommande(Import& im, long long numero, std::size_t longueur) {
    TamponsImport& t = im.t;
    char date[32] = "";
    Defaut d = lireCommande(im, numero, longueur, date);
    if (d.raison != nullptr) {
        return refuser(im, CHEMIN_COMMANDES, numero, d);
    }
    bool nouveau = true;
    if (!voirValeur(im.numeros, static_cast<std::uint64_t>(t.k.numero), nouveau)) {
        signalerMemoire(im, "numéros de commande");
        return SuiteLigne::Refusee;
    }
    if (!nouveau) {
        effacerProgression(im.progression);
        avertirf("Attention : %s, ligne %lld : commande n° %lld déjà vue plus haut, rien n'est "
                 "importé.\n",
                 CHEMIN_COMMANDES, numero, static_cast<long long>(t.k.numero));
        return SuiteLigne::Refusee;
    }
    bool tient = true;
    if (!envoyerCommande(im, date, tient)) {
        return tient ? SuiteLigne::Perdue
                     : refuser(im, CHEMIN_COMMANDES, numero,
                               {"commande trop longue pour être importée", 0});
    }
    return SuiteLigne::Envoyee;
}

constexpr FichierLignes COMMANDES = {CHEMIN_COMMANDES,
                                     "aucune commande importée",
                                     CREER_ATTENTE,
                                     COPIER_ATTENTE,
                                     {RANGER_COMMANDES, RANGER_LIGNES, SUITE_NUMEROS},
                                     traiterCommande};

// --- Les changements d'état ------------------------------------------------------

// Dans l'ordre du fichier : l'ordre des id de la table est celui des lignes.
constexpr const char* CREER_ETATS =
    "CREATE TEMPORARY TABLE etats_importes (rang bigint NOT NULL, commande bigint NOT NULL, "
    "etat text NOT NULL, date_texte text NOT NULL, locale text NOT NULL, ecart integer NOT NULL) "
    "ON COMMIT DROP";
constexpr const char* COPIER_ETATS =
    "COPY etats_importes (rang, commande, etat, date_texte, locale, ecart) FROM STDIN";
constexpr const char* RANGER_ETATS =
    "INSERT INTO etats_commandes (commande, etat, date_texte, date) SELECT commande, etat, "
    "date_texte, (locale::timestamp - make_interval(mins => ecart)) AT TIME ZONE 'UTC' FROM "
    "etats_importes ORDER BY rang";

// Une ligne <n°>\t<date>\t<état> : son défaut, ou nullptr avec le numéro,
// la date et le mot.
const char* lireEtat(const char* ligne, std::size_t longueur, std::int64_t& numero,
                     char (&date)[32], const char*& mot) {
    const char* fin = ligne + longueur;
    const char* tab1 = static_cast<const char*>(std::memchr(ligne, '\t', longueur));
    const char* tab2 = tab1 == nullptr
                           ? nullptr
                           : static_cast<const char*>(std::memchr(
                                 tab1 + 1, '\t', static_cast<std::size_t>(fin - tab1 - 1)));
    if (tab2 == nullptr ||
        std::memchr(tab2 + 1, '\t', static_cast<std::size_t>(fin - tab2 - 1)) != nullptr) {
        return "illisible (attendu : numéro, date et état séparés par des tabulations)";
    }
    auto [lu, ec] = std::from_chars(ligne, tab1, numero);
    if (ec != std::errc() || lu != tab1 || *ligne == '0' || numero <= 0 || !estChiffre(*ligne)) {
        return "numéro de commande illisible";
    }
    Horodatage h;
    if (!analyserHorodatage(tab1 + 1, tab2, h)) {
        return "date illisible (attendu : AAAA-MM-JJTHH:MM:SS+HHMM)";
    }
    std::snprintf(date, sizeof date, "%.*s", static_cast<int>(tab2 - tab1 - 1), tab1 + 1);
    EtatCommande etat = EtatCommande::APreparer;
    if (!lireMotEtat(tab2 + 1, fin, etat)) {
        return "état illisible (attendu : prete, retiree ou annulee)";
    }
    mot = motEtat(etat);
    return nullptr;
}

// Une ligne de etats_commandes.txt, telle quelle : les lecteurs rejouent
// ensuite les changements permis, comme dans le fichier. Celle d'une
// commande inconnue est sautée, et dite.
SuiteLigne traiterEtat(Import& im, long long numero, std::size_t longueur) {
    std::int64_t commandeNommee = 0;
    char date[32] = "";
    const char* mot = nullptr;
    const char* raison = lireEtat(im.t.ligne, longueur, commandeNommee, date, mot);
    if (raison != nullptr) {
        return refuser(im, CHEMIN_ETATS_COMMANDES, numero, {raison, 0});
    }
    if (!dejaVue(im.numeros, static_cast<std::uint64_t>(commandeNommee))) {
        effacerProgression(im.progression);
        avertirf("Attention : %s, ligne %lld : commande n° %lld inconnue de %s, ligne sautée.\n",
                 CHEMIN_ETATS_COMMANDES, numero, static_cast<long long>(commandeNommee),
                 CHEMIN_COMMANDES);
        return SuiteLigne::Sautee;
    }
    char locale[32], ecart[16], champs[160];
    decouperDate(date, locale, ecart);
    std::snprintf(champs, sizeof champs, "%lld\t%lld\t%s\t%s\t%s\t%s\n", numero,
                  static_cast<long long>(commandeNommee), mot, date, locale, ecart);
    return envoyer(im, champs) ? SuiteLigne::Envoyee : SuiteLigne::Perdue;
}

constexpr FichierLignes ETATS = {
    CHEMIN_ETATS_COMMANDES, "aucun changement d'état importé", CREER_ETATS,
    COPIER_ETATS,           {RANGER_ETATS, nullptr, nullptr},  traiterEtat};

// Sur un terminal seulement : les lignes de chaque fichier, comptées d'avance
// (des enregistrements de « colonnes » nombres, ou des lignes si 0).
long long compterDansFichier(const char* chemin, int colonnes) {
    int erreur = 0;
    int fd = ouvrirFichierOrdinaire(chemin, erreur);
    if (fd < 0) {
        return 0;
    }
    long long n = 0;
    bool dansUnMot = false;
    char tampon[65536];
    for (ssize_t lu; (lu = ::read(fd, tampon, sizeof tampon)) > 0;) {
        for (ssize_t i = 0; i < lu; ++i) {
            bool blanc = std::isspace(static_cast<unsigned char>(tampon[i])) != 0;
            n += colonnes == 0 ? tampon[i] == '\n' : !blanc && !dansUnMot;
            dansUnMot = !blanc;
        }
    }
    ::close(fd);
    return colonnes == 0 ? n : (n + colonnes - 1) / colonnes;
}

// Vrai si la base n'a encore ni article, ni client, ni commande.
bool baseVide(Import& im, bool& vide) {
    PGresult* r = requete(im.c,
                          "SELECT EXISTS (SELECT 1 FROM articles) OR EXISTS (SELECT 1 FROM "
                          "clients) OR EXISTS (SELECT 1 FROM commandes)",
                          0, nullptr, &im.erreur);
    if (r == nullptr) {
        return false;
    }
    // The query asks whether rows exist, so the text "f" means empty. On failure vide is left
    // untouched.
    vide = std::strcmp(PQgetvalue(r, 0, 0), "f") == 0;
    PQclear(r);
    return true;
}

// L'import même, sur ses tampons réservés.
bool importer(Import& im, bool remplacer) {
    PGconn* c = im.c;
    if (im.progression.terminal) {
        im.progression.total =
            compterDansFichier(CHEMIN_ARTICLES, DESCRIPTION_ARTICLES.nbColonnes) +
            compterDansFichier(CHEMIN_CLIENTS, DESCRIPTION_CLIENTS.nbColonnes) +
            compterDansFichier(CHEMIN_COMMANDES, 0) + compterDansFichier(CHEMIN_ETATS_COMMANDES, 0);
    }
    bool vide = true;
    // Les caisses qui sauvegardent pendant l'import attendent qu'il soit fini.
    bool pret = commande(c, "BEGIN", 0, nullptr, &im.erreur) &&
                commande(c,
                         "LOCK TABLE articles, clients, commandes, etats_commandes IN SHARE ROW "
                         "EXCLUSIVE MODE",
                         0, nullptr, &im.erreur) &&
                baseVide(im, vide);
    if (pret && !vide && !remplacer) {
        avertirProgramme("la base a déjà des articles, des clients ou des commandes : rien "
                         "n'est importé (--remplacer les remplace).\n");
        commande(c, "ROLLBACK");
        return false;
    }
    pret = pret && (vide || (commande(c, "DELETE FROM etats_commandes", 0, nullptr, &im.erreur) &&
                             commande(c, "DELETE FROM lignes_commande", 0, nullptr, &im.erreur) &&
                             commande(c, "DELETE FROM commandes", 0, nullptr, &im.erreur) &&
                             commande(c, "DELETE FROM articles", 0, nullptr, &im.erreur) &&
                             commande(c, "DELETE FROM clients", 0, nullptr, &im.erreur)));
    bool lu = pret && importerTable(im, DESCRIPTION_ARTICLES, im.articles) &&
              importerTable(im, DESCRIPTION_CLIENTS, im.clients) &&
              importerLignes(im, COMMANDES, im.commandes) && importerLignes(im, ETATS, im.etats);
    bool fait = lu && commande(c, "COMMIT", 0, nullptr, &im.erreur);
    effacerProgression(im.progression);
    if (fait) {
        ecrireProgramme("%lld articles, %lld clients, %lld commandes et %lld changements d'état "
                        "importés.\n",
                        im.articles, im.clients, im.commandes, im.etats);
        return true;
    }
    if (im.erreur != nullptr || PQstatus(c) != CONNECTION_OK) {
        char raison[TAILLE_RAISON];
        raisonSurUneLigne(
            im.erreur != nullptr ? PQresultErrorMessage(im.erreur) : PQerrorMessage(c), raison);
        avertirProgramme("le serveur a refusé l'import, rien n'est importé : %s\n", raison);
    }
    PQclear(im.erreur);
    commande(c, "ROLLBACK");
    return false;
}

} // namespace

bool importerFichiers(pg_conn* c, bool remplacer) {
    TamponsImport* t = reserver<TamponsImport>();
    if (t == nullptr) {
        avertirProgramme("la mémoire de l'import n'a pas pu être réservée (%s) : rien n'est "
                         "importé.\n",
                         std::strerror(errno));
        return false;
    }
    Import im = {c, 0, 0, 0, 0, nullptr, *t, {}, {nullptr, 0, 0}};
    commencerProgression(im.progression);
    bool fait = importer(im, remplacer);
    rendreCles(im.numeros);
    rendre(t);
    return fait;
}
