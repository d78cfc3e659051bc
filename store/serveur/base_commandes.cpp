#include "store/serveur/base_commandes.h"

#include "shell/texte/sortie.h"

#include "store/serveur/base.h"
#include "store/serveur/base_sql.h"

#include "shell/texte/deux_decimales.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

// Un « \x » de COPY : ce qu'il vaut, et combien d'octets il prend après la
// barre (COPY TO n'écrit que des lettres ; l'octal et l'hexadécimal sont lus
// aussi, comme le serveur les lit).
char echappement(const char* p, const char* fin, std::size_t& pris) {
    pris = 1;
    switch (*p) {
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    default:
        break;
    }
    int valeur = 0;
    if (*p >= '0' && *p <= '7') {
        for (pris = 0; pris < 3 && p + pris < fin && p[pris] >= '0' && p[pris] <= '7'; ++pris) {
            valeur = valeur * 8 + (p[pris] - '0');
        }
        return static_cast<char>(valeur);
    }
    auto hexa = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    if (*p == 'x' && p + 1 < fin && hexa(p[1]) >= 0) {
        for (pris = 1; pris < 3 && p + pris < fin && hexa(p[pris]) >= 0; ++pris) {
            valeur = valeur * 16 + hexa(p[pris]);
        }
        return static_cast<char>(valeur);
    }
    return *p; // toute autre lettre vaut elle-même
}

// Le premier résultat d'erreur est gardé pour l'appelant, les autres libérés.
bool garderErreur(PGresult* r, PGresult** erreur) {
    if (erreur != nullptr && *erreur == nullptr) {
        *erreur = r;
    } else {
        PQclear(r);
    }
    return false;
}

} // namespace

int champsCopie(char* ligne, std::size_t longueur, char** champs, int max) {
    const char* lu = ligne;
    const char* fin = ligne + longueur;
    char* ecrit = ligne; // jamais devant « lu » : un échappement raccourcit
    int n = 0;
    for (;;) {
        if (n == max) {
            return -1;
        }
        champs[n++] = ecrit;
        // Nul (« \N » seul) : vide, comme PQgetvalue. Vu avant d'écrire par-dessus.
        if (fin - lu >= 2 && lu[0] == '\\' && lu[1] == 'N' && (lu + 2 == fin || lu[2] == '\t')) {
            lu += 2;
        }
        while (lu < fin && *lu != '\t') {
            std::size_t pris = 0;
            if (*lu == '\\' && lu + 1 < fin) {
                *ecrit++ = echappement(lu + 1, fin, pris);
                lu += 1 + pris;
            } else {
                *ecrit++ = *lu++;
            }
        }
        *ecrit++ = '\0';
        if (lu == fin) {
            return n;
        }
        ++lu; // la tabulation qui sépare
    }
}

bool parcourirCopie(pg_conn* c, const char* sql,
                    bool (*traiter)(char* ligne, std::size_t longueur, void* contexte),
                    void* contexte, pg_result** erreur) {
    // Chaque attente bornée (base_sql.h) : un serveur muet ne fait pas attendre toujours.
    PGresult* r = PQsendQuery(c, sql) == 1 && attendreServeur(c) ? PQgetResult(c) : nullptr;
    if (PQresultStatus(r) != PGRES_COPY_OUT) {
        for (PGresult* reste = nullptr;
             r != nullptr && attendreServeur(c) && (reste = PQgetResult(c)) != nullptr;) {
            PQclear(reste);
        }
        return r != nullptr && garderErreur(r, erreur);
    }
    PQclear(r);
    bool suivi = true;
    char* ligne = nullptr;
    int n = 0;
    while ((n = PQgetCopyData(c, &ligne, 1)) >= 0) {
        if (n == 0) {
            if (!attendreServeur(c, true)) {
                break;
            }
            continue;
        }
        std::size_t longueur = static_cast<std::size_t>(n);
        if (ligne[longueur - 1] == '\n') {
            --longueur;
        }
        // Après un refus, la copie est lue jusqu'au bout : la connexion reste utilisable.
        suivi = suivi && traiter(ligne, longueur, contexte);
        PQfreemem(ligne);
    }
    bool reussi = n == -1;
    while (attendreServeur(c) && (r = PQgetResult(c)) != nullptr) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            reussi = garderErreur(r, erreur);
        } else {
            PQclear(r);
        }
    }
    return reussi && suivi && PQstatus(c) == CONNECTION_OK;
}

