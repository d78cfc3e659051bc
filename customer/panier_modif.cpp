/*
 * Removes cart lines and changes quantities while keeping the client's cagnotte in step. No credit
 * is stored with a line: it is worked out again from the catalogue price and the line's quantity,
 * so the old quantity must be read before it is lost. Interactive removal and the full reset both
 * go through supprimer_article, which keeps the balance correction in one place.
 */
#include "customer/panier_modif.h"

#include "customer/cagnotte.h"
#include "customer/ligne_panier.h"
#include "shell/dialogue/console.h"
#include "shell/texte/sortie.h"
#include "store/tables/lignes.h"

namespace {

// Référence tapée, cherchée parmi les lignes du panier : indice de la
// première ligne, -1 (message imprimé) si aucune ne la porte, -2 si l'entrée
// s'est terminée.
std::int32_t saisirLignePanier(const char* invite, const Panier& panier, std::int32_t nbLignes) {
    const RegleSaisie regle = {.invite = invite,
                               .erreur =
                                   "ERREUR : Veuillez entrer une référence valide (nombre) : ",
                               .viderApres = true};
    std::int32_t ref = 0;
    if (!saisirEntierControle(regle, nullptr, ref)) {
        return -2;
    }
    // Searches the cart's own references, not the catalogue, so the result is a cart line index
    // and cannot be used in the article table.
    std::int32_t ligne = trouver_index_article(ref, panier.ref, nbLignes);
    if (ligne < 0) {
        ecrire("Article non trouvé dans le panier. Veuillez entrer une référence valide.\n");
    }
    return ligne;
}

} // namespace

void supprimer_article_du_panier(Panier& panier, std::int32_t& nbLignes, TableClients& clients,
                                 std::int32_t nbClients, std::int32_t numClient,
                                 const TableArticles& articles, std::int32_t nbArticles) {
    std::int32_t ligne =
        saisirLignePanier("Entrez la référence de l'article à supprimer : ", panier, nbLignes);
    // Covers both negative results: for -1 the message is already printed, and for -2 there is no
    // more input to read.
    if (ligne < 0) {
        return;
    }
    // Passes the reference rather than the index; the second search finds the same first line,
    // since nothing has changed in between.
    supprimer_article(panier, nbLignes, clients, nbClients, numClient, articles, nbArticles,
                      panier.ref[ligne]);
    ecrire("Article supprimé du panier avec succès.\n");
}

// ref is taken by value on purpose for callers that pass panier.ref[...]: a reference into the
// array could change once the line is removed, and ref is still needed afterwards to price the
// credit.
void supprimer_article(Panier& panier, std::int32_t& nbLignes, TableClients& clients,
                       std::int32_t nbClients, std::int32_t numClient,
                       const TableArticles& articles, std::int32_t nbArticles, std::int32_t ref) {
    std::int32_t ligne = trouver_index_article(ref, panier.ref, nbLignes);
    if (ligne < 0) {
        return;
    }
    // Saved before the removal, after which this index no longer designates the removed line.
    std::int32_t qte = panier.qte[ligne];
    retirerLignePanier(panier, nbLignes, ligne);
    std::int32_t indexClient = trouver_index_client(numClient, clients.numClient, nbClients);
    if (indexClient >= 0) {
        float prix = valeursLigneRef(articles, nbArticles, ref, qte).prix;
        clients.cagnotte[indexClient] = cagnotteReprise(clients.cagnotte[indexClient], prix);
    }
}

void modifier_quantite_article_panier(Panier& panier, std::int32_t nbLignes, TableClients& clients,
                                      std::int32_t nbClients, std::int32_t numClient,
                                      const TableArticles& articles, std::int32_t nbArticles) {
    std::int32_t ligne = saisirLignePanier("Entrez la référence de l'article : ", panier, nbLignes);
    if (ligne < 0) {
        return;
    }
    std::int32_t indexArticle = trouver_index_article(panier.ref[ligne], articles.ref, nbArticles);
    std::int32_t indexClient = trouver_index_client(numClient, clients.numClient, nbClients);
    // La cagnotte sans le crédit de l'ancienne quantité : la nouvelle est
    // jugée sur elle, et rien n'est rangé avant qu'elle soit admise.
    float sansLaLigne = 0.0f;
    if (indexClient >= 0) {
        float ancien = valeursLigne(articles, indexArticle, panier.qte[ligne]).prix;
        sansLaLigne = cagnotteReprise(clients.cagnotte[indexClient], ancien);
    }
    std::int32_t qte = 0;
    // If the balance is 15 and this line had credited 5 of it, the new quantity is judged against
    // 10, so the old credit is not counted twice.
    if (!saisirQuantite(articles, indexArticle, indexClient >= 0 ? &sansLaLigne : nullptr, qte)) {
        return;
    }
    // Overwrites the quantity from which the old credit was computed, so it has to come after
    // sansLaLigne is known.
    panier.qte[ligne] = qte;
    if (indexClient >= 0) {
        float nouveau = valeursLigne(articles, indexArticle, qte).prix;
        clients.cagnotte[indexClient] = cagnotteCreditee(sansLaLigne, nouveau);
    }
    ecrire("Quantité modifiée avec succès.\n");
}

void reinitialiser_panier(Panier& panier, std::int32_t& nbLignes, TableClients& clients,
                          std::int32_t nbClients, std::int32_t numClient,
                          const TableArticles& articles, std::int32_t nbArticles) {
    while (nbLignes > 0) {
        supprimer_article(panier, nbLignes, clients, nbClients, numClient, articles, nbArticles,
                          panier.ref[0]);
    }
    nbLignes = 0;
}
