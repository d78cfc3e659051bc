#include "store/sauvegarde_base.h"

#include "shell/texte/sortie.h"
#include "store/attente.h"
#include "store/fusion.h"
#include "store/serveur/base_commandes.h"
#include "store/serveur/base_sql.h"
#include "store/serveur/lignes_base.h"
#include "store/tables/lignes.h"
#include "store/tables/reserve.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <unistd.h>

namespace {

// Une sauvegarde perdue avec sa connexion, ou sacrifiée à une autre par le
// serveur (sérialisation, interblocage), est reprise au plus tant de fois.
constexpr int ESSAIS_MAX = 5;

// Ce dont une sauvegarde a besoin en chemin, proportionnel à la capacité :
// réservé avec elle, hors de la pile. Les étapes s'en servent l'une après
// l'autre, jamais deux à la fois.
struct Brouillon {
    LignesArticles articles; // les lignes du serveur, puis ce qu'elles deviennent
    LignesClients clients;
    std::int32_t nb;
    std::int32_t indices[TAILLE_MAX];
    IndexCles index;
    char cles[TAILLE_MAX * 12 + 4]; // un tableau SQL de clés
    char tableaux[TAILLE_TABLEAUX]; // une colonne par tableau SQL
    TamponsCommandeBase commande;
};

void* lignesServeur(Brouillon& z, const DescriptionTable& d) {
    return &d == &DESCRIPTION_ARTICLES ? static_cast<void*>(&z.articles)
                                       : static_cast<void*>(&z.clients);
}

// Les lignes du serveur que la requête « sql » donne pour ces clés, dans le
// brouillon, indexées par clé.
bool lireLignes(PGconn* c, const DescriptionTable& d, const char* sql, const std::int32_t* cles,
                std::int32_t n, Brouillon& z, PGresult** erreur) {
    tableauEntiers(cles, n, z.cles, sizeof z.cles);
    const char* p[] = {z.cles};
    PGresult* r = requete(c, sql, 1, p, erreur);
    if (r == nullptr) {
        return false;
    }
    void* lignes = lignesServeur(z, d);
    z.nb = 0;
    bool lu = true;
    for (int i = 0; i < PQntuples(r) && lu && z.nb < TAILLE_MAX; ++i) {
        lu = lireLigneBase(r, i, d, lignes, z.nb);
        z.nb += lu ? 1 : 0;
    }
    PQclear(r);
    indexerCles(z.index, clesDecrites(d, lignes), z.nb);
    return lu;
}

// Les lignes « indices » du brouillon (ou des ajouts) envoyées en une seule
// requête, une colonne par tableau.
bool envoyer(PGconn* c, const DescriptionTable& d, const char* sql, const void* lignes,
             std::int32_t n, Brouillon& z, PGresult** erreur) {
    Tableaux t;
    if (!tableauxColonnes(d, lignes, z.indices, n, z.tableaux, sizeof z.tableaux, t)) {
        return false;
    }
    return commande(c, sql, d.nbColonnes, t.valeurs, erreur);
}

// Les lignes changées : verrouillées par clé croissante, chacune fusionnée
// par la règle des fichiers (un champ changé prend notre valeur, la cagnotte
// bouge de (nos − base), déduction comprise), puis récrites en une requête ;
// une ligne disparue entre-temps est signalée (I6).
bool modifier(PGconn* c, VueChangements ch, Remarques& a, DeductionEnCours& deduction, Brouillon& z,
              PGresult** erreur) {
    const DescriptionTable& d = *ch.d;
    const EnTeteChangements& e = *ch.e;
    const std::int32_t* cles = clesDecrites(d, ch.avant);
    if (!lireLignes(c, d, d.sql.verrouiller, cles, e.nbModifs, z, erreur)) {
        return false;
    }
    void* serveur = lignesServeur(z, d);
    std::int32_t n = 0;
    for (std::int32_t m = 0; m < e.nbModifs; ++m) {
        std::int32_t t = ligneDeCle(z.index, cles[m], e.rangModif[m]);
        if (t < 0) {
            ajouterRemarque(a, SorteRemarque::SupprimeAilleurs, cles[m]);
            deduction.appliquee = deduction.appliquee && !deductionSur(deduction, cles[m]);
            continue;
        }
        fusionnerLigneChangee(ch, m, serveur, t, serveur, t, a, deduction);
        z.indices[n++] = t;
    }
    return n == 0 || envoyer(c, d, d.sql.modifier, serveur, n, z, erreur);
}

// Les lignes supprimées, en une requête : supprimée ici et changée ailleurs,
// elle l'est quand même, et c'est dit.
bool supprimer(PGconn* c, VueChangements ch, Remarques& a, Brouillon& z, PGresult** erreur) {
    const DescriptionTable& d = *ch.d;
    const EnTeteChangements& e = *ch.e;
    const std::int32_t* cles = clesDecrites(d, ch.retraits);
    if (!lireLignes(c, d, d.sql.verrouiller, cles, e.nbRetraits, z, erreur)) {
        return false;
    }
    const void* serveur = lignesServeur(z, d);
    IndexCles& retraits = z.index; // réindexé : celles d'ici, par clé
    const std::int32_t* clesServeur = clesDecrites(d, serveur);
    std::int32_t nbServeur = z.nb;
    indexerCles(retraits, cles, e.nbRetraits, e.rangRetrait);
    for (std::int32_t t = 0; t < nbServeur; ++t) {
        std::int32_t r = ligneDeCle(retraits, clesServeur[t], 0);
        if (r >= 0 && !memesValeursDecrites(d, serveur, t, ch.retraits, r)) {
            ajouterRemarque(a, SorteRemarque::ChangeAilleursSupprime, clesServeur[t]);
        }
    }
    tableauEntiers(cles, e.nbRetraits, z.cles, sizeof z.cles);
    const char* p[] = {z.cles};
    return commande(c, d.sql.supprimer, 1, p, erreur);
}

// Les ajouts, dans l'ordre où ils ont été faits, sous le verrou de la table
// que l'appelant a posé : le compte des lignes est juste.
bool ajouter(PGconn* c, VueChangements ch, Remarques& a, Brouillon& z, PGresult** erreur) {
    const DescriptionTable& d = *ch.d;
    const EnTeteChangements& e = *ch.e;
    PGresult* r = requete(c, d.sql.compter, 0, nullptr, erreur);
    if (r == nullptr) {
        return false;
    }
    long long lignes = std::atoll(PQgetvalue(r, 0, 0));
    PQclear(r);
    const std::int32_t* cles = clesDecrites(d, ch.ajouts);
    if (!lireLignes(c, d, d.sql.existantes, cles, e.nbAjouts, z, erreur)) {
        return false;
    }
    const void* presentes = lignesServeur(z, d);
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < e.nbAjouts; ++i) {
        std::int32_t t = ligneDeCle(z.index, cles[i], 0);
        if (t >= 0) {
            // Le même ajout des deux côtés n'a rien perdu.
            if (!memesValeursDecrites(d, ch.ajouts, i, presentes, t)) {
                ajouterRemarque(a, SorteRemarque::AjouteAilleurs, cles[i]);
            }
        } else if (lignes >= TAILLE_MAX) {
            ajouterRemarque(a, SorteRemarque::TablePleine, cles[i]);
        } else {
            z.indices[n++] = i;
            ++lignes;
        }
    }
    return n == 0 || envoyer(c, d, d.sql.ajouter, ch.ajouts, n, z, erreur);
}

