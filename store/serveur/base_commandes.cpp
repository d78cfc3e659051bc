#include "store/serveur/base_commandes.h"

#include "store/serveur/base.h"
#include "store/serveur/base_sql.h"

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
                            void* contexte, char (&raison)[512]) {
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
