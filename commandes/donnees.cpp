/*
 * Reads the orders and their state changes, from local files or from PostgreSQL, and hands each
 * readable order with its current state to the caller's function. The calls go in order:
 * ouvrirLecture, lireEtats, parcourirCommandes, signalerEtatsSansCommande, fermerLecture. They
 * share one Donnees: lireEtats fills its table of states, the walk over the orders searches it and
 * marks the entries it meets, and the last report lists those left unmarked. parcourir hides which
 * source is read, so the same line handlers serve both. parcourirGardees stands apart and shows
 * the orders of backups still kept on this till.
 */
#include "commandes/donnees.h"

#include "shell/texte/centimes.h"
#include "shell/texte/chemins.h"
#include "shell/texte/flux.h"
#include "shell/texte/sortie.h"
#include "store/attente.h"
#include "store/fichiers/fichiers.h"
#include "store/fichiers/ligne_etat.h"
#include "store/fichiers/parcours_lignes.h"
#include "store/serveur/base_commandes.h"
#include "store/serveur/base_lecture.h"
#include "store/serveur/base_sql.h"
#include "store/tables/reserve.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void signalerIllisible(const char* chemin, int erreur) {
    // EINVAL has its own wording, which says what kind of file is refused instead of giving the
    // system's text.
    if (erreur == EINVAL) {
        avertirProgramme("%s ne se lit pas : ce %s %s\n", chemin, PAS_ORDINAIRE,
                         SORTES_PAS_ORDINAIRES);
    } else {
        avertirProgramme("%s ne se lit pas : %s\n", chemin, texteErreur(erreur));
    }
}

// Le descripteur, ou -1 après le message : absent, l'enregistrement n'est
// pas activé ; sinon le fichier ne se lit pas (un dossier, par exemple). Un
// tube ou un périphérique est refusé sans attendre qu'on y écrive.
int ouvrirCommandes() {
    int erreur = 0;
    int fd = ouvrirFichierOrdinaire(CHEMIN_COMMANDES, erreur);
    if (fd >= 0) {
        return fd;
    }
    if (erreur == ENOENT) {
        avertirProgramme("%s n'existe pas : l'enregistrement des commandes n'est "
                         "pas activé.\nPour l'activer, créer ce fichier vide : touch %s\n",
                         CHEMIN_COMMANDES, CHEMIN_COMMANDES);
    } else {
        signalerIllisible(CHEMIN_COMMANDES, erreur);
    }
    return -1;
}

void signalerBase(Donnees& d, char (&raison)[TAILLE_RAISON]) {
    // A reason already given by the reading functions wins. When it is empty, as after a failed
    // BEGIN, the connection's last error is used, so no other command may run on it in between.
    // d.serveur must already be filled by nommerLieux.
    if (raison[0] == '\0') {
        raisonSurUneLigne(PQerrorMessage(d.source.ouverte), raison);
    }
    avertirProgramme("les commandes n'ont pas pu être lues sur le serveur PostgreSQL (%s) : %s\n",
                     d.serveur, raison);
}

// Les lignes qui nomment où sont les données : les seules qui diffèrent d'une
// demeure à l'autre.
void nommerLieux(Donnees& d) {
    if (!d.enBase) {
        std::snprintf(d.commandesOu, sizeof d.commandesOu, "%s", CHEMIN_COMMANDES);
        std::snprintf(d.catalogueOu, sizeof d.catalogueOu, "%s", CHEMIN_ARTICLES);
        return;
    }
    decrireServeur(d.source.ouverte, d.serveur);
    std::snprintf(d.commandesOu, sizeof d.commandesOu, "la base (%s)", d.serveur);
    // « base B » seulement : sans hôte ni port quand la chaîne les cache.
    const char* base = std::strstr(d.serveur, ", base ");
    // Skips the comma and the blank: a description ending in ", base magasin" gives "base
    // magasin". Without that part, the whole description is used.
    std::snprintf(d.catalogueOu, sizeof d.catalogueOu, "%s",
                  base == nullptr ? d.serveur : base + 2);
}