// Les changements d'une table, une requête par sorte : seules les lignes
// chargées peuvent être modifiées ou supprimées, les autres ne sont jamais
// touchées. Avec des ajouts, la table est verrouillée d'abord (toujours
// avant ses lignes : deux responsables ne s'attendent jamais l'un l'autre).
bool appliquer(PGconn* c, VueChangements ch, Remarques& a, DeductionEnCours& deduction,
               Brouillon& z, PGresult** erreur) {
    const EnTeteChangements& e = *ch.e;
    if (e.nbAjouts > 0 && !commande(c, ch.d->sql.verrouillerTable, 0, nullptr, erreur)) {
        return false;
    }
    return (e.nbModifs == 0 || modifier(c, ch, a, deduction, z, erreur)) &&
           (e.nbRetraits == 0 || supprimer(c, ch, a, z, erreur)) &&
           (e.nbAjouts == 0 || ajouter(c, ch, a, z, erreur));
}

// Ce qu'une sauvegarde écrit, et ce que chaque essai en dit ; réservé pour
// une sauvegarde, hors de la pile. Un essai écrit ses remarques à part : les
// résultats gardent celles du dernier essai dont le COMMIT est parti, le seul
// qui ait pu être validé.
struct Travail {
    const Changement* changement;
    Brouillon brouillon;
    DeductionEnCours deduction;
    bool appliquee;       // la déduction du dernier essai parti
    long double centimes; // et ce qu'elle a retiré de la cagnotte
    std::int64_t numero;  // l'id de la commande enregistrée
    bool clientAbsent;    // son client supprimé entre-temps : pas de commande
    char serveur[512];    // decrireServeur, pour nommer la base
    char id[TAILLE_IDENTIFIANT];
    Remarques* remarquesArticles;
    Remarques* remarquesClients;
    Remarques essaiArticles;
    Remarques essaiClients;
};

