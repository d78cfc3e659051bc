#include "store/reprise_base.h"

#include "shell/texte/sortie.h"
#include "store/serveur/base_commandes.h"
#include "store/serveur/base_sql.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

// Une sauvegarde perdue avec sa connexion, ou sacrifiée à une autre par le
// serveur (sérialisation, interblocage), est reprise au plus tant de fois.
constexpr int ESSAIS_MAX = 5;

constexpr long BUDGET_SAUVEGARDE_MS = 40000;
// Ce qu'il faut au moins devant soi pour essayer encore une connexion, par
// serveur de base.conf (libpq n'attend jamais moins de 2 s).
constexpr long ESSAI_MIN_MS = 2000;
// Un serveur qui ne répond pas est attendu 30 s au plus, en tout.
constexpr long ATTENTE_SERVEUR_MS = 30000;

bool muet(Essai e) {
    return e == Essai::Perdue || e == Essai::Incertain || e == Essai::Injoignable ||
           e == Essai::Verrou;
}

// 1 si la sauvegarde « id » a été validée, 0 sinon, -1 si on ne peut le
// savoir ; validée, « numero » reçoit l'id de sa commande s'il y en a une.
int dejaFaite(PGconn* c, const char* id, std::int64_t* numero) {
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
    if (n > 0 && numero != nullptr) {
        lireNumeroCommande(PQgetvalue(r, 0, 0), *numero);
    }
    PQclear(r);
    return n > 0 ? 1 : 0;
}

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

} // namespace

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
    // La clé de l'identifiant déjà prise prouve qu'un essai d'avant a été
    // validé : il attendait encore sa validation quand la vérification l'a cherché.
    if (incertaine && std::strcmp(etat, "23505") == 0 && contrainte != nullptr &&
        std::strcmp(contrainte, "sauvegardes_pkey") == 0) {
        return Essai::DejaFaite;
    }
    return std::strcmp(etat, "22012") == 0 ? Essai::Repli : Essai::Echec;
}

Essai validerEssai(PGconn* c, bool fait, PGresult* erreur, bool incertaine,
                   char (&raison)[TAILLE_RAISON]) {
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
    return issue;
}

bool envoyerAvecReprises(SourceDonnees& source, Envoi& e) {
    char(&serveur)[512] = e.serveur;
    serveur[0] = '\0';
    e.sansReponse = false;
    e.explication[0] = '\0';
    char raison[TAILLE_RAISON] = "";
    bool incertaine = e.dejaTentee;
    Essai issue = Essai::Injoignable;
    commencerDelais(source.delais);
    timespec debut;
    ::clock_gettime(CLOCK_MONOTONIC, &debut);
    bool annonce = false;
    // La connexion de la source d'abord ; perdue entre-temps, une neuve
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
        // Une connexion perdue pendant qu'on attendait n'a rien pu appliquer :
        // elle est simplement remplacée.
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
        int faite = incertaine ? dejaFaite(c, e.id, e.numero) : 0;
        if (faite < 0) {
            noterRaison(c, nullptr, raison);
        }
        issue = faite == 1  ? Essai::DejaFaite
                : faite < 0 ? Essai::Incertain
                            : e.essayer(c, e.id, incertaine, e.contexte, raison);
        bool fini = issue == Essai::Fait || issue == Essai::DejaFaite;
        if (fini && e.garder && PQstatus(c) == CONNECTION_OK) {
            source.ouverte = c;
        } else {
            PQfinish(c);
        }
        if (faite == 0 && (issue == Essai::Fait || issue == Essai::Incertain) &&
            e.parti != nullptr) {
            e.parti(e.contexte);
        }
        if (fini) {
            source.delais = {};
            return true;
        }
        if (issue == Essai::Echec || issue == Essai::Verrou) {
            break;
        }
        incertaine = incertaine || issue == Essai::Incertain;
    }
    source.delais = {};
    e.sansReponse = muet(issue);
    std::snprintf(e.explication, sizeof e.explication,
                  incertaine ? "Attention : la sauvegarde sur le serveur PostgreSQL (%s) n'a pas "
                               "pu être confirmée : %s\n"
                             : "Attention : la sauvegarde sur le serveur PostgreSQL (%s) a échoué, "
                               "rien n'y a été changé : %s\n",
                  serveur, raison);
    return false;
}

void conclureResultat(ResultatFichier& r, bool fait, bool sansReponse, const char* explication) {
    if (fait) {
        r.issue = Issue::Ecrit;
        return;
    }
    r.issue = Issue::Echoue;
    r.raison = sansReponse ? Raison::ServeurMuet : Raison::Serveur;
    r.remarques.nb = r.remarques.pertes = 0;
    std::snprintf(r.explication, sizeof r.explication, "%s", explication);
}

void garderOuPerdre(const EtatProtection& protection, ResultatFichier& r) {
    r.remarques.nb = r.remarques.pertes = 0;
    if (protection.protection == Protection::Ecrite) {
        r.issue = Issue::GardeSurCaisse;
        std::snprintf(r.explication, sizeof r.explication,
                      "Attention : le serveur ne répond pas : les changements de cette session "
                      "sont gardés sur cette caisse et seront envoyés dès qu'il répondra.\n");
        return;
    }
    int erreur = protection.protection == Protection::Impossible ? protection.erreur : EROFS;
    std::snprintf(r.explication, sizeof r.explication,
                  "Attention : le serveur ne répond pas et les changements n'ont pas pu être "
                  "gardés sur cette caisse (%s) : ils sont perdus.\n",
                  texteErreur(erreur));
}