// Opens the transaction in which the later reads run. Under REPEATABLE READ they all see the same
// snapshot, so catalogue, states and orders agree even if a till writes meanwhile. Nothing here
// ends the transaction, because parcourir still needs it. If BEGIN fails, the tables are not read.
bool ouvrirBase(Donnees& d, bool catalogue) {
    PGconn* c = d.source.ouverte;
    char raison[TAILLE_RAISON] = "";
    std::int32_t nbClients = 0;
    bool lu =
        commande(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY") &&
        (!catalogue || lireTablesBase(c, d.articles, d.nbArticles, d.clients, nbClients, raison));
    if (!lu) {
        signalerBase(d, raison);
    }
    return lu;
}

// A missing catalogue does not stop the reading: it counts as empty, and orders can still be shown
// with their recorded prices.
std::int32_t chargerCatalogue(TableArticles& articles) {
    std::int32_t n = chargementArticles(articles, TAILLE_MAX);
    if (n < 0) {
        avertir("Attention : sans donnee/articles.txt, chaque référence est montrée absente du "
                "catalogue.\n");
        return 0;
    }
    return n;
}

// --- Les lignes, d'un fichier ou de la base -----------------------------------

using TraiterLigne = bool (*)(SorteLigne sorte, const char* ligne, std::size_t longueur,
                              long long numero, void* contexte);

// Ce que le passage sur la base retient : les lignes y sont comptées depuis 1.
struct PassageBase {
    TraiterLigne traiter;
    void* contexte;
    long long rang;
};

// Gives rows from the base the form of file lines: whole, and numbered from 1. The handler's
// answer is dropped, so returning false does not stop this walk. A handler must therefore bear
// being called again after it has refused a line.
void ligneDeLaBase(const char* ligne, std::size_t longueur, void* contexte) {
    PassageBase& p = *static_cast<PassageBase*>(contexte);
    ++p.rang;
    p.traiter(SorteLigne::Entiere, ligne, longueur, p.rang, p.contexte);
}

// Les lignes des commandes ou des états ; faux après le message. Sans
// donnee/etats_commandes.txt, aucune commande n'a encore changé d'état.
bool parcourir(Donnees& d, bool etats, TraiterLigne traiter, void* contexte) {
    // Both branches feed the same handler. In the base, the walk is chosen by etats; in the files,
    // the path and the way of opening are.
    if (d.enBase) {
        PassageBase p = {traiter, contexte, 0};
        char raison[TAILLE_RAISON] = "";
        PGconn* c = d.source.ouverte;
        bool lu = etats ? parcourirEtatsBase(c, ligneDeLaBase, &p, raison)
                        : parcourirCommandesBase(c, ligneDeLaBase, &p, raison);
        if (!lu) {
            signalerBase(d, raison);
        }
        return lu;
    }
    const char* chemin = etats ? CHEMIN_ETATS_COMMANDES : CHEMIN_COMMANDES;
    int erreur = 0;
    int fd = etats ? ouvrirFichierOrdinaire(chemin, erreur) : ouvrirCommandes();
    if (fd < 0) {
        if (etats && erreur == ENOENT) {
            return true;
        }
        // ouvrirCommandes has already given its own message, so only the states file is reported
        // here.
        if (etats) {
            signalerIllisible(chemin, erreur);
        }
        return false;
    }
    // Une liste coupée ne doit pas passer pour la liste entière.
    if (!parcourirLignes(fd, d.ligne, sizeof d.ligne, traiter, contexte, erreur)) {
        signalerIllisible(chemin, erreur);
        return false;
    }
    return true;
}

// La raison d'une ligne qui n'est pas entière, ou nullptr.
const char* raisonDeSorte(SorteLigne sorte) {
    switch (sorte) {
    case SorteLigne::TropLongue:
        return "ligne trop longue";
    case SorteLigne::SansSautDeLigne:
        return "dernière ligne sans saut de ligne (peut-être coupée)";
    case SorteLigne::Entiere:
        break;
    }
    return nullptr;
}

// --- Les états ------------------------------------------------------------------

void signalerEtat(long long ligne, const char* raison) {
    avertirf("Attention : %s, ligne %lld : %s, changement ignoré.\n", CHEMIN_ETATS_COMMANDES, ligne,
             raison);
}

// « <avant> n° <numero><apres> » : ce qui fait ignorer le changement.
void signalerEtatCommande(long long ligne, const char* avant, std::int64_t numero,
                          const char* apres) {
    avertirf("Attention : %s, ligne %lld : %s n° %lld%s, changement ignoré.\n",
             CHEMIN_ETATS_COMMANDES, ligne, avant, static_cast<long long>(numero), apres);
}

struct LectureEtats {
    Donnees& d;
    bool memoire; // vrai tant que la mémoire n'a pas manqué
};

// Replays one state change, in reading order, on the tracking entry of its order. A faulty line is
// reported and returns true, so that it does not hide the following ones. Beware of the names:
// numero is the line, lue.numero the order.
bool lireLigneEtat(SorteLigne sorte, const char* ligne, std::size_t longueur, long long numero,
                   void* contexte) {
    LectureEtats& l = *static_cast<LectureEtats*>(contexte);
    if (const char* r = raisonDeSorte(sorte); r != nullptr) {
        signalerEtat(numero, r);
        return true;
    }
    LigneEtat lue;
    if (const char* r = analyserLigneEtat(ligne, longueur, lue); r != nullptr) {
        signalerEtat(numero, r);
        return true;
    }
    SuiviEtat* s = suiviPour(l.d.suivis, lue.numero, numero);
    // The flag is what tells a lack of memory from a source that cannot be read. With the base it
    // is also the only trace, since ligneDeLaBase drops the false.
    if (s == nullptr) {
        l.memoire = false;
        return false;
    }
    // A refused change is reported with the state the entry holds, then the reading goes on.
    if (!rejouerSuivi(*s, lue.etat, cleDuJour(lue.date.jour))) {
        char deja[64];
        std::snprintf(deja, sizeof deja, " est déjà %s", nomEtat(s->etat));
        signalerEtatCommande(numero, "la commande", lue.numero, deja);
    }
    return true;
}

// --- Les commandes --------------------------------------------------------------

struct LectureCommandes {
    Donnees& d;
    TraiterCommande traiter;
    void* contexte;
};

void signaler(long long numero, const char* raison) {
    avertirf("Attention : %s, ligne %lld : %s, commande ignorée.\n", CHEMIN_COMMANDES, numero,
             raison);
}

// Handles one order line, in a first or a second pass according to d.second, which the caller
// sets. The first pass reports the faults and notes how far it went; the second is silent about
// faulty lines and keeps to the same range, so both deliver the same orders.
bool lireLigneCommande(SorteLigne sorte, const char* ligne, std::size_t longueur, long long rang,
                       void* contexte) {
    LectureCommandes& l = *static_cast<LectureCommandes*>(contexte);
    Donnees& d = l.d;
    // Lines added between the two passes are left out.
    if (d.second && rang > d.fin) {
        return false;
    }
    if (!d.second && sorte != SorteLigne::SansSautDeLigne) {
        d.fin = rang;
    }
    if (const char* r = raisonDeSorte(sorte); r != nullptr) {
        if (!d.second) {
            signaler(rang, r);
        }
        return true;
    }
    // The same order is refilled for every line: a handler that wants to keep something must copy
    // it before returning.
    CommandeEnregistree& k = d.commande;
    Defaut defaut = analyserCommande(ligne, longueur, k);
    if (defaut.raison != nullptr && !d.second && defaut.article > 0) {
        avertirf("Attention : %s, ligne %lld : article %d %s, commande ignorée.\n",
                 CHEMIN_COMMANDES, rang, defaut.article, defaut.raison);
    } else if (defaut.raison != nullptr && !d.second) {
        signaler(rang, defaut.raison);
    }
    if (defaut.raison != nullptr) {
        return true;
    }
    if (!k.numerotee) {
        k.numero = rang;
    }
    SuiviEtat* s = trouverSuivi(d.suivis, k.numero);
    // A change aimed at an old order is not applied, only reported. Setting vue just below keeps
    // the second pass from saying it again.
    if (s != nullptr && !s->vue && !k.numerotee) {
        signalerEtatCommande(s->premiere, "la commande", k.numero,
                             " est antérieure à la numérotation");
    }
    // Marked even for an old order, otherwise signalerEtatsSansCommande would also report this
    // entry as having no order.
    if (s != nullptr) {
        s->vue = true;
    }
    if (!k.numerotee) {
        // Sans histoire : comptée retirée, rien ne la change plus.
        l.traiter(k, EtatCommande::Retiree, nullptr, l.contexte);
    } else {
        // A numbered order without any change is still to be prepared. The pointer s leads into
        // the table of states, so it must not be used after signalerEtatsSansCommande.
        l.traiter(k, s == nullptr ? EtatCommande::APreparer : s->etat, s, l.contexte);
    }
    return true;
}

bool luAvant(const SuiviEtat& a, const SuiviEtat& b) {
    return a.premiere < b.premiere;
}

} // namespace

