#include "store/sauvegarde_base.h"

#include "shell/texte/sortie.h"
#include "store/attente.h"
#include "store/fusion.h"
#include "store/reprise_base.h"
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
    char id[TAILLE_IDENTIFIANT];
    Envoi envoi; // les essais, et ce qui en revient
    Remarques* remarquesArticles;
    Remarques* remarquesClients;
    Remarques essaiArticles;
    Remarques essaiClients;
};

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
    Essai issue = validerEssai(c, fait, erreur, incertaine, raison);
    return issue == Essai::Repli ? Essai::Echec : issue;
}

Essai essayerTravail(PGconn* c, const char*, bool incertaine, void* contexte,
                     char (&raison)[TAILLE_RAISON]) {
    return essayer(c, *static_cast<Travail*>(contexte), incertaine, raison);
}

// Son COMMIT est parti : ses remarques sont celles d'une validation.
void retenirTravail(void* contexte) {
    Travail& w = *static_cast<Travail*>(contexte);
    copierRemarques(w.essaiArticles, *w.remarquesArticles);
    copierRemarques(w.essaiClients, *w.remarquesClients);
    w.appliquee = w.deduction.appliquee;
    w.centimes = w.deduction.centimes;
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
    std::snprintf(t->id, sizeof t->id, "%s", id);
    t->numero = 0;
    t->clientAbsent = false;
    Envoi& e = t->envoi;
    e = Envoi{t->id, dejaTentee, essayerTravail, retenirTravail, t, &t->numero, false, "",
              false, ""};
    bool fait = envoyerAvecReprises(source, e);
    sansReponse = e.sansReponse;
    std::snprintf(explication, sizeof explication, "%s", e.explication);
    bilan.appliquee = t->appliquee;
    bilan.centimes = t->centimes;
    bilan.numero = t->numero;
    bilan.clientAbsent = t->clientAbsent;
    std::snprintf(bilan.serveur, sizeof bilan.serveur, "%s", e.serveur);
    rendre(t);
    return fait;
}

} // namespace

namespace {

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
    conclureResultat(premier, fait, sansReponse, explication);
    if (suivant != nullptr) {
        conclureResultat(*suivant, fait, sansReponse, "");
    }
    if (!fait && sansReponse) {
        garderOuPerdre(avance.etat, premier);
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
                             ResultatFichier& articles, ResultatFichier& clients,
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
    conclureResultat(clients, fait, sansReponse, explication);
    articles.issue = fait ? Issue::Ecrit : Issue::NonDemandee;
    numero = fait && !bilan.clientAbsent ? bilan.numero : 0;
    return fait;
}
