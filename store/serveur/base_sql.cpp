/*
 * Runs SQL through libpq so that a silent server cannot hold the program forever: queries leave in
 * non-blocking mode, and attendreServeur polls the socket under time limits before a result is
 * fetched. Those limits sit in a DelaisConnexion that suivreDelais attaches to the connection,
 * which is why the other functions need only the PGconn. When time runs out the socket is shut
 * down and the loss then surfaces through libpq's ordinary errors. requete and commande are built
 * on executer, while envoyerEnFile handles a batch in pipeline mode. The last functions convert
 * numbers, dates and arrays to and from parameter text.
 */
#include "store/serveur/base_sql.h"

#include "shell/texte/analyse.h"
#include "shell/texte/deux_decimales.h"
#include "shell/texte/sortie.h"
#include "store/serveur/base.h"

#include <libpq-events.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace {

// La marque des délais sur une connexion : libpq garde le pointeur pour elle.
int marquerDelais(PGEventId, void*, void*) {
    // libpq takes zero as a failed event, which would make the registration fail. The address of
    // this function is also the key under which the pointer is stored and found again.
    return 1;
}

// Monotonic clock: a change of system time neither shortens nor stretches a wait. Deadlines
// compared with it must come from the same clock.
timespec maintenant() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

// The nanosecond part may be negative and corrects the seconds: from 1.9 s to 2.1 s gives 1000 -
// 800 = 200 ms.
long millisecondesEntre(const timespec& debut, const timespec& fin) {
    return static_cast<long>(fin.tv_sec - debut.tv_sec) * 1000L +
           (fin.tv_nsec - debut.tv_nsec) / 1000000L;
}

// Plus de réponse à attendre : fermée dans les deux sens, la connexion est
// vue perdue par libpq, qui ne bloque plus dessus.
void abandonner(PGconn* c, DelaisConnexion* d, Abandon pourquoi) {
    if (d != nullptr) {
        d->abandon = pourquoi;
    }
    ::shutdown(PQsocket(c), SHUT_RDWR);
    PQconsumeInput(c);
}

} // namespace

bool suivreDelais(PGconn* c, DelaisConnexion* delais) {
    return PQregisterEventProc(c, marquerDelais, "delais", nullptr) != 0 &&
           PQsetInstanceData(c, marquerDelais, delais) != 0;
}

DelaisConnexion* delaisDe(const PGconn* c) {
    return c == nullptr ? nullptr : static_cast<DelaisConnexion*>(PQinstanceData(c, marquerDelais));
}

long resteAvantEcheance(const DelaisConnexion& d, long sans) {
    return d.borne ? std::max(0L, millisecondesEntre(maintenant(), d.echeance)) : sans;
}