namespace {

// Ce qu'il faut pour relire les sauvegardes gardées sur cette caisse.
struct Gardees {
    char noms[ATTENTES_PAR_PASSE][TAILLE_CHEMIN];
    Attente attente;
    Changement changement;
    TexteAttente texte;
    CommandeEnregistree commande;
};

// La commande d'une sauvegarde gardée, comme une commande enregistrée : sans
// numéro encore, la déduction demandée (provisoire) ; faux sans commande.
bool commandeGardee(const Changement& c, CommandeEnregistree& k) {
    const Commande& g = c.commande;
    char date[TAILLE_DATE_COMMANDE];
    // No lines means that the backup holds no order. The date is written as text, then parsed
    // again, to get the same Horodatage as an order read from a file. On false, the order may be
    // partly filled and must not be used.
    if (g.nbLignes <= 0 || !texteDateCommande(g.quand, date) ||
        !analyserHorodatage(date, date + std::strlen(date), k.date)) {
        return false;
    }
    k.numero = 0;
    // Marked as numbered although the number is 0, otherwise it would be shown as an order from
    // before the numbering.
    k.numerotee = true;
    k.client = g.numClient;
    k.total = centimesAffiches(g.total);
    k.deduit = centimesAffiches(c.deduction.montant);
    k.credit = g.credit;
    k.nbLignes = g.nbLignes;
    for (std::int32_t i = 0; i < g.nbLignes; ++i) {
        k.panier.ref[i] = g.ref[i];
        k.panier.qte[i] = g.qte[i];
        k.prixUnitaire[i] = g.prixUnitaire[i];
        // The prices kept with the backup count as recorded, so the display uses them rather than
        // today's catalogue.
        k.prixEnregistre[i] = true;
    }
    return true;
}

} // namespace

