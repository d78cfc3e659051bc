#include "store/serveur/base.h"

#include "shell/texte/flux.h"
#include "shell/texte/sortie.h"
#include "store/serveur/base_lecture.h"
#include "store/serveur/base_sql.h"

#include <libpq-events.h>

#include <algorithm>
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

// Le début d'une URI de libpq, en octets ; 0 pour des mots-clés.
std::size_t prefixeUri(const char* texte) {
    return std::strncmp(texte, "postgresql://", 13) == 0 ? 13
           : std::strncmp(texte, "postgres://", 11) == 0 ? 11
                                                         : 0;
}

// Une chaîne de connexion plutôt qu'un nom de base, comme libpq en juge.
bool ressembleAChaine(const char* texte) {
    return prefixeUri(texte) != 0 || std::strchr(texte, '=') != nullptr;
}

// Un mot de passe dans la partie « utilisateur:mot@ » d'une URI, lue sur le
// texte brut : un @ non échappé dans le mot de passe trompe PQconninfoParse,
// qui en fait l'hôte.
bool motDePasseDansUri(const char* texte) {
    std::size_t prefixe = prefixeUri(texte);
    if (prefixe == 0) {
        return false;
    }
    const char* debut = texte + prefixe;
    const char* fin = std::strchr(debut, '?');
    fin = fin == nullptr ? debut + std::strlen(debut) : fin;
    const char* arobase = nullptr;
    for (const char* p = debut; p < fin; ++p) {
        arobase = *p == '@' ? p : arobase;
    }
    const char* deuxPoints = arobase == nullptr ? nullptr : std::strchr(debut, ':');
    return deuxPoints != nullptr && deuxPoints + 1 < arobase;
}

// La base.conf nomme-t-elle un mot de passe, sous une forme que libpq lit :
// password, sslpassword, une URI, ou une chaîne glissée dans dbname (relue,
// quatre niveaux au plus ; au-delà, on la tient pour secrète).
constexpr int PROFONDEUR_MAX = 4;

bool tientUnMotDePasse(const char* chaine, int profondeur) {
    if (profondeur > PROFONDEUR_MAX || motDePasseDansUri(chaine)) {
        return true;
    }
    char* erreur = nullptr;
    PQconninfoOption* options = PQconninfoParse(chaine, &erreur);
    PQfreemem(erreur); // son texte peut citer la chaîne : jamais imprimé
    if (options == nullptr) {
        // Illisible pour libpq, elle part telle quelle comme nom de base.
        return std::strstr(chaine, "password") != nullptr;
    }
    bool secret = false;
    for (PQconninfoOption* o = options; o->keyword != nullptr && !secret; ++o) {
        if (o->val == nullptr || o->val[0] == '\0') {
            continue;
        }
        secret = std::strcmp(o->keyword, "password") == 0 ||
                 std::strcmp(o->keyword, "sslpassword") == 0 ||
                 (std::strcmp(o->keyword, "dbname") == 0 && ressembleAChaine(o->val) &&
                  tientUnMotDePasse(o->val, profondeur + 1));
    }
    PQconninfoFree(options);
    return secret;
}

// Les serveurs d'une liste « a,b,c » de libpq.
int elementsListe(const char* liste) {
    int n = 1;
    for (const char* p = liste; *p != '\0'; ++p) {
        n += *p == ',' ? 1 : 0;
    }
    return n;
}

// La chaîne se lit-elle, nomme-t-elle un mot de passe, et combien de serveurs ?
bool analyserChaine(const char* chaine, bool& motDePasse, int& hotes) {
    char* erreur = nullptr;
    PQconninfoOption* options = PQconninfoParse(chaine, &erreur);
    PQfreemem(erreur); // son texte peut citer la chaîne : jamais imprimé
    if (options == nullptr) {
        return false;
    }
    hotes = 1;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        bool liste = std::strcmp(o->keyword, "host") == 0 ||
                     std::strcmp(o->keyword, "hostaddr") == 0 ||
                     std::strcmp(o->keyword, "port") == 0;
        if (liste && o->val != nullptr && o->val[0] != '\0') {
            hotes = std::max(hotes, elementsListe(o->val));
        }
    }
    PQconninfoFree(options);
    motDePasse = tientUnMotDePasse(chaine, 0);
    return true;
}

// Pourquoi un nom base.conf présent ne mène à aucun fichier lisible ; nullptr
// quand le nom n'existe pas (alors seulement, les fichiers).
const char* causeBaseConf(int erreur) {
    if (erreur != ENOENT && erreur != ENOTDIR) {
        return erreur == E2BIG ? "fichier trop long" : causeFichier(erreur);
    }
    struct stat nom;
    if (::lstat(CHEMIN_BASE_CONF, &nom) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? nullptr : causeFichier(errno);
    }
    // Une clé USB absente : la caisse ne retombe pas sur les fichiers.
    return S_ISLNK(nom.st_mode) ? "lien symbolique qui ne mène à aucun fichier"
                                : causeFichier(erreur);
}

