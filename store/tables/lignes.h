// Ce qui se déduit de la description des lignes d'une table (store/tables/tables.h) :
// chaque opération parcourt les colonnes de la liste, dans son ordre, et
// vaut pour toute struct qui hérite des colonnes (la table, ses lignes
// chargées).
#pragma once

#include "store/tables/tables.h"

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

// Appelle « faire » sur chaque colonne des lignes de « t », dans l'ordre.
template <typename Lignes, typename Faire>
constexpr void pourChaqueColonne(const Lignes& t, Faire&& faire) {
    std::apply([&](auto... colonne) { (faire(colonne), ...); }, colonnes(t));
}

// La liste des colonnes d'une struct de lignes, et leur nombre.
template <typename Lignes> using ListeColonnes = decltype(colonnes(std::declval<const Lignes&>()));
template <typename Lignes>
constexpr std::size_t NOMBRE_COLONNES = std::tuple_size_v<ListeColonnes<Lignes>>;

// Le type d'une valeur de la colonne (int32_t ou float).
template <typename Lignes, typename C>
using ValeurColonne = std::remove_cvref_t<decltype((std::declval<Lignes&>().*C::membre)[0])>;

// La struct des colonnes d'une table (LignesArticles pour TableArticles).
template <typename Membre> struct ClasseDuMembre;
template <typename T, typename C> struct ClasseDuMembre<T C::*> { using type = C; };
template <typename Table>
using LignesDe = typename ClasseDuMembre<
    std::remove_cv_t<decltype(std::tuple_element_t<0, ListeColonnes<Table>>::membre)>>::type;

// Comme pourChaqueColonne, avec le rang de la colonne en constante :
// faire(colonne, std::integral_constant<std::size_t, rang>).
template <typename Lignes, typename Faire> constexpr void pourChaqueColonneRang(Faire&& faire) {
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        (faire(std::tuple_element_t<K, ListeColonnes<Lignes>>{},
               std::integral_constant<std::size_t, K>{}),
         ...);
    }
    (std::make_index_sequence<NOMBRE_COLONNES<Lignes>>{});
}

// Vérifié à la construction : chaque membre de la struct est une fois dans
// la liste. Les colonnes listées sont distinctes, et la somme de leurs tailles
// est la taille de la struct (des tableaux de 4 octets par ligne : pas de
// bourrage) ; une colonne oubliée ou listée deux fois arrête la compilation.
template <typename A, typename B> constexpr bool memeMembre(A a, B b) {
    if constexpr (std::is_same_v<A, B>) {
        return a == b;
    } else {
        return false;
    }
}

template <typename Lignes> constexpr bool chaqueColonneUneFois() {
    using Liste = ListeColonnes<Lignes>;
    return std::apply(
        [](auto... colonne) {
            auto fois = [](auto une) {
                return std::apply(
                    [](auto... autre) {
                        return (0 + ... +
                                int(memeMembre(decltype(une)::membre, decltype(autre)::membre)));
                    },
                    Liste{});
            };
            std::size_t taille =
                (0 + ... + sizeof(std::declval<Lignes&>().*decltype(colonne)::membre));
            return ((fois(colonne) == 1) && ...) && taille == sizeof(Lignes);
        },
        Liste{});
}
static_assert(chaqueColonneUneFois<LignesArticles>(), "ColonnesArticles : une colonne par membre");
static_assert(chaqueColonneUneFois<LignesClients>(), "ColonnesClients : une colonne par membre");
static_assert(chaqueColonneUneFois<Panier>(), "ColonnesPanier : une colonne par membre");

// La colonne des clés (la première de la liste).
template <typename Lignes> const std::int32_t* cles(const Lignes& t) {
    using Cle = std::tuple_element_t<0, decltype(colonnes(t))>;
    static_assert(Cle::regle == RegleFusion::Cle, "la clé vient en tête des colonnes");
    return t.*Cle::membre;
}

// La ligne i de « de » devient la ligne j de « vers », toutes colonnes.
template <typename De, typename Vers>
void copierLigne(const De& de, std::int32_t i, Vers& vers, std::int32_t j) {
    pourChaqueColonne(de,
                      [&](auto colonne) { (vers.*colonne.membre)[j] = (de.*colonne.membre)[i]; });
}

// Vrai si les lignes i de « a » et j de « b » ont les mêmes valeurs en
// dehors de la clé (une valeur NaN n'est égale à rien).
template <typename A, typename B>
bool memesValeurs(const A& a, std::int32_t i, const B& b, std::int32_t j) {
    bool memes = true;
    pourChaqueColonne(a, [&](auto colonne) {
        if constexpr (decltype(colonne)::regle != RegleFusion::Cle) {
            memes = memes && (a.*colonne.membre)[i] == (b.*colonne.membre)[j];
        }
    });
    return memes;
}

// Retire la ligne i (0 <= i < nb) : les lignes suivantes descendent d'une
// place, dans leur ordre, et « nb » diminue de un.
template <typename Lignes> void retirerLigne(Lignes& t, std::int32_t& nb, std::int32_t i) {
    for (; i + 1 < nb; ++i) {
        copierLigne(t, i + 1, t, i);
    }
    --nb;
}

// Les « n » premières lignes de la table deviennent ses lignes chargées.
template <typename Table> void retenirOrigine(Table& t, std::int32_t n) {
    t.origine.nb = n;
    for (std::int32_t i = 0; i < n; ++i) {
        copierLigne(t, i, t.origine, i);
    }
}

// La ligne j de « resultat » : la ligne t du fichier du moment (« leurs »),
// avec les changements que cette session a faits de la ligne b de ses
// lignes chargées (« base ») à sa ligne o (« nos »), colonne par colonne selon
// sa règle. « cumuler(leurs, base, nos) » fusionne une colonne Cumul.
// « resultat » peut être « leurs » même, à la même ligne.
template <typename Leurs, typename Base, typename Nos, typename Resultat, typename Cumuler>
void fusionnerLigne(const Leurs& leurs, std::int32_t t, const Base& base, std::int32_t b,
                    const Nos& nos, std::int32_t o, Resultat& resultat, std::int32_t j,
                    Cumuler&& cumuler) {
    pourChaqueColonne(leurs, [&](auto colonne) {
        constexpr auto membre = decltype(colonne)::membre;
        const auto& l = (leurs.*membre)[t];
        const auto& n = (nos.*membre)[o];
        const auto& ba = (base.*membre)[b];
        auto& r = (resultat.*membre)[j];
        if constexpr (decltype(colonne)::regle == RegleFusion::Cle) {
            r = l;
        } else if constexpr (decltype(colonne)::regle == RegleFusion::Valeur) {
            // Un champ que cette session n'a pas touché garde la valeur du fichier.
            r = n != ba ? n : l;
        } else {
            r = cumuler(l, ba, n);
        }
    });
}

// Les retraits de chaque table, pour qui n'a pas besoin du modèle.
void retirerArticle(TableArticles& articles, std::int32_t& nbArticles, std::int32_t i);
void retirerClient(TableClients& clients, std::int32_t& nbClients, std::int32_t i);
void retirerLignePanier(Panier& panier, std::int32_t& nbLignes, std::int32_t i);
