#include "store/sauvegarde_base.h"

#include "shell/texte/sortie.h"
#include "store/fichiers/fichiers.h"
#include "store/fichiers/journal_commandes.h"
#include "store/fusion.h"
#include "store/serveur/base_colonnes.h"
#include "store/serveur/base_sql.h"
#include "store/tables/lignes.h"
#include "store/tables/reserve.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/random.h>
#include <tuple>
#include <unistd.h>

namespace {

// Une sauvegarde perdue avec sa connexion, ou sacrifiée à une autre par le
// serveur (sérialisation, interblocage), est reprise au plus tant de fois.
constexpr int ESSAIS_MAX = 5;

// Des lignes lues du serveur, et leur nombre.
template <typename Lignes> struct Lues : Lignes { std::int32_t n; };

// Les lignes d'une table telles qu'une sauvegarde les compare : celles de la
// session, ses lignes chargées ou celles du serveur.
template <typename Lignes> struct Vue {
    const Lignes& l;
    std::int32_t n;
};

// Un tableau d'entiers en paramètre (au plus TAILLE_MAX nombres de 11 octets).
struct Tableau {
    char texte[TAILLE_MAX * 12 + 4];
};

// Ce dont une sauvegarde a besoin en chemin, proportionnel à la capacité :
// réservé avec elle, hors de la pile. Les étapes s'en servent l'une après
// l'autre, jamais deux à la fois.
struct Brouillon {
    std::tuple<Lues<LignesArticles>, Lues<LignesClients>> leurs;
    Tableau tableau, qtes;
    std::int32_t cles[TAILLE_MAX];
    std::int32_t changees[TAILLE_MAX], supprimees[TAILLE_MAX], ajouts[TAILLE_MAX];
    char prix[TAILLE_MAX * 48 + 4];
    LigneCommande ligne;
};

void noterRaison(PGconn* c, PGresult* erreur, char (&raison)[512]) {
    raisonSurUneLigne(erreur != nullptr ? PQresultErrorMessage(erreur) : PQerrorMessage(c), raison);
    PQclear(erreur);
}

// Les remarques d'un essai, rangées dans le résultat du fichier : ce sont
// celles de la fusion des fichiers, dites par les mêmes textes.
void noter(Remarques& r, std::int32_t cle, SorteRemarque sorte, float montant = 0.0f) {
    ajouterRemarque(r, sorte, cle, montant);
}

// La ligne d'une clé dans une vue, -1 si elle n'y est pas.
template <typename Lignes> std::int32_t trouver(std::int32_t cle, const Vue<Lignes>& v) {
    return trouver_index_article(cle, cles(v.l), v.n);
}

// Les lignes de la requête « sql » pour ces clés, dans « l ».
template <typename Lignes>
bool lireLignes(PGconn* c, const char* sql, const std::int32_t* cles, std::int32_t n,
                Lues<Lignes>& l, Tableau& tableau, PGresult** erreur) {
    tableauEntiers(cles, n, tableau.texte, sizeof tableau.texte);
    const char* p[] = {tableau.texte};
    PGresult* r = requete(c, sql, 1, p, erreur);
    if (r == nullptr) {
        return false;
    }
    l.n = 0;
    bool lu = true;
    for (int i = 0; i < PQntuples(r) && lu && l.n < TAILLE_MAX; ++i) {
        lu = lireLigneBase(r, i, l, l.n++);
    }
    PQclear(r);
    return lu;
}

// Les lignes changées, verrouillées par clé croissante puis récrites ; une
// ligne disparue entre-temps est signalée. Une ligne du serveur prend les
// changements de cette session, colonne par colonne, par la règle de la
// fusion des fichiers : un champ changé prend notre valeur, la cagnotte
// bouge de (nos − base), déduction comprise.
template <typename Lignes>
bool modifier(PGconn* c, const Vue<Lignes>& nos, const Vue<Lignes>& base, const std::int32_t* cles,
              std::int32_t n, Remarques& a, Deduction* deduction, Brouillon& z, PGresult** erreur) {
    using Q = Requetes<Lignes>;
    Lues<Lignes>& leurs = std::get<Lues<Lignes>>(z.leurs);
    if (!lireLignes(c, Q::verrouillerLignes.texte, cles, n, leurs, z.tableau, erreur)) {
        return false;
    }
    Vue<Lignes> serveur{leurs, leurs.n};
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t t = trouver(cles[i], serveur);
        std::int32_t o = trouver(cles[i], nos);
        if (t < 0) {
            noter(a, cles[i], SorteRemarque::SupprimeAilleurs);
            if (deduction != nullptr && deduction->ligne == o) {
                deduction->appliquee = false;
            }
            continue;
        }
        std::int32_t b = trouver(cles[i], base);
        Deduction* ici = deduction != nullptr && deduction->ligne == o ? deduction : nullptr;
        fusionnerLigne(leurs, t, base.l, b, nos.l, o, leurs, t, [&](float l, float ba, float nv) {
            return cagnotteFusionnee(l, ba, nv, ::cles(leurs)[t], a, ici);
        });
        Parametres<Lignes> pm;
        parametresLigne(leurs, t, pm);
        if (!commande(c, Q::modifier.texte, NOMBRE_COLONNES<Lignes>, pm.valeurs, erreur)) {
            return false;
        }
    }
    return true;
}

