#include "store/serveur/base_lecture.h"

#include "shell/texte/sortie.h"
#include "store/serveur/base_colonnes.h"
#include "store/serveur/base_sql.h"
#include "store/tables/lignes.h"
#include "store/tables/reserve.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Des lignes lues du serveur, et leur nombre.
template <typename Lignes> struct Lues : Lignes { std::int32_t n; };

// Ce qui distingue les deux tables dans les messages du chargement.
struct Description {
    const char* sorte;
    const char* pluriel;
};

constexpr Description decrire(const LignesArticles*) {
    return {"article", "articles"};
}
constexpr Description decrire(const LignesClients*) {
    return {"client", "clients"};
}

// --- Chargement ---------------------------------------------------------------

void noterRaison(PGconn* c, PGresult* erreur, char (&raison)[512]) {
    raisonSurUneLigne(erreur != nullptr ? PQresultErrorMessage(erreur) : PQerrorMessage(c), raison);
    PQclear(erreur);
}

// Au plus TAILLE_MAX lignes, dans leur ordre ; au-delà, le dire comme un
// fichier trop long, avec le nombre de lignes de la base.
template <typename Lignes> bool chargerLignes(PGconn* c, Lues<Lignes>& l, char (&raison)[512]) {
    using Q = Requetes<Lignes>;
    constexpr Description d = decrire(static_cast<const Lignes*>(nullptr));
    char limite[16];
    std::snprintf(limite, sizeof limite, "%d", TAILLE_MAX + 1);
    const char* p[] = {limite};
    PGresult* erreur = nullptr;
    PGresult* r = requete(c, Q::charger.texte, 1, p, &erreur);
    if (r == nullptr) {
        noterRaison(c, erreur, raison);
        return false;
    }
    int n = PQntuples(r);
    l.n = 0;
    for (int i = 0; i < n && i < TAILLE_MAX; ++i) {
        if (!lireLigneBase(r, i, l, l.n)) {
            avertirf("Attention : dans la base, %s %s : valeur illisible, les lignes suivantes ne "
                     "sont pas chargées.\n",
                     d.sorte, PQgetvalue(r, i, 0));
            break;
        }
        ++l.n;
    }
    PQclear(r);
    if (n > TAILLE_MAX && l.n == TAILLE_MAX) {
        r = requete(c, Q::compter.texte, 0, nullptr, &erreur);
        if (r == nullptr) {
            noterRaison(c, erreur, raison);
            return false;
        }
        avertir("Tableau plein");
        avertirf("\nAttention : la base tient %s %s, la capacité de ce programme est de %d "
                 "(MAGASIN_CAPACITE à sa construction) : les autres ne sont ni chargés ni "
                 "touchés.\n",
                 PQgetvalue(r, 0, 0), d.pluriel, TAILLE_MAX);
        PQclear(r);
    }
    return true;
}

// Les lignes lues deviennent celles de la table, et ses lignes chargées.
template <typename Table>
bool chargerTable(PGconn* c, Table& t, std::int32_t& nb, char (&raison)[512]) {
    Lues<LignesDe<Table>>* l = reserver<Lues<LignesDe<Table>>>();
    if (l == nullptr) {
        std::snprintf(raison, sizeof raison, "%s", std::strerror(errno));
        return false;
    }
    bool charge = chargerLignes(c, *l, raison);
    if (charge) {
        for (std::int32_t i = 0; i < l->n; ++i) {
            copierLigne(*l, i, t, i);
        }
        nb = l->n;
        t.suiteNonChargee = false;
        t.origine.fichier = {};
        retenirOrigine(t, nb);
    }
    rendre(l);
    return charge;
}

} // namespace

bool lireTablesBase(pg_conn* c, TableArticles& articles, std::int32_t& nbArticles,
                    TableClients& clients, std::int32_t& nbClients, char (&raison)[512]) {
    return chargerTable(c, articles, nbArticles, raison) &&
           chargerTable(c, clients, nbClients, raison);
}

bool chargerDepuisBase(SourceDonnees& source, TableArticles& articles, std::int32_t& nbArticles,
                       TableClients& clients, std::int32_t& nbClients) {
    PGconn* c = source.ouverte;
    char raison[512] = "";
    bool charge = commande(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY") &&
                  lireTablesBase(c, articles, nbArticles, clients, nbClients, raison) &&
                  commande(c, "COMMIT");
    if (!charge) {
        if (raison[0] == '\0') {
            raisonSurUneLigne(PQerrorMessage(c), raison);
        }
        char serveur[512];
        decrireServeur(c, serveur);
        avertirf("%s : les données n'ont pas pu être lues sur le serveur PostgreSQL (%s) : %s\n",
                 source.programme, serveur, raison);
    }
    fermerDonnees(source);
    return charge;
}