// Faux après le message ; sans base.conf, vrai avec enBase faux.
bool lireBaseConf(SourceDonnees& source) {
    char texte[TAILLE_CONNEXION];
    mode_t mode = 0;
    int erreur = 0;
    source.enBase = false;
    if (!lireConf(texte, mode, erreur)) {
        const char* cause = causeBaseConf(erreur);
        if (cause == nullptr) {
            return true;
        }
        avertirProgramme("%s ne se lit pas (%s) : les données ne sont pas chargées.\n",
                         CHEMIN_BASE_CONF, cause);
        return false;
    }
    source.enBase = true;
    garderLignesUtiles(texte, source.connexion);
    bool motDePasse = false;
    if (!analyserChaine(source.connexion, motDePasse, source.nbHotes)) {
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

// La marque d'une connexion ouverte avec un base.conf à mot de passe : ses
// messages ne nomment alors ni hôte, ni port, ni base.
int marquerSecrete(PGEventId, void*, void*) {
    return 1;
}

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

void raisonDe(pg_conn* connexion, const pg_result* erreur, char (&raison)[TAILLE_RAISON]) {
    const DelaisConnexion* d = delaisDe(connexion);
    Abandon abandon = d == nullptr ? Abandon::Non : d->abandon;
    if (abandon == Abandon::SansReponse) {
        std::snprintf(raison, sizeof raison,
                      "pas de réponse du serveur en %ld s, connexion abandonnée",
                      DELAI_REPONSE_MS / 1000);
    } else if (abandon == Abandon::Echeance) {
        std::snprintf(raison, sizeof raison,
                      "pas de réponse du serveur dans le temps de la sauvegarde, connexion "
                      "abandonnée");
    } else {
        raisonSurUneLigne(
            erreur != nullptr ? PQresultErrorMessage(erreur) : PQerrorMessage(connexion), raison);
    }
}

void noterRaison(pg_conn* connexion, pg_result* erreur, char (&raison)[TAILLE_RAISON]) {
    raisonDe(connexion, erreur, raison);
    PQclear(erreur);
}

namespace {

// La valeur de « cle » que libpq a retenue pour la connexion (une liste
// « a,b » quand base.conf en donne une), « » sinon.
void optionRetenue(pg_conn* c, const char* cle, char (&valeur)[200]) {
    valeur[0] = '\0';
    PQconninfoOption* options = PQconninfo(c);
    for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, cle) == 0 && o->val != nullptr) {
            std::snprintf(valeur, sizeof valeur, "%s", o->val);
        }
    }
    PQconninfoFree(options);
}

} // namespace

void decrireServeur(pg_conn* connexion, char (&texte)[512]) {
    if (connexion != nullptr && PQinstanceData(connexion, marquerSecrete) != nullptr) {
        std::snprintf(texte, sizeof texte, "le serveur de %s", CHEMIN_BASE_CONF);
        return;
    }
    const char* hote = connexion == nullptr ? nullptr : PQhost(connexion);
    const char* port = connexion == nullptr ? nullptr : PQport(connexion);
    const char* base = connexion == nullptr ? nullptr : PQdb(connexion);
    // Aucun des serveurs de la liste n'a répondu : tous, tels que base.conf les nomme.
    char hotes[200], ports[200];
    bool liste = false;
    if (connexion != nullptr && PQstatus(connexion) != CONNECTION_OK) {
        optionRetenue(connexion, "host", hotes);
        if (hotes[0] == '\0') {
            optionRetenue(connexion, "hostaddr", hotes);
        }
        optionRetenue(connexion, "port", ports);
        liste = std::strchr(hotes, ',') != nullptr || std::strchr(ports, ',') != nullptr;
        if (liste) {
            hote = hotes;
            port = ports;
        }
    }
    std::snprintf(texte, sizeof texte,
                  liste ? "hôtes %s, ports %s, base %s" : "hôte %s, port %s, base %s",
                  hote == nullptr || *hote == '\0' ? "?" : hote,
                  port == nullptr || *port == '\0' ? "?" : port,
                  base == nullptr || *base == '\0' ? "?" : base);
}