// Ce qu'un essai a donné. Muet : le serveur n'a pas répondu (injoignable,
// connexion perdue ou abandonnée, ligne tenue au-delà de lock_timeout).
enum class Essai {
    Fait,        // validé par cet essai
    DejaFaite,   // l'identifiant est déjà là : un essai d'avant a été validé (I3)
    Reprendre,   // sacrifié par le serveur (sérialisation, interblocage)
    Perdue,      // connexion perdue avant le COMMIT : rien n'a été appliqué
    Incertain,   // perdue après le COMMIT : on ne sait pas
    Injoignable, // pas de connexion
    Verrou,      // lock_timeout : pas repris, rien n'a été appliqué
    Echec,       // refusé par le serveur
    Repli,       // la cagnotte a changé : la fusion verrouillée prend la suite
};

bool muet(Essai e) {
    return e == Essai::Perdue || e == Essai::Incertain || e == Essai::Injoignable ||
           e == Essai::Verrou;
}

// Une ligne que d'autres tiennent fait attendre la sauvegarde 10 s au plus,
// quel que soit le réglage du serveur ; au-delà, elle n'est pas reprise.
constexpr const char* DELAI_VERROU = "SET LOCAL lock_timeout = '10s'";

// Ce que dit l'erreur d'un essai dont la connexion a tenu. La clé de
// l'identifiant déjà prise prouve qu'un essai d'avant a été validé : il
// attendait encore sa validation quand la vérification l'a cherché.
Essai jugerErreur(const PGresult* erreur, bool incertaine, char (&raison)[TAILLE_RAISON]) {
    const char* etat = etatSql(erreur);
    const char* contrainte = PQresultErrorField(erreur, PG_DIAG_CONSTRAINT_NAME);
    if (std::strcmp(etat, "40001") == 0 || std::strcmp(etat, "40P01") == 0) {
        return Essai::Reprendre;
    }
    if (std::strcmp(etat, "55P03") == 0) {
        std::snprintf(raison, sizeof raison,
                      "une autre connexion tient une de ces lignes depuis plus de 10 s "
                      "(lock_timeout)");
        return Essai::Verrou;
    }
    if (incertaine && std::strcmp(etat, "23505") == 0 && contrainte != nullptr &&
        std::strcmp(contrainte, "sauvegardes_pkey") == 0) {
        return Essai::DejaFaite;
    }
    return std::strcmp(etat, "22012") == 0 ? Essai::Repli : Essai::Echec;
}

void copierRemarques(const Remarques& de, Remarques& vers) {
    vers.nb = de.nb;
    vers.pertes = de.pertes;
    for (std::int32_t i = 0; i < de.nb; ++i) {
        vers.liste[i] = de.liste[i];
    }
}

// Une sortie de client qui n'a changé que sa cagnotte : écrite telle quelle
// si personne n'y a touché depuis le chargement.
bool sortieSimple(const Changement& ch) {
    const ChangementsClients& c = ch.clients;
    return ch.sorte == SorteSauvegarde::Client && ch.articles.nbAjouts == 0 &&
           ch.articles.nbModifs == 0 && ch.articles.nbRetraits == 0 && c.nbAjouts == 0 &&
           c.nbRetraits == 0 && c.nbModifs == 1 && c.rangModif[0] == 0 &&
           c.avant.numClient[0] == ch.deduction.client && c.avant.etat[0] == c.apres.etat[0];
}

// La cagnotte, sa commande et ses lignes en une seule requête, enchaînées sur
// la ligne du client quand elle vaut encore ce que la session a chargé :
// sans elle, la division par zéro annule toute la transaction (Repli).
constexpr const char* SORTIE_ENCHAINEE_AVEC_COMMANDE =
    "WITH u AS (UPDATE clients SET cagnotte = $2 WHERE num = $1 AND cagnotte = $3 RETURNING num), "
    "k AS (INSERT INTO commandes (date_texte, date, client, total, deduit, credit, sauvegarde) "
    "SELECT $4, ($5::timestamp - make_interval(mins => $6::integer)) AT TIME ZONE 'UTC', u.num, "
    "$7, $8, $13, $9 FROM u RETURNING id), "
    "l AS (INSERT INTO lignes_commande (commande, rang, ref, qte, prix_unitaire) SELECT k.id, "
    "l.rang, l.ref, l.qte, l.prix FROM k, unnest($10::integer[], $11::integer[], "
    "$12::numeric[]) WITH ORDINALITY AS l(ref, qte, prix, rang)) "
    "SELECT 1 / count(*), (SELECT id FROM k) FROM u";
