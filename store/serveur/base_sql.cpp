#include "store/serveur/base_sql.h"

#include "shell/texte/analyse.h"
#include "shell/texte/deux_decimales.h"

#include <cstdio>
#include <cstring>

PGresult* requete(PGconn* c, const char* sql, int n, const char* const* valeurs,
                  PGresult** erreur) {
    PGresult* r = PQexecParams(c, sql, n, nullptr, valeurs, nullptr, nullptr, 0);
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
        resultats[i] = nullptr;
    }
    if (PQenterPipelineMode(c) != 1) {
        return false;
    }
    bool envoye = true;
    for (int i = 0; envoye && i < nb; ++i) {
        envoye = PQsendQueryParams(c, requetes[i].sql, requetes[i].n, nullptr, requetes[i].valeurs,
                                   nullptr, nullptr, 0) == 1;
    }
    envoye = envoye && PQpipelineSync(c) == 1;
    // Chaque requête : son résultat, puis nullptr ; enfin celui de la synchronisation.
    bool lu = envoye;
    for (int i = 0; lu && i < nb; ++i) {
        resultats[i] = PQgetResult(c);
        lu = resultats[i] != nullptr && PQstatus(c) == CONNECTION_OK;
        for (PGresult* reste = lu ? PQgetResult(c) : nullptr; reste != nullptr;
             reste = PQgetResult(c)) {
            PQclear(reste);
        }
    }
    PGresult* synchro = lu ? PQgetResult(c) : nullptr;
    lu = lu && PQresultStatus(synchro) == PGRES_PIPELINE_SYNC;
    PQclear(synchro);
    // Une connexion perdue reste en file : elle ne sert plus.
    return PQexitPipelineMode(c) == 1 && lu;
}

const char* etatSql(const PGresult* erreur) {
    const char* code = erreur == nullptr ? nullptr : PQresultErrorField(erreur, PG_DIAG_SQLSTATE);
    return code == nullptr ? "" : code;
}

void texteDecimal(float valeur, char (&texte)[64]) {
    std::snprintf(texte, sizeof texte, "%.2f", deuxDecimales(valeur));
}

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
    std::snprintf(ecart, sizeof ecart, "%s%d", texte[19] == '-' ? "-" : "", heures * 60 + minutes);
    return true;
}

bool elementTableau(char* texte, std::size_t taille, std::size_t& l, std::int32_t i, std::int32_t n,
                    const char* element) {
    int m = i < n ? std::snprintf(texte + l, taille - l, "%s%s", i == 0 ? "{" : ",", element)
                  : std::snprintf(texte + l, taille - l, "%s}", i == 0 ? "{" : "");
    if (m < 0 || static_cast<std::size_t>(m) >= taille - l) {
        return false;
    }
    l += static_cast<std::size_t>(m);
    return true;
}

bool tableauEntiers(const std::int32_t* valeurs, std::int32_t n, char* texte, std::size_t taille) {
    std::size_t l = 0;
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