pg_conn* connecter(SourceDonnees& source, char (&serveur)[512], char (&raison)[TAILLE_RAISON],
                   bool signaler) {
    // Un serveur qui ne répond pas du tout ne bloque pas la caisse : 10 s au
    // plus, sauf réglage de l'environnement. Les valeurs de la chaîne
    // l'emportent (elle vient après), sauf l'échéance d'une sauvegarde, qui
    // partage le temps qui lui reste entre les serveurs de la liste (libpq
    // compte connect_timeout par serveur).
    // Une connexion gardée toute une session s'entretient (keepalives) ; un
    // envoi sans accusé de réception en 10 s la dit perdue (tcp_user_timeout) ;
    // l'encodage part avec la connexion, sans requête de plus.
    char borne[16] = "";
    if (source.delais.borne) {
        long secondes =
            resteAvantEcheance(source.delais, 0) / 1000 / (source.nbHotes < 1 ? 1 : source.nbHotes);
        std::snprintf(borne, sizeof borne, "%ld", std::clamp(secondes, 2L, 10L));
    }
    const char* cles[] = {"connect_timeout",
                          "fallback_application_name",
                          "keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "tcp_user_timeout",
                          "dbname",
                          "client_encoding",
                          borne[0] != '\0' ? "connect_timeout" : nullptr,
                          nullptr};
    const char* valeurs[] = {std::getenv("PGCONNECT_TIMEOUT") == nullptr ? "10" : nullptr,
                             source.programme,
                             "1",
                             "30",
                             "10",
                             "3",
                             "10000",
                             source.connexion,
                             "UTF8",
                             borne,
                             nullptr};
    source.delais.abandon = Abandon::Non;
    PGconn* c = PQconnectdbParams(cles, valeurs, 1);
    if (c != nullptr) {
        // Les avis du serveur (« existe déjà, ignoré »…, ou la fin de la
        // connexion quand il la coupe au repos) ne sont pas pour la caisse.
        PQsetNoticeProcessor(c, ignorerAvis, nullptr);
    }
    bool secret = tientUnMotDePasse(source.connexion, 0);
    bool marquee = c != nullptr && secret &&
                   PQregisterEventProc(c, marquerSecrete, "secret", nullptr) != 0 &&
                   PQsetInstanceData(c, marquerSecrete, c) != 0;
    bool suivie = c != nullptr && suivreDelais(c, &source.delais);
    decrireServeur(c, serveur);
    if (secret && !marquee) {
        std::snprintf(serveur, sizeof serveur, "le serveur de %s", CHEMIN_BASE_CONF);
    }
    if (c != nullptr && PQstatus(c) == CONNECTION_OK && marquee == secret && suivie) {
        raison[0] = '\0';
        return c;
    }
    // Le texte de libpq peut citer la chaîne, donc le mot de passe : une
    // cause neutre à la place.
    raisonSurUneLigne(c == nullptr || marquee != secret || !suivie ? "mémoire épuisée"
                      : secret ? "connexion refusée ou impossible"
                               : PQerrorMessage(c),
                      raison);
    if (signaler) {
        avertirProgramme("connexion impossible au serveur PostgreSQL (%s) : %s\n", serveur, raison);
    }
    PQfinish(c);
    return nullptr;
}

bool jugerSchema(pg_conn* connexion, const pg_result* r, bool& ancien) {
    char serveur[512];
    decrireServeur(connexion, serveur);
    std::int32_t version = -1;
    bool lignes = PQresultStatus(r) == PGRES_TUPLES_OK;
    bool lue = lignes && PQntuples(r) == 1 && lireEntierTexte(PQgetvalue(r, 0, 0), version);
    ancien = lue && version >= 1 && version < VERSION_SCHEMA;
    if (lue && version == VERSION_SCHEMA) {
        return true;
    }
    if (!lignes && std::strcmp(etatSql(r), "42P01") != 0) {
        char raison[TAILLE_RAISON];
        raisonDe(connexion, r, raison);
        avertirProgramme("la base ne répond pas (%s) : %s\n", serveur, raison);
    } else if (ancien) {
        avertirProgramme("le schéma de la base (%s) est de la version %d, ce programme lit la "
                         "version %d : lancez magasin-base migrer, une fois chaque caisse passée "
                         "à cette version du programme.\n",
                         serveur, version, VERSION_SCHEMA);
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

bool verifierSchema(pg_conn* connexion, bool& ancien) {
    PGresult* r = executer(connexion, SELECT_VERSION_SCHEMA);
    bool juste = jugerSchema(connexion, r, ancien);
    PQclear(r);
    return juste;
}

Ouverture ouvrirDonnees(SourceDonnees& source, Usage usage) {
    source.programme = nomProgramme();
    source.ouverte = nullptr;
    source.delais = {};
    source.nbHotes = 1;
    source.tablesLues[0] = source.tablesLues[1] = nullptr;
    source.schemaAncien = false;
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
                : usage == Usage::Schema  ? verifierSchema(source.ouverte, source.schemaAncien)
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