namespace {

// Ce que le parcours des commandes passe, ligne par ligne, à son appelant.
struct Commandes {
    void (*traiter)(const char* ligne, std::size_t longueur, void* contexte);
    void* contexte;
};

// Les champs marqués dans « gardes » (un bit par champ), rejoints sur place
// par des tabulations depuis le début de la ligne : chacun est plus loin que
// ce qui est déjà écrit. Un dernier champ vide (sans articles) n'a pas de
// tabulation devant lui.
std::size_t rejoindre(char* ligne, char* const* champs, int nb, unsigned gardes) {
    char* ecrit = ligne;
    bool premier = true;
    for (int i = 0; i < nb; ++i) {
        if ((gardes & (1u << i)) == 0 || (i == nb - 1 && *champs[i] == '\0')) {
            continue;
        }
        if (!premier) {
            *ecrit++ = '\t';
        }
        premier = false;
        std::size_t n = std::strlen(champs[i]);
        std::memmove(ecrit, champs[i], n);
        ecrit += n;
    }
    *ecrit = '\0';
    return static_cast<std::size_t>(ecrit - ligne);
}

// Les champs de la copie des commandes : antérieure (t ou f), puis ceux de la
// ligne du fichier. Une commande antérieure à la numérotation s'écrit comme
// sa ligne d'alors, sans numéro ni crédit.
constexpr int CHAMPS_COMMANDE = 8;
constexpr unsigned LIGNE_NUMEROTEE = 0xFE; // numéro, date, client, total, déduit, crédit, articles
constexpr unsigned LIGNE_ANCIENNE = 0xBC; // date, client, total, déduit, articles

bool traiterCommande(char* ligne, std::size_t longueur, void* contexte) {
    const Commandes& k = *static_cast<const Commandes*>(contexte);
    char* champs[CHAMPS_COMMANDE];
    if (champsCopie(ligne, longueur, champs, CHAMPS_COMMANDE) != CHAMPS_COMMANDE ||
        (std::strcmp(champs[0], "t") != 0 && std::strcmp(champs[0], "f") != 0)) {
        return false;
    }
    unsigned gardes = *champs[0] == 't' ? LIGNE_ANCIENNE : LIGNE_NUMEROTEE;
    std::size_t fin = rejoindre(ligne, champs, CHAMPS_COMMANDE, gardes);
    k.traiter(ligne, fin, k.contexte);
    return true;
}

// Numéro, date et état, comme la ligne de donnee/etats_commandes.txt.
bool traiterEtat(char* ligne, std::size_t longueur, void* contexte) {
    const Commandes& k = *static_cast<const Commandes*>(contexte);
    char* champs[3];
    if (champsCopie(ligne, longueur, champs, 3) != 3) {
        return false;
    }
    std::size_t fin = rejoindre(ligne, champs, 3, 0x7);
    k.traiter(ligne, fin, k.contexte);
    return true;
}

// Les lignes de la copie « sql », chacune rendue par « rendre » ; « raison »
// dit pourquoi elles n'ont pas toutes été données.
bool parcourirLignes(pg_conn* connexion, const char* sql,
                     bool (*rendre)(char* ligne, std::size_t longueur, void* contexte),
                     Commandes& k, char (&raison)[TAILLE_RAISON]) {
    PGresult* erreur = nullptr;
    bool lu = parcourirCopie(connexion, sql, rendre, &k, &erreur);
    if (!lu) {
        raisonSurUneLigne(
            erreur != nullptr ? PQresultErrorMessage(erreur) : PQerrorMessage(connexion), raison);
        if (raison[0] == '\0') {
            std::snprintf(raison, sizeof raison, "ligne inattendue du serveur");
        }
        PQclear(erreur);
    }
    return lu;
}

} // namespace

bool parcourirCommandesBase(pg_conn* connexion,
                            void (*traiter)(const char* ligne, std::size_t longueur,
                                            void* contexte),
                            void* contexte, char (&raison)[TAILLE_RAISON]) {
    // Une ligne par commande, ses articles joints par le serveur : COPY la
    // rend entière, quelle que soit sa longueur. Le crédit à deux décimales,
    // même resté à sa valeur par défaut.
    Commandes k = {traiter, contexte};
    return parcourirLignes(
        connexion,
        "COPY (SELECT c.anterieure, c.id, c.date_texte, c.client, c.total, c.deduit, "
        "round(c.credit, 2), "
        "string_agg(l.ref || ':' || l.qte || coalesce(':' || l.prix_unitaire, ''), E'\\t' "
        "ORDER BY l.rang) "
        "FROM commandes c LEFT JOIN lignes_commande l ON l.commande = c.id "
        "GROUP BY c.id ORDER BY c.id) TO STDOUT",
        traiterCommande, k, raison);
}