// Les ajouts, dans l'ordre où ils ont été faits, sous le verrou de la table
// que l'appelant a posé : le compte des lignes est juste.
template <typename Lignes>
bool ajouter(PGconn* c, const Vue<Lignes>& nos, const std::int32_t* indices, std::int32_t n,
             Remarques& a, Brouillon& z, PGresult** erreur) {
    using Q = Requetes<Lignes>;
    PGresult* r = requete(c, Q::compter.texte, 0, nullptr, erreur);
    if (r == nullptr) {
        return false;
    }
    long long lignes = std::atoll(PQgetvalue(r, 0, 0));
    PQclear(r);
    std::int32_t* cles = z.cles;
    for (std::int32_t i = 0; i < n; ++i) {
        cles[i] = ::cles(nos.l)[indices[i]];
    }
    Tableau& tableau = z.tableau;
    tableauEntiers(cles, n, tableau.texte, sizeof tableau.texte);
    const char* p[] = {tableau.texte};
    r = requete(c, Q::existants.texte, 1, p, erreur);
    if (r == nullptr) {
        return false;
    }
    Lues<Lignes>& presentes = std::get<Lues<Lignes>>(z.leurs);
    presentes.n = 0;
    for (int i = 0; i < PQntuples(r) && presentes.n < TAILLE_MAX; ++i) {
        if (lireLigneBase(r, i, presentes, presentes.n)) {
            ++presentes.n;
        }
    }
    PQclear(r);
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t t = trouver(cles[i], Vue<Lignes>{presentes, presentes.n});
        if (t >= 0) {
            // Le même ajout des deux côtés n'a rien perdu.
            if (!memesValeurs(nos.l, indices[i], presentes, t)) {
                noter(a, cles[i], SorteRemarque::AjouteAilleurs);
            }
        } else if (lignes >= TAILLE_MAX) {
            noter(a, cles[i], SorteRemarque::TablePleine);
        } else {
            Parametres<Lignes> pm;
            parametresLigne(nos.l, indices[i], pm);
            if (!commande(c, Q::ajouter.texte, NOMBRE_COLONNES<Lignes>, pm.valeurs, erreur)) {
                return false;
            }
            ++lignes;
        }
    }
    return true;
}

// Les changements d'une table depuis son chargement : seules les lignes
// chargées peuvent être modifiées ou supprimées, les autres ne sont jamais
// touchées. Avec des ajouts, la table est verrouillée d'abord (toujours
// avant ses lignes : deux responsables ne s'attendent jamais l'un l'autre).
template <typename Lignes>
bool appliquer(PGconn* c, const Vue<Lignes>& nos, const Vue<Lignes>& base, Remarques& a,
               Deduction* deduction, Brouillon& z, PGresult** erreur) {
    using Q = Requetes<Lignes>;
    std::int32_t* changees = z.changees;
    std::int32_t* supprimees = z.supprimees;
    std::int32_t* ajouts = z.ajouts;
    std::int32_t nc = 0, ns = 0, na = 0;
    const std::int32_t* clesBase = cles(base.l);
    for (std::int32_t b = 0; b < base.n; ++b) {
        std::int32_t o = trouver(clesBase[b], nos);
        if (o < 0) {
            supprimees[ns++] = clesBase[b];
        } else if (!memesValeurs(nos.l, o, base.l, b)) {
            changees[nc++] = clesBase[b];
        }
    }
    for (std::int32_t o = 0; o < nos.n; ++o) {
        if (trouver(cles(nos.l)[o], base) < 0) {
            ajouts[na++] = o;
        }
    }
    if (na > 0 && !commande(c, Q::verrouillerTable.texte, 0, nullptr, erreur)) {
        return false;
    }
    if (nc > 0 && !modifier(c, nos, base, changees, nc, a, deduction, z, erreur)) {
        return false;
    }
    if (ns > 0) {
        // Supprimée ici et changée ailleurs : supprimée quand même, et dit.
        Lues<Lignes>& leurs = std::get<Lues<Lignes>>(z.leurs);
        if (!lireLignes(c, Q::verrouillerLignes.texte, supprimees, ns, leurs, z.tableau, erreur)) {
            return false;
        }
        for (std::int32_t t = 0; t < leurs.n; ++t) {
            std::int32_t b = trouver(cles(leurs)[t], base);
            if (b >= 0 && !memesValeurs(leurs, t, base.l, b)) {
                noter(a, cles(leurs)[t], SorteRemarque::ChangeAilleursSupprime);
            }
        }
        Tableau& tableau = z.tableau;
        tableauEntiers(supprimees, ns, tableau.texte, sizeof tableau.texte);
        const char* p[] = {tableau.texte};
        if (!commande(c, Q::supprimer.texte, 1, p, erreur)) {
            return false;
        }
    }
    return na == 0 || ajouter(c, nos, ajouts, na, a, z, erreur);
}

