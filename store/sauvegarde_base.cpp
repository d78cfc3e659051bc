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

void noterRaison(PGconn* c, PGresult* erreur, char (&raison)[TAILLE_RAISON]) {
    raisonSurUneLigne(erreur != nullptr ? PQresultErrorMessage(erreur) : PQerrorMessage(c), raison);
    PQclear(erreur);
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

// Ce que la cagnotte d'une ligne du serveur devient : la règle des fichiers.
struct Cumul {
    std::int32_t cle;
    Remarques* remarques;
    DeductionEnCours* deduction;
};

float cumulerCagnotte(float leurs, float base, float nos, void* contexte) {
    Cumul& k = *static_cast<Cumul*>(contexte);
    return cagnotteFusionnee(leurs, base, nos, k.cle, *k.remarques, k.deduction);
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
        bool sienne = deduction.sortie != nullptr && deduction.sortie->client == cles[m];
        if (t < 0) {
            ajouterRemarque(a, SorteRemarque::SupprimeAilleurs, cles[m]);
            deduction.appliquee = deduction.appliquee && !sienne;
            continue;
        }
        Cumul cumul{cles[m], &a, sienne ? &deduction : nullptr};
        fusionnerLigneDecrite(d, serveur, t, ch.avant, m, ch.apres, m, serveur, t, cumulerCagnotte,
                              &cumul);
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
    char id[40];
    Remarques* remarquesArticles;
    Remarques* remarquesClients;
    Remarques sansArticles;
};

enum class Essai { Fait, Reprendre, Incertain, Echec };

Essai essayer(PGconn* c, Travail& w, char (&raison)[TAILLE_RAISON]) {
    const Changement& ch = *w.changement;
    w.remarquesArticles->nb = w.remarquesArticles->pertes = 0;
    w.remarquesClients->nb = w.remarquesClients->pertes = 0;
    w.deduction = {ch.sorte == SorteSauvegarde::Client ? &ch.deduction : nullptr, true};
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
                                         w.deduction.appliquee ? ch.deduction.montant : 0.0f, w.id,
                                         w.brouillon.commande, &erreur));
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

// 1 si la sauvegarde « id » a été validée, 0 sinon, -1 si on ne peut le savoir.
int dejaFaite(PGconn* c, const char* id) {
    const char* p[] = {id};
    PGresult* r = requete(c, "SELECT 1 FROM sauvegardes WHERE id = $1", 1, p);
    if (r == nullptr) {
        return -1;
    }
    int n = PQntuples(r);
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
bool sauvegarder(const SourceDonnees& source, Travail& w, char (&explication)[TAILLE_EXPLICATION]) {
    identifiant(w.id);
    char serveur[512] = "", raison[TAILLE_RAISON] = "";
    bool incertaine = false;
    for (int essai = 0; essai < ESSAIS_MAX; ++essai) {
        if (essai > 0) {
            patienter(essai);
        }
        PGconn* c = connecter(source, serveur, raison, false);
        if (c == nullptr) {
            continue;
        }
        // Jamais deux fois : une validation dont on n'a pas eu la réponse se
        // vérifie par l'identifiant de la sauvegarde avant toute reprise.
        int faite = incertaine ? dejaFaite(c, w.id) : 0;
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

// Le travail réservé, les essais, puis rendu ; « appliquee » dit si la
// déduction du client est passée.
bool sauvegarderChangement(const SourceDonnees& source, const Changement& changement,
                           Remarques* articles, Remarques& clients, bool& appliquee,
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
    appliquee = t->deduction.appliquee;
    rendre(t);
    return fait;
}

} // namespace

void enregistrerResponsableBase(const SourceDonnees& source, const Changement& changement,
                                ResultatsResponsable& resultats) {
    commencerResultat(resultats.articles, Genre::Articles, CHEMIN_ARTICLES);
    commencerResultat(resultats.clients, Genre::Clients, CHEMIN_CLIENTS);
    char explication[TAILLE_EXPLICATION] = "";
    bool appliquee = false;
    bool fait = sauvegarderChangement(source, changement, &resultats.articles.remarques,
                                      resultats.clients.remarques, appliquee, explication);
    conclure(resultats.articles, fait, explication);
    conclure(resultats.clients, fait, "");
}

void enregistrerClientBase(const SourceDonnees& source, const Changement& changement,
                           ResultatsClient& resultats) {
    commencerResultat(resultats.clients, Genre::Clients, CHEMIN_CLIENTS);
    commencerResultat(resultats.commande, Genre::Commandes, CHEMIN_COMMANDES);
    char explication[TAILLE_EXPLICATION] = "";
    bool appliquee = false;
    bool fait = sauvegarderChangement(source, changement, nullptr, resultats.clients.remarques,
                                      appliquee, explication);
    conclure(resultats.clients, fait, explication);
    resultats.deduitEnregistre = fait && appliquee ? changement.deduction.montant : 0.0f;
    if (changement.commande.nbLignes > 0) {
        conclure(resultats.commande, fait, "");
    }
}
