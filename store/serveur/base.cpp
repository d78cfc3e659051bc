#include "store/serveur/base.h"

#include "shell/texte/flux.h"
#include "shell/texte/sortie.h"
#include "store/serveur/base_lecture.h"
#include "store/serveur/base_sql.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lit base.conf en entier : faux avec errno dans « erreur » (E2BIG s'il
// dépasse la taille d'une chaîne de connexion).
bool lireConf(char (&texte)[TAILLE_CONNEXION], mode_t& mode, int& erreur) {
    int fd = ouvrirFichierOrdinaire(CHEMIN_BASE_CONF, erreur);
    if (fd < 0) {
        return false;
    }
    struct stat etat;
    std::size_t n = 0;
    bool lu = ::fstat(fd, &etat) == 0;
    erreur = lu ? 0 : errno;
    while (lu) {
        ssize_t m = ::read(fd, texte + n, sizeof texte - 1 - n);
        if (m < 0 && errno == EINTR) {
            continue;
        }
        if (m < 0) {
            erreur = errno;
            lu = false;
        } else if (m == 0) {
            break;
        } else if ((n += static_cast<std::size_t>(m)) == sizeof texte - 1) {
            erreur = E2BIG;
            lu = false;
        }
    }
    ::close(fd);
    texte[n] = '\0';
    mode = etat.st_mode;
    return lu;
}

// Garde les lignes utiles, jointes par un blanc : ni lignes vides ni
// commentaires (# en tête, après d'éventuels blancs).
void garderLignesUtiles(const char* texte, char (&chaine)[TAILLE_CONNEXION]) {
    std::size_t n = 0;
    for (const char* p = texte; *p != '\0';) {
        const char* fin = std::strchr(p, '\n');
        std::size_t l = fin == nullptr ? std::strlen(p) : static_cast<std::size_t>(fin - p);
        std::size_t d = 0;
        while (d < l && (p[d] == ' ' || p[d] == '\t' || p[d] == '\r')) {
            ++d;
        }
        if (d < l && p[d] != '#') {
            if (n > 0) {
                chaine[n++] = ' ';
            }
            std::memcpy(chaine + n, p + d, l - d);
            n += l - d;
        }
        p += fin == nullptr ? l : l + 1;
    }
    chaine[n] = '\0';
}

// La chaîne se lit-elle, et nomme-t-elle un mot de passe ?
bool analyserChaine(const char* chaine, bool& motDePasse) {
    char* erreur = nullptr;
    PQconninfoOption* options = PQconninfoParse(chaine, &erreur);
    PQfreemem(erreur); // son texte peut citer la chaîne : jamais imprimé
    if (options == nullptr) {
        return false;
    }
    motDePasse = false;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        motDePasse = motDePasse || (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr &&
                                    o->val[0] != '\0');
    }
    PQconninfoFree(options);
    return true;
}

// Faux après le message ; sans base.conf, vrai avec enBase faux.
bool lireBaseConf(SourceDonnees& source) {
    char texte[TAILLE_CONNEXION];
    mode_t mode = 0;
    int erreur = 0;
    source.enBase = false;
    if (!lireConf(texte, mode, erreur)) {
        if (erreur == ENOENT || erreur == ENOTDIR) {
            return true;
        }
        avertirProgramme("%s ne se lit pas (%s) : les données ne sont pas chargées.\n",
                         CHEMIN_BASE_CONF,
                         erreur == E2BIG ? "fichier trop long" : causeFichier(erreur));
        return false;
    }
    source.enBase = true;
    garderLignesUtiles(texte, source.connexion);
    bool motDePasse = false;
    if (!analyserChaine(source.connexion, motDePasse)) {
        avertirProgramme("%s ne tient pas une chaîne de connexion PostgreSQL valide (mots-clés "
                         "« hôte=… » ou URI postgresql://…).\n",
                         CHEMIN_BASE_CONF);
        return false;
    }
    if (motDePasse && (mode & (S_IRWXG | S_IRWXO)) != 0) {
        avertirProgramme("%s contient un mot de passe et d'autres que son propriétaire peuvent le "
                         "lire : refusé. Faites « chmod 600 %s », ou mettez le mot de passe dans "
                         "~/.pgpass.\n",
                         CHEMIN_BASE_CONF, CHEMIN_BASE_CONF);
        return false;
    }
    return true;
}

void ignorerAvis(void*, const char*) {}

} // namespace

void raisonSurUneLigne(const char* message, char (&raison)[TAILLE_RAISON]) {
    std::size_t n = 0;
    for (const char* p = message == nullptr ? "" : message; *p != '\0' && n + 4 < sizeof raison;
         ++p) {
        if (*p == '\n' || *p == '\t' || *p == '\r') {
            if (n > 0 && raison[n - 1] != ' ') {
                raison[n++] = ' ';
            }
        } else {
            raison[n++] = *p;
        }
    }
    while (n > 0 && raison[n - 1] == ' ') {
        --n;
    }
    raison[n] = '\0';
}

