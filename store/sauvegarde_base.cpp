#include "store/sauvegarde_base.h"

#include "shell/texte/sortie.h"
#include "store/fusion.h"
#include "store/serveur/base_commandes.h"
#include "store/serveur/base_sql.h"
#include "store/serveur/lignes_base.h"
#include "store/tables/lignes.h"
#include "store/tables/reserve.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/random.h>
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
// une sauvegarde, hors de la pile.
struct Travail {
    const Changement* changement;
    Brouillon brouillon;
    DeductionEnCours deduction;
    std::int64_t numero; // l'id de la commande enregistrée
    bool clientAbsent;   // son client supprimé entre-temps : pas de commande
    char serveur[512];   // decrireServeur, pour nommer la base
    char id[40];
    Remarques* remarquesArticles;
    Remarques* remarquesClients;
    Remarques sansArticles;
};

enum class Essai { Fait, Reprendre, Incertain, Echec, Repli };

// Une sortie de client qui n'a changé que sa cagnotte : la cagnotte fusionnée
// se calcule d'avance, en supposant que personne n'y a touché depuis le
// chargement, et la requête ne l'écrit que si c'est vrai.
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
Essai essayerEnFile(PGconn* c, Travail& w, char (&raison)[TAILLE_RAISON]) {
    const Changement& ch = *w.changement;
    const ChangementsClients& cl = ch.clients;
    // Personne n'y a touché : leurs vaut base (I5 comme dans la fusion).
    w.deduction = deductionDe(ch);
    w.numero = 0;
    w.clientAbsent = false;
    float base = cl.avant.cagnotte[0];
    float nouvelle = cagnotteFusionnee(base, base, cl.apres.cagnotte[0], ch.deduction.client,
                                       *w.remarquesClients, &w.deduction);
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
    const RequeteEnFile file[] = {
        {"BEGIN ISOLATION LEVEL READ COMMITTED", 0, nullptr},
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
        lireNumeroCommande(PQgetvalue(r[2], 0, 1), w.numero);
    }
    if (!recu || PQstatus(c) != CONNECTION_OK) {
        // Tout est parti, COMMIT compris : on ne sait pas s'il a eu lieu.
        raisonSurUneLigne(PQerrorMessage(c), raison);
        issue = Essai::Incertain;
    } else if (erreur != nullptr) {
        const char* etat = etatSql(erreur);
        issue = std::strcmp(etat, "22012") == 0 ? Essai::Repli
                : std::strcmp(etat, "40001") == 0 || std::strcmp(etat, "40P01") == 0
                    ? Essai::Reprendre
                    : Essai::Echec;
        raisonSurUneLigne(PQresultErrorMessage(erreur), raison);
        commande(c, "ROLLBACK");
    }
    for (PGresult* un : r) {
        PQclear(un);
    }
    if (issue == Essai::Repli) {
        // Rien n'a été écrit : la fusion verrouillée repart de zéro.
        w.remarquesClients->nb = w.remarquesClients->pertes = 0;
        raison[0] = '\0';
    }
    return issue;
}