// Each turn pushes out unsent bytes, takes in what has arrived, then sleeps in poll for no longer
// than the nearest limit. A timeout or an interrupted poll simply starts another turn, where the
// time left is computed afresh from debut.
bool attendreServeur(PGconn* c, bool donnees) {
    DelaisConnexion* d = delaisDe(c);
    const timespec debut = maintenant();
    for (;;) {
        int aEnvoyer = PQflush(c);
        if (aEnvoyer < 0 || PQsocket(c) < 0) {
            return true; // perdue : libpq le dira
        }
        // Une copie se relit après l'arrivée de sa suite, un résultat dès qu'il est entier.
        if (!donnees && (PQconsumeInput(c) == 0 || (aEnvoyer == 0 && PQisBusy(c) == 0))) {
            return true;
        }
        long ecoule = millisecondesEntre(debut, maintenant());
        // This limit restarts with each call, so it applies to one reply; the connection's
        // deadline runs across calls. Without a deadline both values are equal and the minimum
        // below changes nothing.
        long reste = DELAI_REPONSE_MS - ecoule;
        long echeance = d != nullptr ? resteAvantEcheance(*d, reste) : reste;
        if (reste <= 0 || echeance <= 0) {
            abandonner(c, d, reste <= 0 ? Abandon::SansReponse : Abandon::Echeance);
            return false;
        }
        reste = std::min(reste, echeance);
        long attente = reste;
        if (d != nullptr && d->annoncer && !d->annonce) {
            if (ecoule >= ATTENTE_ANNONCEE_SERVEUR_MS) {
                avertir("Attente : une autre caisse enregistre sur le serveur…\n");
                d->annonce = true;
            } else {
                // Wakes poll in time for the message: with a 2 s threshold and 300 ms elapsed, it
                // sleeps 1700 ms at most, even if 14 s remain.
                attente = std::min(attente, ATTENTE_ANNONCEE_SERVEUR_MS - ecoule);
            }
        }
        // POLLOUT is requested only while PQflush has bytes left; a socket is nearly always
        // writable, so asking for it permanently would turn the loop into a busy wait.
        pollfd p = {PQsocket(c), static_cast<short>(POLLIN | (aEnvoyer == 1 ? POLLOUT : 0)), 0};
        int n = ::poll(&p, 1, static_cast<int>(attente));
        if (n > 0 && donnees && (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            PQconsumeInput(c);
            return true;
        }
    }
}

PGresult* executer(PGconn* c, const char* sql, int n, const char* const* valeurs) {
    PQsetnonblocking(c, 1);
    PGresult* dernier = nullptr;
    bool envoye = PQsendQueryParams(c, sql, n, nullptr, valeurs, nullptr, nullptr, 0) == 1;
    // Comme PQexecParams : le dernier résultat, sauf une erreur avant lui.
    while (envoye && attendreServeur(c)) {
        PGresult* r = PQgetResult(c);
        if (r == nullptr) {
            break;
        }
        // Once an error is held, later results are freed but still read, since libpq accepts no
        // new query until PQgetResult has returned null.
        if (dernier != nullptr && PQresultStatus(dernier) == PGRES_FATAL_ERROR) {
            PQclear(r);
        } else {
            PQclear(dernier);
            dernier = r;
        }
    }
    PQsetnonblocking(c, 0);
    return dernier;
}

PGresult* requete(PGconn* c, const char* sql, int n, const char* const* valeurs,
                  PGresult** erreur) {
    PGresult* r = executer(c, sql, n, valeurs);
    // A null result also counts as PGRES_FATAL_ERROR for libpq, so a lost connection takes the
    // failure path, with null stored in erreur.
    ExecStatusType etat = PQresultStatus(r);
    if (etat == PGRES_TUPLES_OK || etat == PGRES_COMMAND_OK) {
        return r;
    }
    if (erreur != nullptr) {
        *erreur = r;
    } else {
        PQclear(r);
    }
    return nullptr;
}

bool commande(PGconn* c, const char* sql, int n, const char* const* valeurs, PGresult** erreur) {
    PGresult* r = requete(c, sql, n, valeurs, erreur);
    PQclear(r);
    return r != nullptr;
}

bool envoyerEnFile(PGconn* c, const RequeteEnFile* requetes, int nb, PGresult** resultats) {
    for (int i = 0; i < nb; ++i) {
        // Set before anything can fail, so the caller may pass all nb entries to PQclear whatever
        // the outcome.
        resultats[i] = nullptr;
    }
    if (PQsetnonblocking(c, 1) != 0 || PQenterPipelineMode(c) != 1) {
        PQsetnonblocking(c, 0);
        return false;
    }
    bool envoye = true;
    for (int i = 0; envoye && i < nb; ++i) {
        envoye = PQsendQueryParams(c, requetes[i].sql, requetes[i].n, nullptr, requetes[i].valeurs,
                                   nullptr, nullptr, 0) == 1;
    }
    // Marks the end of the batch: the server sends its pending replies, and after an error it
    // skips the queries up to this point.
    envoye = envoye && PQpipelineSync(c) == 1;
    // Chaque requête : son résultat, puis nullptr ; enfin celui de la synchronisation.
    bool lu = envoye;
    for (int i = 0; lu && i < nb; ++i) {
        resultats[i] = attendreServeur(c) ? PQgetResult(c) : nullptr;
        lu = resultats[i] != nullptr && PQstatus(c) == CONNECTION_OK;
        PGresult* reste = nullptr;
        while (lu && attendreServeur(c) && (reste = PQgetResult(c)) != nullptr) {
            PQclear(reste);
        }
    }
    // Unlike a query's result, the synchronisation result has no null after it, hence a single
    // read.
    PGresult* synchro = lu && attendreServeur(c) ? PQgetResult(c) : nullptr;
    lu = lu && PQresultStatus(synchro) == PGRES_PIPELINE_SYNC;
    PQclear(synchro);
    // Une connexion perdue reste en file : elle ne sert plus.
    bool sortie = PQexitPipelineMode(c) == 1;
    PQsetnonblocking(c, 0);
    return sortie && lu && PQstatus(c) == CONNECTION_OK;
}

// The text returned belongs to the result: use it before PQclear.
const char* etatSql(const PGresult* erreur) {
    const char* code = erreur == nullptr ? nullptr : PQresultErrorField(erreur, PG_DIAG_SQLSTATE);
    return code == nullptr ? "" : code;
}

void texteDecimal(float valeur, char (&texte)[64]) {
    std::snprintf(texte, sizeof texte, "%.2f", deuxDecimales(valeur));
}

// The parser must consume the whole text, so trailing characters are refused, as is the empty text
// PQgetvalue gives for an SQL NULL.
bool lireDecimalTexte(const char* texte, float& valeur) {
    std::size_t n = std::strlen(texte);
    return n > 0 && analyserDecimal(texte, texte + n, valeur) == n;
}

bool lireEntierTexte(const char* texte, std::int32_t& valeur) {
    std::size_t n = std::strlen(texte);
    return n > 0 && analyserEntier(texte, texte + n, valeur) == n;
}

bool decouperDate(const char* texte, char (&locale)[32], char (&ecart)[16]) {
    std::size_t n = std::strlen(texte);
    if (n != 24 || (texte[19] != '+' && texte[19] != '-')) {
        return false;
    }
    std::int32_t heures = 0, minutes = 0;
    if (analyserEntier(texte + 20, texte + 22, heures) != 2 ||
        analyserEntier(texte + 22, texte + 24, minutes) != 2) {
        return false;
    }
    std::snprintf(locale, sizeof locale, "%.19s", texte);
    // The sign covers hours and minutes together: "-0330" gives 3 * 60 + 30 = 210, written "-210".
    std::snprintf(ecart, sizeof ecart, "%s%d", texte[19] == '-' ? "-" : "", heures * 60 + minutes);
    return true;
}

// Elements are copied without quoting, so they must hold no comma, brace or quote. For 7 and 12
// the calls add "{7", ",12" and "}"; with n = 0 the single call writes "{}".
bool elementTableau(char* texte, std::size_t taille, std::size_t& l, std::int32_t i, std::int32_t n,
                    const char* element) {
    int m = i < n ? std::snprintf(texte + l, taille - l, "%s%s", i == 0 ? "{" : ",", element)
                  : std::snprintf(texte + l, taille - l, "%s}", i == 0 ? "{" : "");
    // snprintf returns the length it wanted; a value equal to the room left means the final zero
    // did not fit. l then stays unchanged.
    if (m < 0 || static_cast<std::size_t>(m) >= taille - l) {
        return false;
    }
    l += static_cast<std::size_t>(m);
    return true;
}

bool tableauEntiers(const std::int32_t* valeurs, std::int32_t n, char* texte, std::size_t taille) {
    std::size_t l = 0;
    // The extra turn at i == n closes the array.
    for (std::int32_t i = 0; i <= n; ++i) {
        char element[16] = "";
        if (i < n) {
            std::snprintf(element, sizeof element, "%d", valeurs[i]);
        }
        if (!elementTableau(texte, taille, l, i, n, element)) {
            return false;
        }
    }
    return true;
}