constexpr const char* SORTIE_ENCHAINEE =
    "WITH u AS (UPDATE clients SET cagnotte = $2 WHERE num = $1 AND cagnotte = $3 RETURNING num) "
    "SELECT 1 / count(*) FROM u";

// La sortie simple d'un client en une seule attente du serveur : de BEGIN à
// COMMIT en file ; les lignes du client ne restent verrouillées que le temps
// de cet aller-retour. Repli quand une autre caisse a changé la cagnotte :
// la fusion verrouillée habituelle prend alors la suite.
Essai essayerEnFile(PGconn* c, Travail& w, bool incertaine, char (&raison)[TAILLE_RAISON]) {
    const Changement& ch = *w.changement;
    const ChangementsClients& cl = ch.clients;
    // Personne n'y a touché : leurs vaut base (I5 comme dans la fusion), ce
    // que la cagnotte perd dit au centime.
    w.deduction = deductionDe(ch);
    w.numero = 0;
    w.clientAbsent = false;
    float base = cl.avant.cagnotte[0];
    float nouvelle = cagnotteFusionnee(base, base, cl.apres.cagnotte[0], ch.deduction.client,
                                       w.essaiClients, &w.deduction);
    char num[16], vaut[64], valait[64];
    std::snprintf(num, sizeof num, "%d", ch.deduction.client);
    texteDecimal(nouvelle, vaut);
    texteDecimal(base, valait);
    const Commande& k = ch.commande;
    ParametresCommandeBase pk;
    if (k.nbLignes > 0 &&
        !parametresCommandeBase(k, w.deduction.appliquee ? w.deduction.centimes : 0.0L,
                                w.brouillon.commande, pk)) {
        std::snprintf(raison, sizeof raison, "la commande ne tient pas dans ses tampons");
        return Essai::Echec;
    }
    const char* p[] = {num,       vaut, valait,  pk.date, pk.locale, pk.ecart, pk.total,
                       pk.deduit, w.id, pk.refs, pk.qtes, pk.prix,   pk.credit};
    const char* id[] = {w.id};
    // La sortie enchaînée est la quatrième de la file : elle rend l'id de la commande.
    constexpr int SORTIE = 3;
    const RequeteEnFile file[] = {
        {"BEGIN ISOLATION LEVEL READ COMMITTED", 0, nullptr},
        {DELAI_VERROU, 0, nullptr},
        {"INSERT INTO sauvegardes (id) VALUES ($1)", 1, id},
        {k.nbLignes > 0 ? SORTIE_ENCHAINEE_AVEC_COMMANDE : SORTIE_ENCHAINEE,
         k.nbLignes > 0 ? 13 : 3, p},
        {"COMMIT", 0, nullptr},
    };
    constexpr int NB = sizeof file / sizeof file[0];
    PGresult* r[NB];
    bool recu = envoyerEnFile(c, file, NB, r);
    Essai issue = Essai::Fait;
    const PGresult* erreur = nullptr;
    for (int i = 0; i < NB && erreur == nullptr; ++i) {
        ExecStatusType e = PQresultStatus(r[i]);
        if (e != PGRES_COMMAND_OK && e != PGRES_TUPLES_OK) {
            erreur = r[i];
        }
    }
    if (erreur == nullptr && recu && k.nbLignes > 0) {
        lireNumeroCommande(PQgetvalue(r[SORTIE], 0, 1), w.numero);
    }
    if (!recu || PQstatus(c) != CONNECTION_OK) {
        // Tout est parti, COMMIT compris : on ne sait pas s'il a eu lieu.
        noterRaison(c, nullptr, raison);
        issue = Essai::Incertain;
    } else if (erreur != nullptr) {
        issue = jugerErreur(erreur, incertaine, raison);
        if (issue != Essai::Verrou) {
            raisonDe(c, erreur, raison);
        }
        commande(c, "ROLLBACK");
    }
    for (PGresult* un : r) {
        PQclear(un);
    }
    if (issue == Essai::Repli) {
        // Rien n'a été écrit : la fusion verrouillée repart de zéro.
        w.essaiClients.nb = w.essaiClients.pertes = 0;
        raison[0] = '\0';
    }
    return issue;
}

