// Le format d'une ligne de donnee/articles.txt et de donnee/client.txt, écrit
// ici seulement : les chargeurs, les écrivains de la sauvegarde et tout import
// ou export d'une autre demeure des données passent par ce module. La ligne de
// donnee/commandes.txt a le sien (store/fichiers/ligne_commande.h).
//   article : « \t <réf>\t  <poids>\t <volume>\t <prix>\n »
//   client  : « <numéro> <cagnotte> <état>\n »
// les décimaux écrits « %.2f » (jamais -0.00). À la lecture, des blancs
// quelconques séparent les champs : un enregistrement peut couvrir plusieurs
// lignes, ou une ligne en tenir plusieurs.
// Les champs sont les colonnes de la table, dans l'ordre de leur liste
// (store/tables/tables.h) : un entier par colonne d'entiers, un décimal sinon. Seul
// le texte autour des champs est propre à chaque fichier.
#pragma once

#include "shell/texte/ajout_texte.h"
#include "shell/texte/deux_decimales.h"
#include "shell/texte/flux.h"
#include "store/tables/lignes.h"
#include "store/tables/tables.h"

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

// Le texte d'une ligne de chaque fichier : un « %d » par colonne d'entiers,
// un « %.2f » par colonne de décimaux, dans l'ordre des colonnes.
constexpr const char* formatLigne(const LignesArticles*) {
    return "\t %d\t  %.2f\t %.2f\t %.2f\n";
}
constexpr const char* formatLigne(const LignesClients*) {
    return "%d %.2f %d\n";
}

// Vérifié à la construction : les conversions du format sont celles des
// colonnes, une par colonne, dans leur ordre.
template <typename Lignes> constexpr bool formatSuitLesColonnes() {
    const char* f = formatLigne(static_cast<const Lignes*>(nullptr));
    std::size_t rang = 0;
    bool juste = true;
    auto conversion = [&](const char* attendue) {
        for (; *f != '\0' && *f != '%'; ++f) {
        }
        if (*f == '\0') {
            juste = false;
            return;
        }
        ++f;
        for (; *attendue != '\0' && *f == *attendue; ++f, ++attendue) {
        }
        juste = juste && *attendue == '\0';
        ++rang;
    };
    pourChaqueColonneRang<Lignes>([&](auto colonne, auto) {
        using Valeur = ValeurColonne<Lignes, decltype(colonne)>;
        conversion(std::is_same_v<Valeur, float> ? ".2f" : "d");
    });
    for (; *f != '\0'; ++f) {
        juste = juste && *f != '%';
    }
    return juste && rang == NOMBRE_COLONNES<Lignes>;
}
static_assert(formatSuitLesColonnes<LignesArticles>(),
              "format d'article : une conversion par colonne");
static_assert(formatSuitLesColonnes<LignesClients>(),
              "format de client : une conversion par colonne");

// Un enregistrement lu, pas encore rangé dans la table : une valeur par
// colonne. Un enregistrement incomplet ne touche à rien.
template <typename Lignes, typename Liste> struct ValeursDe;
template <typename Lignes, typename... C> struct ValeursDe<Lignes, std::tuple<C...>> {
    using type = std::tuple<ValeurColonne<Lignes, C>...>;
};
template <typename Lignes> using LigneLue = typename ValeursDe<Lignes, ListeColonnes<Lignes>>::type;

inline bool lireValeur(Flux& flux, std::int32_t& valeur) {
    return lireEntier(flux, valeur) == Lecture::Ok;
}
inline bool lireValeur(Flux& flux, float& valeur) {
    return lireDecimal(flux, valeur) == Lecture::Ok;
}

// Lit l'enregistrement suivant du flux ; faux si un champ manque ou ne se
// lit pas (flux.erreur dit alors si c'est une erreur de lecture).
template <typename... Valeurs> bool lireEnregistrement(Flux& flux, std::tuple<Valeurs...>& lue) {
    return std::apply([&](auto&... valeur) { return (lireValeur(flux, valeur) && ...); }, lue);
}

// Range l'enregistrement lu à la ligne i de la table.
template <typename Table>
void rangerEnregistrement(Table& table, std::int32_t i, const LigneLue<LignesDe<Table>>& lue) {
    pourChaqueColonneRang<LignesDe<Table>>([&](auto colonne, auto rang) {
        (table.*colonne.membre)[i] = std::get<decltype(rang)::value>(lue);
    });
}

// Ajoute la ligne i de la table au format de son fichier à la suite des
// « longueur » octets de « texte » (« capacite » en tout) ; faux, sans rien
// ajouter, si elle n'y tient pas.
inline int valeurEcrite(std::int32_t valeur) {
    return valeur;
}
inline double valeurEcrite(float valeur) {
    return deuxDecimales(valeur);
}
template <typename Lignes>
bool ecrireLigne(const Lignes& table, std::int32_t i, char* texte, std::size_t capacite,
                 std::size_t& longueur) {
    return std::apply(
        [&](auto... colonne) {
            return ajouterTexte(texte, capacite, longueur, formatLigne(&table),
                                valeurEcrite((table.*colonne.membre)[i])...);
        },
        colonnes(table));
}
