#include "store/reprise_base.h"

#include "store/attente.h"
#include "store/serveur/base_sql.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

// Une sauvegarde perdue avec sa connexion, ou sacrifiée à une autre par le
// serveur (sérialisation, interblocage), est reprise au plus tant de fois.
constexpr int ESSAIS_MAX = 5;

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

void patienter(int essai) {
    timespec t = {0, 100000000L << essai}; // 0,2 s, 0,4 s, 0,8 s…
    while (t.tv_nsec >= 1000000000L) {
        ++t.tv_sec;
        t.tv_nsec -= 1000000000L;
    }
    ::nanosleep(&t, nullptr);
}

} // namespace

Essai validerEssai(PGconn* c, bool fait, PGresult* erreur, char (&raison)[TAILLE_RAISON]) {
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

bool sauvegarderAvecReprises(SourceDonnees& source, Essayer essayer, void* contexte,
                             char (&explication)[TAILLE_EXPLICATION], bool garder) {
    char id[TAILLE_IDENTIFIANT];
    identifiantSauvegarde(id);
    char serveur[512] = "", raison[TAILLE_RAISON] = "";
    bool incertaine = false;
    // La connexion de la source d'abord ; perdue entre-temps, une neuve
    // prend la suite, sous les mêmes règles de reprise.
    PGconn* gardee = source.ouverte;
    source.ouverte = nullptr;
    for (int essai = 0; essai < ESSAIS_MAX; ++essai) {
        if (essai > 0) {
            patienter(essai);
        }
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
            continue;
        }
        // Jamais deux fois : une validation dont on n'a pas eu la réponse se
        // vérifie par l'identifiant de la sauvegarde avant toute reprise.
        int faite = incertaine ? dejaFaite(c, id) : 0;
        Essai issue = faite == 1  ? Essai::Fait
                      : faite < 0 ? Essai::Incertain
                                  : essayer(c, id, contexte, raison);
        if (issue == Essai::Fait && garder && PQstatus(c) == CONNECTION_OK) {
            source.ouverte = c;
        } else {
            PQfinish(c);
        }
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

void conclureResultat(ResultatFichier& r, bool fait, const char* explication) {
    if (fait) {
        r.issue = Issue::Ecrit;
        return;
    }
    r.issue = Issue::Echoue;
    r.raison = Raison::Serveur;
    r.remarques.nb = r.remarques.pertes = 0;
    std::snprintf(r.explication, sizeof r.explication, "%s", explication);
}
