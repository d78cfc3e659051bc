// Ce qui se fait d'une ligne de table, colonne par colonne, en suivant la
// description de sa table (store/tables/description.h) : copie, comparaison,
// retrait, fusion champ par champ, valeurs lues ou à écrire. Chaque fonction
// vaut pour toute struct qui hérite des colonnes d'une table (la table, ses
// lignes chargées, des lignes relues).
#pragma once

#include "store/tables/description.h"
#include "store/tables/tables.h"

#include <cstdint>

// La valeur d'un champ : « entier » pour une colonne d'entiers, « decimal »
// sinon.
union Valeur {
    std::int32_t entier;
    float decimal;
};

// Un enregistrement lu, pas encore rangé : une valeur par colonne.
struct Enregistrement {
    Valeur valeurs[COLONNES_MAX];
};

// Les octets des colonnes d'une struct de lignes.
inline const void* octetsLignes(const LignesArticles& l) {
    return &l;
}
inline void* octetsLignes(LignesArticles& l) {
    return &l;
}
inline const void* octetsLignes(const LignesClients& l) {
    return &l;
}
inline void* octetsLignes(LignesClients& l) {
    return &l;
}
inline const void* octetsLignes(const Panier& l) {
    return &l;
}
inline void* octetsLignes(Panier& l) {
    return &l;
}

// Le champ de la colonne k à la ligne i.
Valeur lireChamp(const DescriptionTable& d, const void* lignes, int k, std::int32_t i);
void ecrireChamp(const DescriptionTable& d, void* lignes, int k, std::int32_t i, Valeur v);
// Deux valeurs égales (une valeur NaN n'est égale à rien).
bool memeValeur(SorteColonne sorte, Valeur a, Valeur b);

void copierLigneDecrite(const DescriptionTable& d, const void* de, std::int32_t i, void* vers,
                        std::int32_t j);
bool memesValeursDecrites(const DescriptionTable& d, const void* a, std::int32_t i, const void* b,
                          std::int32_t j);
void retirerLigneDecrite(const DescriptionTable& d, void* lignes, std::int32_t& nb, std::int32_t i);
void rangerEnregistrement(const DescriptionTable& d, void* lignes, std::int32_t i,
                          const Enregistrement& e);

// La colonne des clés (la première).
inline const std::int32_t* clesDecrites(const DescriptionTable& d, const void* lignes) {
    return reinterpret_cast<const std::int32_t*>(static_cast<const char*>(lignes) +
                                                 d.colonnes[0].decalage);
}

// La ligne i de « de » devient la ligne j de « vers », toutes colonnes.
template <typename De, typename Vers>
void copierLigne(const De& de, std::int32_t i, Vers& vers, std::int32_t j) {
    copierLigneDecrite(decrire(de), octetsLignes(de), i, octetsLignes(vers), j);
}

// Vrai si les lignes i de « a » et j de « b » ont les mêmes valeurs en
// dehors de la clé.
template <typename A, typename B>
bool memesValeurs(const A& a, std::int32_t i, const B& b, std::int32_t j) {
    return memesValeursDecrites(decrire(a), octetsLignes(a), i, octetsLignes(b), j);
}

template <typename Lignes> const std::int32_t* cles(const Lignes& t) {
    return clesDecrites(decrire(t), octetsLignes(t));
}

// Retire la ligne i (0 <= i < nb) : les lignes suivantes descendent d'une
// place, dans leur ordre, et « nb » diminue de un.
void retirerArticle(TableArticles& articles, std::int32_t& nbArticles, std::int32_t i);
void retirerClient(TableClients& clients, std::int32_t& nbClients, std::int32_t i);
void retirerLignePanier(Panier& panier, std::int32_t& nbLignes, std::int32_t i);

// Les « n » premières lignes de la table deviennent ses lignes chargées.
void retenirOrigine(TableArticles& t, std::int32_t n);
void retenirOrigine(TableClients& t, std::int32_t n);

// Ce que devient une colonne Cumul à la fusion : « leurs » (le fichier du
// moment), « base » (le chargement), « nos » (cette session).
using Cumuler = float (*)(float leurs, float base, float nos, void* contexte);

// La ligne j de « resultat » : la ligne t du fichier du moment (« leurs »),
// avec les changements que cette session a faits de la ligne b de ses lignes
// chargées (« base ») à sa ligne o (« nos »), colonne par colonne selon sa
// règle : la clé du fichier, une valeur changée ici prend la nôtre, sinon
// celle du fichier ; une colonne Cumul passe par « cumuler ». « resultat »
// peut être « leurs » même, à la même ligne.
void fusionnerLigneDecrite(const DescriptionTable& d, const void* leurs, std::int32_t t,
                           const void* base, std::int32_t b, const void* nos, std::int32_t o,
                           void* resultat, std::int32_t j, Cumuler cumuler, void* contexte);

template <typename Leurs, typename Base, typename Nos, typename Resultat>
void fusionnerLigne(const Leurs& leurs, std::int32_t t, const Base& base, std::int32_t b,
                    const Nos& nos, std::int32_t o, Resultat& resultat, std::int32_t j,
                    Cumuler cumuler, void* contexte) {
    fusionnerLigneDecrite(decrire(leurs), octetsLignes(leurs), t, octetsLignes(base), b,
                          octetsLignes(nos), o, octetsLignes(resultat), j, cumuler, contexte);
}