bool connexionAuRepos(pg_conn* connexion) {
    if (connexion == nullptr || PQstatus(connexion) != CONNECTION_OK) {
        return false;
    }
    pollfd p = {PQsocket(connexion), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

void decrireServeur(pg_conn* connexion, char (&texte)[512]) {
    const char* hote = connexion == nullptr ? nullptr : PQhost(connexion);
    const char* port = connexion == nullptr ? nullptr : PQport(connexion);
    const char* base = connexion == nullptr ? nullptr : PQdb(connexion);
    std::snprintf(texte, sizeof texte, "hôte %s, port %s, base %s",
                  hote == nullptr || *hote == '\0' ? "?" : hote,
                  port == nullptr || *port == '\0' ? "?" : port,
                  base == nullptr || *base == '\0' ? "?" : base);
}

pg_conn* connecter(const SourceDonnees& source, char (&serveur)[512], char (&raison)[TAILLE_RAISON],
                   bool signaler) {
    // Un serveur qui ne répond pas du tout ne bloque pas la caisse : 10 s au
    // plus, sauf réglage de l'environnement. Les valeurs de la chaîne
    // l'emportent (elle vient après).
    // Une connexion gardée toute une session s'entretient (keepalives) ;
    // l'encodage part avec la connexion, sans requête de plus.
    const char* cles[] = {"connect_timeout", "fallback_application_name", "keepalives",
                          "dbname",          "client_encoding",           nullptr};
    const char* valeurs[] = {std::getenv("PGCONNECT_TIMEOUT") == nullptr ? "10" : nullptr,
                             source.programme,
                             "1",
                             source.connexion,
                             "UTF8",
                             nullptr};
    PGconn* c = PQconnectdbParams(cles, valeurs, 1);
    decrireServeur(c, serveur);
    if (c != nullptr && PQstatus(c) == CONNECTION_OK) {
        // Les avis du serveur (« existe déjà, ignoré »…) ne sont pas pour la caisse.
        PQsetNoticeProcessor(c, ignorerAvis, nullptr);
        raison[0] = '\0';
        return c;
    }
    raisonSurUneLigne(c == nullptr ? "mémoire épuisée" : PQerrorMessage(c), raison);
    if (signaler) {
        avertirProgramme("connexion impossible au serveur PostgreSQL (%s) : %s\n", serveur, raison);
    }
    PQfinish(c);
    return nullptr;
}

bool jugerSchema(pg_conn* connexion, const pg_result* r) {
    char serveur[512];
    decrireServeur(connexion, serveur);
    std::int32_t version = -1;
    bool lignes = PQresultStatus(r) == PGRES_TUPLES_OK;
    bool lue = lignes && PQntuples(r) == 1 && lireEntierTexte(PQgetvalue(r, 0, 0), version);
    if (lue && version == VERSION_SCHEMA) {
        return true;
    }
    if (!lignes && std::strcmp(etatSql(r), "42P01") != 0) {
        char raison[TAILLE_RAISON];
        raisonSurUneLigne(r != nullptr ? PQresultErrorMessage(r) : PQerrorMessage(connexion),
                          raison);
        avertirProgramme("la base ne répond pas (%s) : %s\n", serveur, raison);
    } else if (lue) {
        avertirProgramme("le schéma de la base (%s) est de la version %d, ce programme lit la "
                         "version %d : lancez « magasin-base creer ».\n",
                         serveur, version, VERSION_SCHEMA);
    } else {
        avertirProgramme("la base (%s) n'a pas le schéma du magasin : lancez « magasin-base "
                         "creer ».\n",
                         serveur);
    }
    return false;
}

bool verifierSchema(pg_conn* connexion) {
    PGresult* r =
        PQexecParams(connexion, SELECT_VERSION_SCHEMA, 0, nullptr, nullptr, nullptr, nullptr, 0);
    bool juste = jugerSchema(connexion, r);
    PQclear(r);
    return juste;
}

Ouverture ouvrirDonnees(SourceDonnees& source, Usage usage) {
    source.programme = nomProgramme();
    source.ouverte = nullptr;
    source.tablesLues[0] = source.tablesLues[1] = nullptr;
    source.connexion[0] = '\0';
    if (!lireBaseConf(source)) {
        return Ouverture::Echec;
    }
    if (!source.enBase) {
        return Ouverture::Fichiers;
    }
    char serveur[512], raison[TAILLE_RAISON];
    source.ouverte = connecter(source, serveur, raison);
    if (source.ouverte == nullptr) {
        return Ouverture::Echec;
    }
    bool pret = usage == Usage::Connexion ? true
                : usage == Usage::Schema  ? verifierSchema(source.ouverte)
                                          : envoyerChargement(source);
    if (!pret) {
        fermerDonnees(source);
        return Ouverture::Echec;
    }
    return Ouverture::Base;
}

void fermerDonnees(SourceDonnees& source) {
    for (pg_result*& r : source.tablesLues) {
        PQclear(r);
        r = nullptr;
    }
    PQfinish(source.ouverte);
    source.ouverte = nullptr;
}