Essai essayer(PGconn* c, Travail& w, bool incertaine, char (&raison)[TAILLE_RAISON]) {
    const Changement& ch = *w.changement;
    w.essaiArticles.nb = w.essaiArticles.pertes = 0;
    w.essaiClients.nb = w.essaiClients.pertes = 0;
    if (sortieSimple(ch)) {
        Essai issue = essayerEnFile(c, w, incertaine, raison);
        if (issue != Essai::Repli) {
            return issue;
        }
    }
    w.deduction = deductionDe(ch);
    w.numero = 0;
    w.clientAbsent = false;
    DeductionEnCours sansDeduction{nullptr, true};
    PGresult* erreur = nullptr;
    const char* p[] = {w.id};
    // I3 : l'identifiant d'abord, dans la même transaction que les changements.
    bool fait = commande(c, "BEGIN ISOLATION LEVEL READ COMMITTED", 0, nullptr, &erreur) &&
                commande(c, DELAI_VERROU, 0, nullptr, &erreur) &&
                commande(c, "INSERT INTO sauvegardes (id) VALUES ($1)", 1, p, &erreur) &&
                appliquer(c, vueChangements(ch.articles), w.essaiArticles, sansDeduction,
                          w.brouillon, &erreur) &&
                appliquer(c, vueChangements(ch.clients), w.essaiClients, w.deduction, w.brouillon,
                          &erreur) &&
                (ch.commande.nbLignes <= 0 ||
                 enregistrerCommandeBase(c, ch.commande,
                                         w.deduction.appliquee ? w.deduction.centimes : 0.0L, w.id,
                                         w.brouillon.commande, w.numero, w.clientAbsent, &erreur));
    bool validation = fait;
    if (fait && commande(c, "COMMIT", 0, nullptr, &erreur)) {
        return Essai::Fait;
    }
    if (PQstatus(c) != CONNECTION_OK) {
        noterRaison(c, erreur, raison);
        // Perdue pendant la validation : on ne sait pas si elle a eu lieu.
        return validation ? Essai::Incertain : Essai::Perdue;
    }
    Essai issue = erreur != nullptr ? jugerErreur(erreur, incertaine, raison) : Essai::Echec;
    if (issue == Essai::Verrou) {
        PQclear(erreur);
    } else {
        noterRaison(c, erreur, raison);
    }
    commande(c, "ROLLBACK");
    return issue == Essai::Repli ? Essai::Echec : issue;
}

// 1 si la sauvegarde « id » a été validée, 0 sinon, -1 si on ne peut le
// savoir ; validée, « numero » reçoit l'id de sa commande s'il y en a une.
int dejaFaite(PGconn* c, const char* id, std::int64_t& numero) {
    const char* p[] = {id};
    PGresult* r = requete(
        c,
        "SELECT coalesce((SELECT id FROM commandes WHERE sauvegarde = $1), 0) FROM sauvegardes "
        "WHERE id = $1",
        1, p);
    if (r == nullptr) {
        return -1;
    }
    int n = PQntuples(r);
    if (n > 0) {
        lireNumeroCommande(PQgetvalue(r, 0, 0), numero);
    }
    PQclear(r);
    return n > 0 ? 1 : 0;
}

// Le temps d'une sauvegarde, de son début à sa fin, reprises comprises : une
// caisse n'attend jamais plus en partant. Chaque attente s'y borne : la
// connexion (10 s au plus, partagés entre les serveurs de base.conf), chaque
// réponse (15 s au plus), une ligne tenue ailleurs (10 s, puis fin).
constexpr long BUDGET_SAUVEGARDE_MS = 40000;
// Ce qu'il faut au moins devant soi pour essayer encore une connexion, par
// serveur de base.conf (libpq n'attend jamais moins de 2 s).
constexpr long ESSAI_MIN_MS = 2000;

// L'attente avant l'essai suivant (0,2 s, 0,4 s, 0,8 s…) ; faux, sans
// attendre, s'il ne reste plus le temps d'un essai.
bool patienter(int essai, const SourceDonnees& source) {
    long pause = 100L << essai;
    if (resteAvantEcheance(source.delais, 0) - pause < ESSAI_MIN_MS * source.nbHotes) {
        return false;
    }
    timespec t = {pause / 1000, pause % 1000 * 1000000L};
    ::nanosleep(&t, nullptr);
    return true;
}