void parcourirGardees(void (*traiter)(const CommandeEnregistree& commande, void* contexte),
                      void* contexte) {
    // Without any kept backup, nothing is reserved.
    if (!attentesPresentes()) {
        return;
    }
    Gardees* g = reserver<Gardees>();
    if (g == nullptr) {
        signalerReserveImpossible();
        return;
    }
    std::int32_t n = listerAttentes(g->noms, ATTENTES_PAR_PASSE);
    // The count returned may exceed the names stored: ouvrirLecture asks for it with no array at
    // all. The second bound keeps to the names that were filled in.
    for (std::int32_t i = 0; i < n && i < ATTENTES_PAR_PASSE; ++i) {
        int erreur = 0;
        // En route, ou illisible : le lancement de magasin le dira.
        if (!lireAttente(g->noms[i], g->attente, g->changement, g->texte, erreur)) {
            continue;
        }
        // Let go before the handler runs, since the content has already been read into changement.
        lacherAttente(g->attente);
        if (g->attente.serveur && commandeGardee(g->changement, g->commande)) {
            traiter(g->commande, contexte);
        }
    }
    rendre(g);
}

// Tells a base whose schema is too old from every other failure; source must have gone through
// ouvrirDonnees first.
StatutCommandes statutSansDonnees(const SourceDonnees& source) {
    return source.schemaAncien ? COMMANDES_SCHEMA_ANCIEN : COMMANDES_ILLISIBLES;
}

