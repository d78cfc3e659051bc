/*
 * Computes the weight, volume and price of a line from the catalogue and a quantity, looking the
 * article up by index or by reference.
 */
#include "store/tables/valeurs_ligne.h"

ValeursLigne valeursLigne(const TableArticles& articles, std::int32_t indexArticle,
                          std::int32_t qte) {
    ValeursLigne v{};
    // A negative index means not found: the unit values stay 0, and so do the line's amounts.
    if (indexArticle >= 0) {
        v.poidsUnitaire = articles.poids[indexArticle];
        v.volumeUnitaire = articles.volume[indexArticle];
        v.prixUnitaire = articles.prix[indexArticle];
    }
    const float q = static_cast<float>(qte);
    v.poids = v.poidsUnitaire * q;
    v.volume = v.volumeUnitaire * q;
    v.prix = prixDeLigne(v.prixUnitaire, qte);
    return v;
}

ValeursLigne valeursLigneRef(const TableArticles& articles, std::int32_t nbArticles,
                             std::int32_t ref, std::int32_t qte) {
    return valeursLigne(articles, trouver_index_article(ref, articles.ref, nbArticles), qte);
}

// Float product: 2.5 times 4 gives 10.
float prixDeLigne(float prixUnitaire, std::int32_t qte) {
    return prixUnitaire * static_cast<float>(qte);
}