// Les prix unitaires du catalogue en tableau SQL de décimaux.
bool tableauPrix(const Commande& k, char* texte, std::size_t taille) {
    std::size_t l = 0;
    for (std::int32_t i = 0; i <= k.nbLignes; ++i) {
        char prix[64] = "";
        if (i < k.nbLignes) {
            std::int32_t a = trouver_index_article(k.panier->ref[i], k.articles->ref, k.nbArticles);
            texteDecimal(a < 0 ? 0.0f : k.articles->prix[a], prix);
        }
        if (!elementTableau(texte, taille, l, i, k.nbLignes, prix)) {
            return false;
        }
    }
    return true;
}

// La commande et ses lignes ; la date est le texte même de la ligne du
// fichier (son premier champ), avec la même en timestamptz à côté.
bool enregistrer(PGconn* c, const Commande& k, float deduit, const char* id, Brouillon& z,
                 PGresult** erreur) {
    char(&ligne)[TAILLE_COMMANDE] = z.ligne.octets;
    std::size_t longueur = 0;
    if (!formaterCommande(k, deduit, ligne, longueur)) {
        return false;
    }
    char* tab = std::strchr(ligne, '\t');
    if (tab != nullptr) {
        *tab = '\0';
    }
    char client[16], total[64], montant[64];
    std::snprintf(client, sizeof client, "%d", k.numClient);
    texteDecimal(k.total, total);
    texteDecimal(deduit, montant);
    char locale[32], ecart[16];
    if (!decouperDate(ligne, locale, ecart)) {
        return false;
    }
    const char* p[] = {ligne, client, total, montant, id, locale, ecart};
    PGresult* r = requete(c,
                          "INSERT INTO commandes (date_texte, date, client, total, deduit, "
                          "sauvegarde) VALUES ($1, ($6::timestamp - make_interval(mins => "
                          "$7::integer)) AT TIME ZONE 'UTC', $2, $3, $4, $5) RETURNING id",
                          7, p, erreur);
    if (r == nullptr) {
        return false;
    }
    char numero[32];
    std::snprintf(numero, sizeof numero, "%s", PQgetvalue(r, 0, 0));
    PQclear(r);
    Tableau& refs = z.tableau;
    Tableau& qtes = z.qtes;
    char* prix = z.prix;
    if (!tableauEntiers(k.panier->ref, k.nbLignes, refs.texte, sizeof refs.texte) ||
        !tableauEntiers(k.panier->qte, k.nbLignes, qtes.texte, sizeof qtes.texte) ||
        !tableauPrix(k, prix, sizeof z.prix)) {
        return false;
    }
    const char* q[] = {numero, refs.texte, qtes.texte, prix};
    return commande(c,
                    "INSERT INTO lignes_commande (commande, rang, ref, qte, prix_unitaire) "
                    "SELECT $1, l.rang, l.ref, l.qte, l.prix FROM unnest($2::integer[], "
                    "$3::integer[], $4::numeric[]) WITH ORDINALITY AS l(ref, qte, prix, rang)",
                    4, q, erreur);
}

// Ce qu'une sauvegarde écrit, et ce que chaque essai en dit ; réservé pour
// une sauvegarde, hors de la pile. Les tables sont celles de la session.
struct Travail {
    const TableArticles* articles; // nul pour le client : il ne touche pas au catalogue
    std::int32_t nbArticles;
    const TableClients* clients;
    std::int32_t nbClients;
    Brouillon brouillon;
    Remarques sansArticles;     // le client ne touche pas au catalogue
    const SortieClient* sortie; // nul pour le responsable
    Deduction deduction;
    char id[40];
    Remarques* remarquesArticles;
    Remarques* remarquesClients;
};

enum class Essai { Fait, Reprendre, Incertain, Echec };