Essai essayer(PGconn* c, Travail& w, char (&raison)[TAILLE_RAISON]) {
    const Changement& ch = *w.changement;
    w.remarquesArticles->nb = w.remarquesArticles->pertes = 0;
    w.remarquesClients->nb = w.remarquesClients->pertes = 0;
    if (sortieSimple(ch)) {
        Essai issue = essayerEnFile(c, w, raison);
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
                commande(c, "INSERT INTO sauvegardes (id) VALUES ($1)", 1, p, &erreur) &&
                appliquer(c, vueChangements(ch.articles), *w.remarquesArticles, sansDeduction,
                          w.brouillon, &erreur) &&
                appliquer(c, vueChangements(ch.clients), *w.remarquesClients, w.deduction,
                          w.brouillon, &erreur) &&
                (ch.commande.nbLignes <= 0 ||
                 enregistrerCommandeBase(c, ch.commande,
                                         w.deduction.appliquee ? w.deduction.centimes : 0.0L, w.id,
                                         w.brouillon.commande, w.numero, w.clientAbsent, &erreur));
    bool validation = fait;
    if (fait && commande(c, "COMMIT", 0, nullptr, &erreur)) {
        return Essai::Fait;
    }
    char etat[8];
    std::snprintf(etat, sizeof etat, "%s", etatSql(erreur));
    noterRaison(c, erreur, raison);
    if (PQstatus(c) != CONNECTION_OK) {
        // Perdue pendant la validation : on ne sait pas si elle a eu lieu.
        return validation ? Essai::Incertain : Essai::Reprendre;
    }
    commande(c, "ROLLBACK");
    bool sacrifiee = std::strcmp(etat, "40001") == 0 || std::strcmp(etat, "40P01") == 0;
    return sacrifiee ? Essai::Reprendre : Essai::Echec;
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

void identifiant(char (&id)[40]) {
    unsigned char octets[16] = {};
    if (::getrandom(octets, sizeof octets, 0) != static_cast<ssize_t>(sizeof octets)) {
        // Sans aléa du noyau : l'heure fine et le processus restent uniques ici.
        timespec t;
        ::clock_gettime(CLOCK_REALTIME, &t);
        std::snprintf(id, sizeof id, "%lx-%lx-%x", static_cast<long>(t.tv_sec),
                      static_cast<long>(t.tv_nsec), static_cast<unsigned>(::getpid()));
        return;
    }
    for (std::size_t i = 0; i < sizeof octets; ++i) {
        std::snprintf(id + 2 * i, 3, "%02x", octets[i]);
    }
}

void patienter(int essai) {
    timespec t = {0, 100000000L << essai}; // 0,2 s, 0,4 s, 0,8 s…
    while (t.tv_nsec >= 1000000000L) {
        ++t.tv_sec;
        t.tv_nsec -= 1000000000L;
    }
    ::nanosleep(&t, nullptr);
}

// Les essais, bornés ; vrai si la sauvegarde est validée, une seule fois
// (I3). Sinon « explication » dit pourquoi, pour le compte rendu.
bool sauvegarder(SourceDonnees& source, Travail& w, char (&explication)[TAILLE_EXPLICATION]) {
    identifiant(w.id);
    w.numero = 0;
    w.clientAbsent = false;
    char(&serveur)[512] = w.serveur; // gardé pour nommer la base dans les messages
    serveur[0] = '\0';
    char raison[TAILLE_RAISON] = "";
    bool incertaine = false;
    // La connexion de la session d'abord ; perdue entre-temps, une neuve
    // prend la suite, sous les mêmes règles de reprise.
    PGconn* gardee = source.ouverte;
    source.ouverte = nullptr;
    for (int essai = 0; essai < ESSAIS_MAX; ++essai) {
        if (essai > 0) {
            patienter(essai);
        }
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
            continue;
        }
        // Jamais deux fois : une validation dont on n'a pas eu la réponse se
        // vérifie par l'identifiant de la sauvegarde avant toute reprise.
        int faite = incertaine ? dejaFaite(c, w.id, w.numero) : 0;
        Essai issue = faite == 1  ? Essai::Fait
                      : faite < 0 ? Essai::Incertain
                                  : essayer(c, w, raison);
        PQfinish(c);
        if (issue == Essai::Fait) {
            return true;
        }
        if (issue == Essai::Echec) {
            break;
        }
        incertaine = incertaine || issue == Essai::Incertain;
    }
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
void conclure(ResultatFichier& r, bool fait, const char* explication) {
    if (fait) {
        r.issue = Issue::Ecrit;
        return;
    }
    r.issue = Issue::Echoue;
    r.raison = Raison::Serveur;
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

// Le travail réservé, les essais, puis rendu, avec leur bilan.
bool sauvegarderChangement(SourceDonnees& source, const Changement& changement, Remarques* articles,
                           Remarques& clients, Bilan& bilan,
                           char (&explication)[TAILLE_EXPLICATION]) {
    Travail* t = reserver<Travail>();
    if (t == nullptr) {
        signalerReserveImpossible();
        return false;
    }
    t->changement = &changement;
    // Le client ne touche pas au catalogue : ses remarques vont au travail.
    t->remarquesArticles = articles != nullptr ? articles : &t->sansArticles;
    t->remarquesClients = &clients;
    bool fait = sauvegarder(source, *t, explication);
    bilan.appliquee = t->deduction.appliquee;
    bilan.centimes = t->deduction.centimes;
    bilan.numero = t->numero;
    bilan.clientAbsent = t->clientAbsent;
    std::snprintf(bilan.serveur, sizeof bilan.serveur, "%s", t->serveur);
    rendre(t);
    return fait;
}

} // namespace

void enregistrerResponsableBase(SourceDonnees& source, const Changement& changement,
                                ResultatsResponsable& resultats) {
    commencerResultat(resultats.articles, Genre::Articles, CHEMIN_ARTICLES);
    commencerResultat(resultats.clients, Genre::Clients, CHEMIN_CLIENTS);
    char explication[TAILLE_EXPLICATION] = "";
    Bilan bilan{};
    // Rien de changé, rien à envoyer : le serveur n'est pas nécessaire.
    bool fait = changementVide(changement) ||
                sauvegarderChangement(source, changement, &resultats.articles.remarques,
                                      resultats.clients.remarques, bilan, explication);
    conclure(resultats.articles, fait, explication);
    conclure(resultats.clients, fait, "");
}

void enregistrerClientBase(SourceDonnees& source, const Changement& changement,
                           ResultatsClient& resultats) {
    ResultatFichier& rc = resultats.clients;
    ResultatFichier& rk = resultats.commande;
    commencerResultat(rc, Genre::Clients, CHEMIN_CLIENTS);
    commencerResultat(rk, Genre::Commandes, CHEMIN_COMMANDES);
    char explication[TAILLE_EXPLICATION] = "";
    Bilan bilan{};
    bool fait =
        changementVide(changement) ||
        sauvegarderChangement(source, changement, nullptr, rc.remarques, bilan, explication);
    conclure(rc, fait, explication);
    resultats.deduitEnregistre = fait && bilan.appliquee ? bilan.centimes : 0.0L;
    if (changement.commande.nbLignes <= 0) {
        return;
    }
    conclure(rk, fait, "");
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