bool parcourirEtatsBase(pg_conn* connexion,
                        void (*traiter)(const char* ligne, std::size_t longueur, void* contexte),
                        void* contexte, char (&raison)[TAILLE_RAISON]) {
    Commandes k = {traiter, contexte};
    return parcourirLignes(
        connexion,
        "COPY (SELECT commande, date_texte, etat FROM etats_commandes ORDER BY id) TO STDOUT",
        traiterEtat, k, raison);
}

namespace {

// Les prix unitaires de la commande en tableau SQL de décimaux.
bool tableauPrix(const Commande& k, char* texte, std::size_t taille) {
    std::size_t l = 0;
    for (std::int32_t i = 0; i <= k.nbLignes; ++i) {
        char prix[64] = "";
        if (i < k.nbLignes) {
            texteDecimal(k.prixUnitaire[i], prix);
        }
        if (!elementTableau(texte, taille, l, i, k.nbLignes, prix)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool parametresCommandeBase(const Commande& k, long double deduit, TamponsCommandeBase& t,
                            ParametresCommandeBase& p) {
    if (!texteDateCommande(k.quand, p.date) || !decouperDate(p.date, p.locale, p.ecart)) {
        return false;
    }
    // Le total comme la ligne du fichier l'écrit : le double, « %.2f ».
    std::snprintf(p.client, sizeof p.client, "%d", k.numClient);
    std::snprintf(p.total, sizeof p.total, "%.2f", deuxDecimales(k.total));
    texteCentimes(deduit, p.deduit);
    texteCentimes(k.credit, p.credit);
    p.refs = t.refs;
    p.qtes = t.qtes;
    p.prix = t.prix;
    return tableauEntiers(k.ref, k.nbLignes, t.refs, sizeof t.refs) &&
           tableauEntiers(k.qte, k.nbLignes, t.qtes, sizeof t.qtes) &&
           tableauPrix(k, t.prix, sizeof t.prix);
}

bool lireNumeroCommande(const char* texte, std::int64_t& numero) {
    const char* fin = texte + std::strlen(texte);
    auto [fini, ec] = std::from_chars(texte, fin, numero);
    return ec == std::errc() && fini == fin && fini != texte && numero > 0;
}

bool enregistrerCommandeBase(pg_conn* c, const Commande& k, long double deduit, const char* id,
                             TamponsCommandeBase& t, std::int64_t& numero, bool& clientAbsent,
                             pg_result** erreur) {
    ParametresCommandeBase pk;
    numero = 0;
    clientAbsent = false;
    if (!parametresCommandeBase(k, deduit, t, pk)) {
        return false;
    }
    const char* p[] = {pk.date, pk.client, pk.total, pk.deduit, id, pk.locale, pk.ecart, pk.credit};
    // Faite de la ligne de son client : sans elle, pas de commande.
    PGresult* r = requete(c,
                          "INSERT INTO commandes (date_texte, date, client, total, deduit, credit, "
                          "sauvegarde) SELECT $1, ($6::timestamp - make_interval(mins => "
                          "$7::integer)) AT TIME ZONE 'UTC', s.num, $3, $4, $8, $5 FROM (SELECT "
                          "num FROM clients WHERE num = $2 FOR KEY SHARE) s RETURNING id",
                          8, p, erreur);
    if (r == nullptr) {
        return false;
    }
    clientAbsent = PQntuples(r) == 0;
    bool lu = clientAbsent || lireNumeroCommande(PQgetvalue(r, 0, 0), numero);
    char texteNumero[32];
    std::snprintf(texteNumero, sizeof texteNumero, "%lld", static_cast<long long>(numero));
    PQclear(r);
    if (clientAbsent || !lu) {
        return lu;
    }
    const char* q[] = {texteNumero, pk.refs, pk.qtes, pk.prix};
    return commande(c,
                    "INSERT INTO lignes_commande (commande, rang, ref, qte, prix_unitaire) "
                    "SELECT $1, l.rang, l.ref, l.qte, l.prix FROM unnest($2::integer[], "
                    "$3::integer[], $4::numeric[]) WITH ORDINALITY AS l(ref, qte, prix, rang)",
                    4, q, erreur);
}