Essai essayer(PGconn* c, Travail& w, char (&raison)[512]) {
    w.remarquesArticles->nb = w.remarquesArticles->pertes = 0;
    w.remarquesClients->nb = w.remarquesClients->pertes = 0;
    w.deduction.appliquee = true;
    PGresult* erreur = nullptr;
    const char* p[] = {w.id};
    Deduction* deduction = w.sortie != nullptr ? &w.deduction : nullptr;
    bool fait = commande(c, "BEGIN ISOLATION LEVEL READ COMMITTED", 0, nullptr, &erreur) &&
                commande(c, "INSERT INTO sauvegardes (id) VALUES ($1)", 1, p, &erreur) &&
                (w.articles == nullptr ||
                 appliquer<LignesArticles>(c, {*w.articles, w.nbArticles},
                                           {w.articles->origine, w.articles->origine.nb},
                                           *w.remarquesArticles, nullptr, w.brouillon, &erreur)) &&
                appliquer<LignesClients>(c, {*w.clients, w.nbClients},
                                         {w.clients->origine, w.clients->origine.nb},
                                         *w.remarquesClients, deduction, w.brouillon, &erreur) &&
                (w.sortie == nullptr || w.sortie->commande.nbLignes <= 0 ||
                 enregistrer(c, w.sortie->commande, w.deduction.appliquee ? w.sortie->deduit : 0.0f,
                             w.id, w.brouillon, &erreur));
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

} // namespace

namespace {

// Les essais, bornés ; vrai si la sauvegarde est validée, une seule fois.
bool sauvegarder(const SourceDonnees& source, Travail& w) {
    identifiant(w.id);
    char serveur[512] = "", raison[512] = "";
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
    if (incertaine) {
        avertirf("Attention : la sauvegarde sur le serveur PostgreSQL (%s) n'a pas pu être "
                 "confirmée : %s\n",
                 serveur, raison);
    } else {
        avertirf("Attention : la sauvegarde sur le serveur PostgreSQL (%s) a échoué, rien n'y a "
                 "été changé : %s\n",
                 serveur, raison);
    }
    return false;
}

void conclure(ResultatFichier& r, bool fait) {
    if (fait) {
        r.issue = Issue::Ecrit;
    } else {
        r.issue = Issue::Echoue;
        r.raison = Raison::Serveur;
        r.remarques.nb = r.remarques.pertes = 0;
    }
}

} // namespace

void enregistrerResponsableBase(const SourceDonnees& source, const TableArticles& articles,
                                std::int32_t nbArticles, const TableClients& clients,
                                std::int32_t nbClients, ResultatsResponsable& resultats) {
    commencerResultat(resultats.articles, Genre::Articles, CHEMIN_ARTICLES);
    commencerResultat(resultats.clients, Genre::Clients, CHEMIN_CLIENTS);
    Travail* t = reserver<Travail>();
    if (t == nullptr) {
        signalerReserveImpossible();
        conclure(resultats.articles, false);
        conclure(resultats.clients, false);
        return;
    }
    Travail& w = *t;
    w.articles = &articles;
    w.nbArticles = nbArticles;
    w.clients = &clients;
    w.nbClients = nbClients;
    w.sortie = nullptr;
    w.remarquesArticles = &resultats.articles.remarques;
    w.remarquesClients = &resultats.clients.remarques;
    bool fait = sauvegarder(source, w);
    rendre(t);
    conclure(resultats.articles, fait);
    conclure(resultats.clients, fait);
}

void enregistrerClientBase(const SourceDonnees& source, const TableClients& clients,
                           std::int32_t nbClients, const SortieClient& sortie,
                           ResultatsClient& resultats) {
    commencerResultat(resultats.clients, Genre::Clients, CHEMIN_CLIENTS);
    commencerResultat(resultats.commande, Genre::Commandes, CHEMIN_COMMANDES);
    Travail* t = reserver<Travail>();
    if (t == nullptr) {
        signalerReserveImpossible();
        conclure(resultats.clients, false);
        resultats.deduitEnregistre = 0.0f;
        if (sortie.commande.nbLignes > 0) {
            conclure(resultats.commande, false);
        }
        return;
    }
    Travail& w = *t;
    w.articles = nullptr;
    w.nbArticles = 0;
    w.clients = &clients;
    w.nbClients = nbClients;
    w.sortie = &sortie;
    w.deduction = {trouver_index_client(sortie.commande.numClient, clients.numClient, nbClients),
                   sortie.deduit, sortie.cagnotteAvantDeduction, true};
    w.remarquesArticles = &w.sansArticles;
    w.remarquesClients = &resultats.clients.remarques;
    bool fait = sauvegarder(source, w);
    conclure(resultats.clients, fait);
    resultats.deduitEnregistre = fait && w.deduction.appliquee ? sortie.deduit : 0.0f;
    rendre(t);
    if (sortie.commande.nbLignes > 0) {
        conclure(resultats.commande, fait);
    }
}
