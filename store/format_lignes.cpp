/*
 * Converts one article or client record between file text and table columns, field by field.
 * Reading fills a separate record and storing copies it into a row, so a failed read changes no
 * table.
 */
#include "store/format_lignes.h"

#include "shell/deux_decimales.h"
#include "store/ajout_texte.h"

bool lireArticle(Flux& flux, ArticleLu& a) {
    // The && chain stops at the first field that is not Ok, leaving later fields unread; use the
    // record only on true.
    return lireEntier(flux, a.ref) == Lecture::Ok && lireDecimal(flux, a.poids) == Lecture::Ok &&
           lireDecimal(flux, a.volume) == Lecture::Ok && lireDecimal(flux, a.prix) == Lecture::Ok;
}

bool lireClient(Flux& flux, ClientLu& c) {
    return lireEntier(flux, c.numClient) == Lecture::Ok &&
           lireDecimal(flux, c.cagnotte) == Lecture::Ok && lireEntier(flux, c.etat) == Lecture::Ok;
}

void rangerArticle(TableArticles& table, std::int32_t i, const ArticleLu& a) {
    // The index is not checked here, so the caller must keep it within the table.
    table.ref[i] = a.ref;
    table.poids[i] = a.poids;
    table.volume[i] = a.volume;
    table.prix[i] = a.prix;
}

void rangerClient(TableClients& table, std::int32_t i, const ClientLu& c) {
    table.numClient[i] = c.numClient;
    table.cagnotte[i] = c.cagnotte;
    table.etat[i] = c.etat;
}

bool ecrireArticle(const LignesArticles& t, std::int32_t i, char* texte, std::size_t capacite,
                   std::size_t& longueur) {
    // A bare %.2f would print -0.004 as -0.00; deuxDecimales comes first to prevent that.
    return ajouterTexte(texte, capacite, longueur, "\t %d\t  %.2f\t %.2f\t %.2f\n", t.ref[i],
                        deuxDecimales(t.poids[i]), deuxDecimales(t.volume[i]),
                        deuxDecimales(t.prix[i]));
}

bool ecrireClient(const LignesClients& t, std::int32_t i, char* texte, std::size_t capacite,
                  std::size_t& longueur) {
    // Field order must match lireClient.
    return ajouterTexte(texte, capacite, longueur, "%d %.2f %d\n", t.numClient[i],
                        deuxDecimales(t.cagnotte[i]), t.etat[i]);
}