// Returns the open data, to be given back with fermerLecture, or nullptr with the status to return
// in echec. echec is also written on success, so it means something only with nullptr.
Donnees* ouvrirLecture(bool catalogue, StatutCommandes& echec) {
    echec = COMMANDES_ILLISIBLES;
    Donnees* d = reserver<Donnees>();
    if (d == nullptr) {
        signalerReserveImpossible();
        return nullptr;
    }
    // Done before anything else can fail, because fermerLecture gives this table back on every
    // path.
    commencerTable(d->suivis);
    // Rien n'est changé ici : ce que des caisses ont gardé est seulement dit.
    std::int32_t gardees = listerAttentes(nullptr, 0);
    if (gardees > 0) {
        avertirf("Attention : %d sauvegarde%s gardée%s dans donnee/ attend%s encore : le "
                 "prochain lancement de magasin %s.\n",
                 gardees, gardees > 1 ? "s" : "", gardees > 1 ? "s" : "", gardees > 1 ? "ent" : "",
                 gardees > 1 ? "les terminera" : "la terminera");
    }
    Ouverture o = ouvrirDonnees(d->source);
    echec = statutSansDonnees(d->source);
    // Set before any exit through fermerLecture, which closes the connection only when this is
    // true: after a failed ouvrirDonnees there is none to close.
    d->enBase = o == Ouverture::Base;
    bool ouvert = o != Ouverture::Echec;
    if (ouvert && !d->enBase) {
        // Absent ou illisible, le fichier des commandes est dit d'abord.
        int fd = ouvrirCommandes();
        ouvert = fd >= 0;
        // The file was opened only to find out whether it can be read. parcourir opens it again
        // for each walk.
        if (ouvert) {
            ::close(fd);
            d->nbArticles = catalogue ? chargerCatalogue(d->articles) : 0;
        }
    } else if (ouvert) {
        // The names come first because a failure in ouvrirBase quotes the server's description.
        nommerLieux(*d);
        ouvert = ouvrirBase(*d, catalogue);
    }
    if (!d->enBase) {
        nommerLieux(*d);
    }
    if (!ouvert) {
        fermerLecture(d);
        return nullptr;
    }
    return d;
}

// Accepts nullptr, so a caller may close without testing. The table goes before the block that
// holds it.
void fermerLecture(Donnees* d) {
    if (d == nullptr) {
        return;
    }
    if (d->enBase) {
        fermerDonnees(d->source);
    }
    rendreTable(d->suivis);
    rendre(d);
}

// Must run before parcourirCommandes: with an empty table, every numbered order would pass for one
// still to prepare.
bool lireEtats(Donnees& d) {
    LectureEtats l = {d, true};
    bool lu = parcourir(d, true, lireLigneEtat, &l);
    // Looked at before the result of the walk, which may be true although some states are missing.
    if (!l.memoire) {
        avertirf("Attention : la mémoire des états des commandes n'a pas pu être réservée : %s.\n",
                 std::strerror(ENOMEM));
        return false;
    }
    return lu;
}

// May be called a second time once d.second is set; the limit found by the first pass then
// applies.
bool parcourirCommandes(Donnees& d, TraiterCommande traiter, void* contexte) {
    LectureCommandes l = {d, traiter, contexte};
    return parcourir(d, false, lireLigneCommande, &l);
}

// To be called after a complete walk over the orders, and last: entries are unmarked until their
// order is met, and the table is overwritten here, then given back. No search in it is possible
// afterwards.
void signalerEtatsSansCommande(Donnees& d) {
    std::size_t n = tasserCases(d.suivis);
    SuiviEtat* cases = d.suivis.cases;
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!cases[i].vue) {
            // Packing in place loses nothing, since k never passes i. With entries seen, unseen,
            // seen, unseen, those at 1 and 3 move to 0 and 1 and k ends at 2.
            cases[k++] = cases[i];
        }
    }
    // Dans l'ordre où ils ont été lus.
    std::sort(cases, cases + k, luAvant);
    for (std::size_t i = 0; i < k; ++i) {
        signalerEtatCommande(cases[i].premiere, "aucune commande", cases[i].cle, "");
    }
    // fermerLecture gives the same table back again later, so rendreTable has to accept one
    // already returned.
    rendreTable(d.suivis);
}
