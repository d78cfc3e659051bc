/*
 * Adds one line to the cart in three stages: find the article, get a quantity, then test the line
 * against the trip limits. Until that test passes, nothing in the cart or the client table has
 * changed, so each early return leaves the session as it was. Only then is the cagnotte credited,
 * the line appended and its summary printed from the values already computed.
 */
#include "customer/panier_ajout.h"

#include "customer/cagnotte.h"
#include "customer/ligne_panier.h"
#include "shell/dialogue/console.h"
#include "shell/texte/deux_decimales.h"
#include "shell/texte/sortie.h"

namespace {

// Référence lue jusqu'à ce que le catalogue la tienne ; -1 si l'entrée s'est
// terminée avant ou si le client a tapé 0 pour revenir au menu (sauf si un
// article porte la référence 0).
std::int32_t saisirArticle(const TableArticles& articles, std::int32_t nbArticles,
                           std::int32_t& ref) {
    const RegleSaisie regle = {.invite = "Entrez la référence de l'article : ",
                               .erreur =
                                   "ERREUR : Veuillez entrer une référence valide (nombre) : ",
                               .viderApres = true};
    // Two different refusals meet here: saisirEntierControle deals with input that is not a
    // number, while this loop asks again when the number is well formed but absent from the
    // catalogue.
    for (;;) {
        if (!saisirEntierControle(regle, nullptr, ref)) {
            return -1;
        }
        std::int32_t index = trouver_index_article(ref, articles.ref, nbArticles);
        // The lookup comes before the test on 0, so both ways out share one return: an article
        // found gives its index, and 0 without an article gives the negative index that the caller
        // treats as giving up.
        if (index >= 0 || ref == 0) {
            return index;
        }
        ecrire("ERREUR : Article non trouvé. Veuillez entrer une référence valide.\n");
        ecrire("Tapez 0 pour revenir au menu.\n");
    }
}

// Dépassement de la limite, ou 0 quand la valeur y tient.
float depassement(float valeur, float limite) {
    // The comparison is strict, so a value equal to the limit fits. With a limit of 10, 12.5 gives
    // 2.5 and 10 gives 0.
    return valeur > limite ? valeur - limite : 0.0f;
}

// Le bloc d'avertissement d'une ligne refusée ; faux si elle tient dans les limites.
bool signalerDepassements(const SessionClient& session, const ValeursLigne& ligne) {
    float charge = depassement(ligne.poids, session.chargeMax);
    float volume = depassement(ligne.volume, session.volumeDisponible);
    // Un budget de -1 (aucun) n'est jamais comparé.
    float budget = session.budget > 0.0f ? depassement(ligne.prix, session.budget) : 0.0f;
    // Comparing floats with == is exact here, because depassement returns the literal 0.0f
    // whenever the value fits. Several limits can be exceeded at once, and each then gets its own
    // message.
    if (charge == 0.0f && volume == 0.0f && budget == 0.0f) {
        return false;
    }
    ecrire("Attention : \n");
    if (charge != 0.0f) {
        ecriref("\tDépassement de la charge autorisée de %.2f kg \n", deuxDecimales(charge));
    }
    if (volume != 0.0f) {
        ecriref("\tDépassement du volume autorisé de %.2f litres \n", deuxDecimales(volume));
    }
    if (budget != 0.0f) {
        ecriref("\tDépassement du budget autorisé de %.2f euros \n", deuxDecimales(budget));
    }
    ecrire("\n");
    return true;
}

void afficherLigneAjoutee(const SessionClient& session, const Panier& panier, std::int32_t nbLignes,
                          std::int32_t ref, std::int32_t qte, const ValeursLigne& ligne,
                          float cagnotte) {
    afficherContenuPanier(panier, nbLignes);
    ecriref("Référence : %d\nQuantité : %d\n", ref, qte);
    ecrire("Récap :\n");
    ecrire("Réf   Qté   Poids   Vol     PrixU   PoidsTot   VolTot   PrixTot   Cagnotte\n");
    ecriref("%d   %d     %.2f        %.2f      %.2f     %.2f           %.2f      %.2f      %.2f\n",
            ref, qte, deuxDecimales(ligne.poidsUnitaire), deuxDecimales(ligne.volumeUnitaire),
            deuxDecimales(ligne.prixUnitaire), deuxDecimales(ligne.poids),
            deuxDecimales(ligne.volume), deuxDecimales(ligne.prix), deuxDecimales(cagnotte));
    // Le bilan ne porte que sur la ligne ajoutée, pas sur tout le panier.
    afficherTotaux(TotauxPanier{ligne.poids, ligne.volume, ligne.prix}, cagnotte,
                   session.volumeDisponible, session.chargeMax);
}

} // namespace

void ajouter_article_au_panier(const SessionClient& session, const TableArticles& articles,
                               std::int32_t nbArticles, TableClients& clients,
                               std::int32_t nbClients, Panier& panier, std::int32_t& nbLignes) {
    // nbLignes is also the index of the next free slot, so this test is what keeps the writes at
    // the end of the function inside the cart arrays.
    if (nbLignes >= TAILLE_MAX) {
        ecrire("ERREUR : Le panier est plein, impossible d'ajouter un article.\n");
        return;
    }
    if (nbArticles <= 0) {
        ecrire("ERREUR : Le catalogue est vide, aucun article ne peut être ajouté.\n");
        return;
    }
    std::int32_t ref = 0;
    std::int32_t indexArticle = saisirArticle(articles, nbArticles, ref);
    if (indexArticle < 0) {
        return;
    }
    // L'accueil n'admet qu'un client de la table : sa ligne est toujours là.
    std::int32_t indexClient =
        trouver_index_client(session.numClient, clients.numClient, nbClients);
    // Points at the live balance so that saisirQuantite can judge the credit before it is made;
    // the pointer is const, and the balance changes only further down. With nullptr the cagnotte
    // plays no part in the check.
    const float* cagnotte = indexClient >= 0 ? &clients.cagnotte[indexClient] : nullptr;
    std::int32_t qte = 0;
    if (!saisirQuantite(articles, indexArticle, cagnotte, qte)) {
        return;
    }
    ValeursLigne ligne = valeursLigne(articles, indexArticle, qte);
    // The limits apply to this line alone, without adding the lines already in the cart.
    if (signalerDepassements(session, ligne)) {
        return;
    }
    float cagnotteApres = 0.0f;
    if (indexClient >= 0) {
        clients.cagnotte[indexClient] = cagnotteCreditee(clients.cagnotte[indexClient], ligne.prix);
        cagnotteApres = clients.cagnotte[indexClient];
    }
    // A reference already in the cart is not merged: it gets a second line, and removal or
    // modification by reference then reaches the first one.
    panier.ref[nbLignes] = ref;
    panier.qte[nbLignes] = qte;
    // Must precede the display, which lists nbLignes references: with 2 lines before, the new one
    // goes to index 2 and 3 are listed.
    ++nbLignes;
    afficherLigneAjoutee(session, panier, nbLignes, ref, qte, ligne, cagnotteApres);
}
