/*
 * Lets the manager list, look up, add, remove and modify articles in the table held in memory. The
 * dialogue functions only fill the caller's variables; the functions that change the table run a
 * dialogue first, then check that input has not ended, then validate, and write last. An
 * interrupted dialogue therefore leaves the catalogue untouched. Articles are parallel arrays, so
 * one index must designate the same article in ref, poids, volume and prix.
 */
#include "manager/articles_admin.h"

#include "shell/dialogue/console.h"
#include "shell/texte/deux_decimales.h"
#include "shell/texte/sortie.h"
#include "store/fichiers/fichiers.h"
#include "store/tables/lignes.h"

#include <algorithm>

namespace {

constexpr const char* ENTETE_ARTICLES = "\t Ref\t Poids\t Volume\t Prix\n";

// Les quatre questions d'une fiche d'article, dans l'ordre ref, poids,
// volume, prix ; toutes attendent une valeur strictement positive, et qui le
// reste une fois enregistrée à deux décimales.
void saisirFiche(const RegleSaisie (&regles)[4], std::int32_t& ref, float& poids, float& volume,
                 float& prix) {
    // Each failed read stops the remaining questions and leaves the later variables as the caller
    // set them. Nothing is returned, so callers must test saisieTerminee() before using the
    // values.
    if (!saisirEntierControle(regles[0], estPositif, ref)) {
        return;
    }
    if (!saisirDecimalControle(regles[1], positifUneFoisEcrit, poids)) {
        return;
    }
    if (!saisirDecimalControle(regles[2], positifUneFoisEcrit, volume)) {
        return;
    }
    // The result can be ignored because no question follows; the caller's saisieTerminee() test
    // covers this read too.
    saisirDecimalControle(regles[3], positifUneFoisEcrit, prix);
}

} // namespace

void affichArticles(const TableArticles& articles, std::int32_t nbArticles) {
    ecrire("\t Liste des articles\n\n");
    ecrire(ENTETE_ARTICLES);
    for (std::int32_t i = 0; i < nbArticles; ++i) {
        ecriref("\t %d\t  %.2f\t  %.2f\t  %.2f\n\n", articles.ref[i],
                deuxDecimales(articles.poids[i]), deuxDecimales(articles.volume[i]),
                deuxDecimales(articles.prix[i]));
    }
}

void affichUnArticle(const TableArticles& articles, std::int32_t nbArticles) {
    std::int32_t ref = 0;
    if (!saisirEntierControle(
            RegleSaisie{.invite = "\tQuelle est la référence de l'article à rechercher ?\n",
                        .erreur = "\tEntrez une référence valide\n"},
            estPositif, ref)) {
        return;
    }
    // Printed before the search, so the column header also appears above the "introuvable"
    // message.
    ecrire(ENTETE_ARTICLES);
    std::int32_t i = trouver_index_article(ref, articles.ref, nbArticles);
    if (i < 0) {
        ecrire("\t Article introuvable\n");
        return;
    }
    ecriref("\t %d\t %.2f\t %.2f\t  %.2f\n\n", articles.ref[i], deuxDecimales(articles.poids[i]),
            deuxDecimales(articles.volume[i]), deuxDecimales(articles.prix[i]));
}

void affichAjoutArticle(std::int32_t& ref, float& poids, float& volume, float& prix) {
    // The order of this array is the contract with saisirFiche, which reads entry 0 as the
    // reference and entries 1 to 3 as weight, volume and price. Swapping two entries would store a
    // value under the wrong question.
    const RegleSaisie regles[4] = {
        RegleSaisie{.invite = "\t Entrez la ref du nouveau produit\n",
                    .erreur = "\t Veuillez entrer une référence valide.\n"},
        RegleSaisie{.invite = "\t Entrez le poids du nouveau produit\n",
                    .erreur = "\t Veuillez entrer un poids valide.\n"},
        RegleSaisie{.invite = "\t Entrez le volume du nouveau produit\n",
                    .erreur = "\t Veuillez entrer un volume valide.\n"},
        RegleSaisie{.invite = "\t Entrez le prix du nouveau produit\n",
                    .erreur = "\t Veuillez entrer un prix valide.\n"},
    };
    saisirFiche(regles, ref, poids, volume, prix);
}

// Leaves ref unchanged when input ends, which is why supprimerArticle starts it at 0 and relies on
// ligneVisee to notice the interruption.
void affichSupprimerArticle(std::int32_t& ref) {
    saisirEntierControle(
        RegleSaisie{.invite =
                        "\t Quelle est la référence de l'article que vous voulez supprimer ?\n",
                    .erreur = "\t Veuillez entrer une référence valide.\n"},
        estPositif, ref);
}