// Toutes les attentes de la sauvegarde sous son échéance, et son annonce.
void commencerDelais(DelaisConnexion& d) {
    ::clock_gettime(CLOCK_MONOTONIC, &d.echeance);
    d.echeance.tv_sec += BUDGET_SAUVEGARDE_MS / 1000;
    d.borne = true;
    d.annoncer = true;
    d.annonce = false;
}

// Un serveur qui ne répond pas est attendu 30 s au plus, en tout.
constexpr long ATTENTE_SERVEUR_MS = 30000;

long msDepuis(const timespec& debut) {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (t.tv_sec - debut.tv_sec) * 1000 + (t.tv_nsec - debut.tv_nsec) / 1000000;
}

// Avant un nouvel essai quand le serveur n'a pas répondu : une seconde,
// annoncée une fois. Faux s'il n'y a plus le temps, ou si Ctrl-C (ou un autre
// signal de fin) a mis fin à l'attente : la sauvegarde reste alors gardée.
bool attendreServeur(const SourceDonnees& source, const timespec& debut, bool& annonce) {
    long reste = ATTENTE_SERVEUR_MS - msDepuis(debut);
    if (reste <= 0 || resteAvantEcheance(source.delais, 0) < ESSAI_MIN_MS * source.nbHotes) {
        return false;
    }
    if (!annonce) {
        avertir("Attente : le serveur ne répond pas, nouvel essai pendant 30 s au plus…\n");
        annonce = true;
    }
    long pause = reste < 1000 ? reste : 1000;
    sigset_t fin, ancien;
    sigemptyset(&fin);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&fin, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &fin, &ancien);
    timespec t = {pause / 1000, pause % 1000 * 1000000L};
    int recu = ::sigtimedwait(&fin, nullptr, &t);
    ::pthread_sigmask(SIG_SETMASK, &ancien, nullptr);
    return recu < 0;
}

// Les essais, bornés en nombre et en temps ; vrai si la sauvegarde « id »
// est validée, une seule fois (I3) : « dejaTentee », elle est d'abord
// cherchée sur le serveur. Sinon « explication » dit pourquoi, pour le compte
// rendu, et « sansReponse » si c'est faute de réponse du serveur, qu'on a
// attendu 30 s au plus.
bool sauvegarder(SourceDonnees& source, Travail& w, const char* id, bool dejaTentee,
                 char (&explication)[TAILLE_EXPLICATION], bool& sansReponse) {
    std::snprintf(w.id, sizeof w.id, "%s", id);
    w.numero = 0;
    w.clientAbsent = false;
    char(&serveur)[512] = w.serveur; // gardé pour nommer la base dans les messages
    serveur[0] = '\0';
    char raison[TAILLE_RAISON] = "";
    bool incertaine = dejaTentee;
    Essai issue = Essai::Injoignable;
    commencerDelais(source.delais);
    timespec debut;
    ::clock_gettime(CLOCK_MONOTONIC, &debut);
    bool annonce = false;
    // La connexion de la session d'abord ; perdue entre-temps, une neuve
    // prend la suite, sous les mêmes règles de reprise.
    PGconn* gardee = source.ouverte;
    source.ouverte = nullptr;
    // Un serveur qu'on ne joint plus est attendu ; une connexion perdue est
    // d'abord simplement reprise.
    for (int essai = 0; essai == 0 || (issue == Essai::Injoignable
                                           ? attendreServeur(source, debut, annonce)
                                           : essai < ESSAIS_MAX && patienter(essai, source));
         ++essai) {
        PGconn* c = gardee;
        gardee = nullptr;
        // Une connexion perdue pendant que la session attendait n'a rien pu
        // appliquer : elle est simplement remplacée.
        if (connexionAuRepos(c)) {
            decrireServeur(c, serveur);
        } else {
            PQfinish(c);
            c = connecter(source, serveur, raison, false);
        }
        if (c == nullptr) {
            issue = Essai::Injoignable;
            continue;
        }
        // Jamais deux fois : une validation dont on n'a pas eu la réponse se
        // vérifie par l'identifiant de la sauvegarde avant toute reprise.
        int faite = incertaine ? dejaFaite(c, w.id, w.numero) : 0;
        if (faite < 0) {
            noterRaison(c, nullptr, raison);
        }
        issue = faite == 1  ? Essai::DejaFaite
                : faite < 0 ? Essai::Incertain
                            : essayer(c, w, incertaine, raison);
        PQfinish(c);
        if (faite == 0 && (issue == Essai::Fait || issue == Essai::Incertain)) {
            // Son COMMIT est parti : ses remarques sont celles d'une validation.
            copierRemarques(w.essaiArticles, *w.remarquesArticles);
            copierRemarques(w.essaiClients, *w.remarquesClients);
            w.appliquee = w.deduction.appliquee;
            w.centimes = w.deduction.centimes;
        }
        if (issue == Essai::Fait || issue == Essai::DejaFaite) {
            source.delais = {};
            return true;
        }
        if (issue == Essai::Echec || issue == Essai::Verrou) {
            break;
        }
        incertaine = incertaine || issue == Essai::Incertain;
    }
    source.delais = {};
    sansReponse = muet(issue);
    std::snprintf(explication, sizeof explication,
                  incertaine ? "Attention : la sauvegarde sur le serveur PostgreSQL (%s) n'a pas "
                               "pu être confirmée : %s\n"
                             : "Attention : la sauvegarde sur le serveur PostgreSQL (%s) a échoué, "
                               "rien n'y a été changé : %s\n",
                  serveur, raison);
    return false;
}

