#include "store/serveur/base_commandes.h"

#include "shell/texte/sortie.h"

#include "store/serveur/base.h"
#include "store/serveur/base_sql.h"

#include "shell/texte/deux_decimales.h"

#include <cstdio>
#include <cstring>

namespace {

// Une commande de TAILLE_MAX lignes aux nombres les plus longs tient
// largement ; une ligne plus longue est rendue coupée, et son lecteur la
// refuse comme il refuse une ligne coupée du fichier.
constexpr std::size_t TAILLE_LIGNE = 16384;

} // namespace

bool parcourirCommandesBase(pg_conn* connexion,
                            void (*traiter)(const char* ligne, std::size_t longueur,
                                            void* contexte),
                            void* contexte, char (&raison)[TAILLE_RAISON]) {
    PGresult* erreur = nullptr;
    PGresult* r =
        requete(connexion,
                "SELECT c.date_texte, c.client, c.total, c.deduit, "
                "string_agg(l.ref || ':' || l.qte || coalesce(':' || l.prix_unitaire, ''), E'\\t' "
                "ORDER BY l.rang) "
                "FROM commandes c LEFT JOIN lignes_commande l ON l.commande = c.id "
                "GROUP BY c.id ORDER BY c.id",
                0, nullptr, &erreur);
    if (r == nullptr) {
        raisonSurUneLigne(PQresultErrorMessage(erreur), raison);
        PQclear(erreur);
        return false;
    }
    static_assert(TAILLE_LIGNE < 65536, "une ligne tient sur la pile");
    char ligne[TAILLE_LIGNE];
    for (int i = 0; i < PQntuples(r); ++i) {
        const char* articles = PQgetvalue(r, i, 4);
        int n = std::snprintf(ligne, sizeof ligne, "%s\t%s\t%s\t%s%s%s", PQgetvalue(r, i, 0),
                              PQgetvalue(r, i, 1), PQgetvalue(r, i, 2), PQgetvalue(r, i, 3),
                              *articles != '\0' ? "\t" : "", articles);
        std::size_t longueur = n < 0 ? 0 : static_cast<std::size_t>(n);
        traiter(ligne, longueur < sizeof ligne ? longueur : sizeof ligne - 1, contexte);
    }
    PQclear(r);
    return true;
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

bool parametresCommandeBase(const Commande& k, float deduit, TamponsCommandeBase& t,
                            ParametresCommandeBase& p) {
    if (!texteDateCommande(k.quand, p.date) || !decouperDate(p.date, p.locale, p.ecart)) {
        return false;
    }
    // Le total comme la ligne du fichier l'écrit : le double, « %.2f ».
    std::snprintf(p.client, sizeof p.client, "%d", k.numClient);
    std::snprintf(p.total, sizeof p.total, "%.2f", deuxDecimales(k.total));
    texteDecimal(deduit, p.deduit);
    p.refs = t.refs;
    p.qtes = t.qtes;
    p.prix = t.prix;
    return tableauEntiers(k.ref, k.nbLignes, t.refs, sizeof t.refs) &&
           tableauEntiers(k.qte, k.nbLignes, t.qtes, sizeof t.qtes) &&
           tableauPrix(k, t.prix, sizeof t.prix);
}

bool enregistrerCommandeBase(pg_conn* c, const Commande& k, float deduit, const char* id,
                             TamponsCommandeBase& t, pg_result** erreur) {
    ParametresCommandeBase pk;
    if (!parametresCommandeBase(k, deduit, t, pk)) {
        return false;
    }
    const char* p[] = {pk.date, pk.client, pk.total, pk.deduit, id, pk.locale, pk.ecart};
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
    const char* q[] = {numero, pk.refs, pk.qtes, pk.prix};
    return commande(c,
                    "INSERT INTO lignes_commande (commande, rang, ref, qte, prix_unitaire) "
                    "SELECT $1, l.rang, l.ref, l.qte, l.prix FROM unnest($2::integer[], "
                    "$3::integer[], $4::numeric[]) WITH ORDINALITY AS l(ref, qte, prix, rang)",
                    4, q, erreur);
}