// Asks for all four values at once, before anyone checks that the reference exists; an unknown
// reference is reported only after the last question.
void affichModifierArticle(std::int32_t& ref, float& poids, float& volume, float& prix) {
    const RegleSaisie regles[4] = {
        RegleSaisie{.invite =
                        "\t Quelle est la référence de l'article que vous voulez modifier ?\n",
                    .erreur = "\t Veuillez entrer une référence correcte !\n"},
        RegleSaisie{.invite = "\t Quel est le nouveau poids à entrer ?\n",
                    .erreur = "\t Veuillez entrer un poids correct !\n"},
        RegleSaisie{.invite = "\t Quel est le nouveau volume à entrer ?\n",
                    .erreur = "\t Veuillez entrer un volume correct !\n"},
        RegleSaisie{.invite = "\t Quel est le nouveau prix à entrer ?\n",
                    .erreur = "\t Veuillez entrer un prix correct !\n"},
    };
    saisirFiche(regles, ref, poids, volume, prix);
}

// Sets indice in both cases: the article's index, or a negative value along with a warning.
// Callers test the sign and need not print anything more.
void rechercheRefArticle(const std::int32_t refs[], std::int32_t nbArticles, std::int32_t ref,
                         std::int32_t& indice) {
    indice = trouver_index_article(ref, refs, nbArticles);
    if (indice < 0) {
        avertir("\t Article non trouvé.\n");
    }
}

namespace {

// Ligne de l'article visé, une fois son dialogue fini ; -1 si l'entrée s'est
// terminée (rien ne change) ou s'il est absent (déjà signalé).
std::int32_t ligneVisee(const TableArticles& articles, std::int32_t nbArticles, std::int32_t ref) {
    // Has to come before the search: after an interrupted dialogue ref may still be 0, and looking
    // it up would print a misleading "not found" warning.
    if (saisieTerminee()) {
        return -1;
    }
    std::int32_t trouve = -1;
    rechercheRefArticle(articles.ref, nbArticles, ref, trouve);
    return trouve;
}

} // namespace

// Returns 0 when the article is added, -1 for a duplicate reference, -2 when the table is full and
// -3 when input ended. The count goes up only on success.
std::int32_t ajouterArticle(TableArticles& articles, std::int32_t& nbArticles,
                            std::int32_t capacite) {
    std::int32_t ref = 0;
    float poids = 0, volume = 0, prix = 0;
    affichAjoutArticle(ref, poids, volume, prix);
    if (saisieTerminee()) {
        return -3;
    }
    // Plein avant doublon : sur un catalogue plein, un doublon est dit « plein ».
    if (nbArticles >= std::min(capacite, TAILLE_MAX)) {
        avertir("Tableau plein !");
        return -2;
    }
    // Keeps references unique among additions, which the lookups by reference depend on, since
    // they yield a single index.
    if (trouver_index_article(ref, articles.ref, nbArticles) >= 0) {
        avertir("\t /!/ Article déjà existant. /!/ \n");
        return -1;
    }
    // All four arrays are filled at the same index before the count rises, so the new row is
    // complete once it becomes visible.
    articles.ref[nbArticles] = ref;
    articles.poids[nbArticles] = poids;
    articles.volume[nbArticles] = volume;
    articles.prix[nbArticles] = prix;
    ++nbArticles;
    return 0;
}

// Takes the count by reference because a removal shortens the table; modifierArticle takes it by
// value since its row count stays the same.
void supprimerArticle(TableArticles& articles, std::int32_t& nbArticles) {
    std::int32_t ref = 0;
    affichSupprimerArticle(ref);
    std::int32_t trouve = ligneVisee(articles, nbArticles, ref);
    if (trouve < 0) {
        return;
    }
    retirerArticle(articles, nbArticles, trouve);
}

void modifierArticle(TableArticles& articles, std::int32_t nbArticles) {
    std::int32_t ref = 0;
    float poids = 0, volume = 0, prix = 0;
    affichModifierArticle(ref, poids, volume, prix);
    std::int32_t trouve = ligneVisee(articles, nbArticles, ref);
    if (trouve < 0) {
        return;
    }
    // The reference itself is never rewritten: it serves only as the search key, so changing it
    // means removing the article and adding it again.
    articles.poids[trouve] = poids;
    articles.volume[trouve] = volume;
    articles.prix[trouve] = prix;
}