// Fait ou non : une sauvegarde manquée ne garde aucune remarque, et son
// explication est dite une fois, par le premier résultat annoncé.
void conclure(ResultatFichier& r, bool fait, bool sansReponse, const char* explication) {
    if (fait) {
        r.issue = Issue::Ecrit;
        return;
    }
    r.issue = Issue::Echoue;
    r.raison = sansReponse ? Raison::ServeurMuet : Raison::Serveur;
    r.remarques.nb = r.remarques.pertes = 0;
    std::snprintf(r.explication, sizeof r.explication, "%s", explication);
}

} // namespace

namespace {

// Ce qu'une sauvegarde validée rapporte d'une sortie de client.
struct Bilan {
    bool appliquee;       // la déduction est passée
    long double centimes; // ce qu'elle a retiré de la cagnotte
    std::int64_t numero;  // l'id de la commande
    bool clientAbsent;    // son client supprimé entre-temps : pas de commande
    char serveur[512];
};

// Le travail réservé, les essais, puis rendu, avec leur bilan ; la
// sauvegarde « id » (« dejaTentee » : cherchée d'abord sur le serveur).
bool sauvegarderChangement(SourceDonnees& source, const Changement& changement, const char* id,
                           bool dejaTentee, Remarques* articles, Remarques& clients, Bilan& bilan,
                           bool& sansReponse, char (&explication)[TAILLE_EXPLICATION]) {
    Travail* t = reserver<Travail>();
    if (t == nullptr) {
        signalerReserveImpossible();
        return false;
    }
    t->changement = &changement;
    // Le client ne touche pas au catalogue : ses remarques restent au travail.
    t->remarquesArticles = articles != nullptr ? articles : &t->essaiArticles;
    t->remarquesClients = &clients;
    bool fait = sauvegarder(source, *t, id, dejaTentee, explication, sansReponse);
    bilan.appliquee = t->appliquee;
    bilan.centimes = t->centimes;
    bilan.numero = t->numero;
    bilan.clientAbsent = t->clientAbsent;
    std::snprintf(bilan.serveur, sizeof bilan.serveur, "%s", t->serveur);
    rendre(t);
    return fait;
}

} // namespace

namespace {

// Sans réponse du serveur, la sauvegarde écrite d'avance reste sur la caisse
// (Issue::GardeSurCaisse) ; si même elle n'a pas pu l'être, ses changements
// sont perdus, et c'est dit.
void garderOuPerdre(const Avance& avance, ResultatFichier& r) {
    r.remarques.nb = r.remarques.pertes = 0;
    if (avance.etat.protection == Protection::Ecrite) {
        r.issue = Issue::GardeSurCaisse;
        std::snprintf(r.explication, sizeof r.explication,
                      "Attention : le serveur ne répond pas : les changements de cette session "
                      "sont gardés sur cette caisse et seront envoyés dès qu'il répondra.\n");
        return;
    }
    int erreur = avance.etat.protection == Protection::Impossible ? avance.etat.erreur : EROFS;
    std::snprintf(r.explication, sizeof r.explication,
                  "Attention : le serveur ne répond pas et les changements n'ont pas pu être "
                  "gardés sur cette caisse (%s) : ils sont perdus.\n",
                  texteErreur(erreur));
}

// Le changement de la session, écrit d'avance sur la caisse, puis envoyé ;
// « premier » reçoit l'issue, « suivant » la même sans rien à dire.
bool envoyer(SourceDonnees& source, const Changement& changement, Remarques* articles,
             Remarques& clients, Bilan& bilan, ResultatFichier& premier, ResultatFichier* suivant,
             EtatProtection& protection) {
    char explication[TAILLE_EXPLICATION] = "";
    bool sansReponse = false;
    // Rien de changé, rien à envoyer : le serveur n'est pas nécessaire.
    if (changementVide(changement)) {
        premier.issue = Issue::Ecrit;
        if (suivant != nullptr) {
            suivant->issue = Issue::Ecrit;
        }
        return true;
    }
    Avance avance;
    commencerAvance(avance, changement, true);
    // Une caisse où rien ne s'écrit envoie quand même : sans serveur, c'est dit.
    ecrireAvance(avance);
    const char* id = avance.texte != nullptr ? avance.attente->id : "";
    char neuf[TAILLE_IDENTIFIANT];
    if (id[0] == '\0') {
        identifiantSauvegarde(neuf);
        id = neuf;
    }
    bool fait = sauvegarderChangement(source, changement, id, false, articles, clients, bilan,
                                      sansReponse, explication);
    conclure(premier, fait, sansReponse, explication);
    if (suivant != nullptr) {
        conclure(*suivant, fait, sansReponse, "");
    }
    if (!fait && sansReponse) {
        garderOuPerdre(avance, premier);
        if (suivant != nullptr) {
            suivant->issue = premier.issue;
            suivant->remarques.nb = suivant->remarques.pertes = 0;
        }
    }
    finirAvance(avance, !fait && sansReponse);
    protection = avance.etat;
    return fait;
}

} // namespace

void enregistrerResponsableBase(SourceDonnees& source, const Changement& changement,
                                ResultatsResponsable& resultats) {
    commencerResultat(resultats.articles, Genre::Articles, CHEMIN_ARTICLES);
    commencerResultat(resultats.clients, Genre::Clients, CHEMIN_CLIENTS);
    Bilan bilan{};
    envoyer(source, changement, &resultats.articles.remarques, resultats.clients.remarques, bilan,
            resultats.articles, &resultats.clients, resultats.protection);
}

void enregistrerClientBase(SourceDonnees& source, const Changement& changement,
                           ResultatsClient& resultats) {
    ResultatFichier& rc = resultats.clients;
    ResultatFichier& rk = resultats.commande;
    commencerResultat(rc, Genre::Clients, CHEMIN_CLIENTS);
    commencerResultat(rk, Genre::Commandes, CHEMIN_COMMANDES);
    Bilan bilan{};
    ResultatFichier* commande = changement.commande.nbLignes > 0 ? &rk : nullptr;
    bool fait = envoyer(source, changement, nullptr, rc.remarques, bilan, rc, commande,
                        resultats.protection);
    resultats.deduitEnregistre = fait && bilan.appliquee ? bilan.centimes : 0.0L;
    if (changement.commande.nbLignes <= 0) {
        return;
    }
    resultats.numero = fait ? bilan.numero : 0;
    if (fait && bilan.clientAbsent) {
        // I2 : pas de commande sans son client ; les messages nomment la base.
        rk.issue = Issue::Refuse;
        rk.raison = Raison::ClientSupprime;
        rk.client = changement.commande.numClient;
        std::snprintf(rk.lieu, sizeof rk.lieu, "la base (%s)", bilan.serveur);
        std::snprintf(rc.lieu, sizeof rc.lieu, "%s", rk.lieu);
        rk.nom = rk.lieu;
        rc.nom = rc.lieu;
        resultats.numero = 0;
        resultats.deduitEnregistre = 0.0L;
    }
}

bool envoyerSauvegardeGardee(SourceDonnees& source, const Changement& changement, const char* id,
                             ResultatFichier& articles, ResultatFichier& clients, bool& gardee,
                             std::int64_t& numero) {
    // Les tables lues à l'ouverture ne sont plus celles d'après : relues ensuite.
    for (pg_result*& r : source.tablesLues) {
        PQclear(r);
        r = nullptr;
    }
    commencerResultat(articles, Genre::Articles, CHEMIN_ARTICLES);
    commencerResultat(clients, Genre::Clients, CHEMIN_CLIENTS);
    char explication[TAILLE_EXPLICATION] = "";
    bool sansReponse = false;
    Bilan bilan{};
    bool fait = sauvegarderChangement(source, changement, id, true, &articles.remarques,
                                      clients.remarques, bilan, sansReponse, explication);
    conclure(clients, fait, sansReponse, explication);
    articles.issue = fait ? Issue::Ecrit : Issue::NonDemandee;
    gardee = !fait && sansReponse;
    numero = fait && !bilan.clientAbsent ? bilan.numero : 0;
    return fait;
}
