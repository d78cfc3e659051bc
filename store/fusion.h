// Fusion à trois d'une table au moment de la sauvegarde, quand une autre
// session a changé le fichier depuis le chargement : on repart du fichier du
// moment (« leurs ») et on n'y applique que les changements que cette
// session a faits depuis son chargement (de « nos.origine » à « nos »).
//
// Les lignes se répondent par leur clé (référence, numéro de client) : la
// k-ième ligne d'une clé dans une table répond à la k-ième de cette clé dans
// l'autre. Rien n'est imprimé : chaque changement que la fusion ne peut pas
// garder (et chaque ligne supprimée ici que l'autre session avait changée)
// devient une remarque, une par clé.
#pragma once

#include "store/compte_rendu.h"
#include "store/tables/tables.h"

#include <cstddef>
#include <cstdint>

// Assez de cases pour une table pleine, à moitié vides au plus : une
// puissance de deux d'au moins deux fois le nombre de lignes.
constexpr std::size_t casesPourLignes(std::size_t lignes) {
    std::size_t cases = 1;
    while (cases < 2 * lignes) {
        cases *= 2;
    }
    return cases;
}
constexpr std::size_t CASES_INDEX = casesPourLignes(TAILLE_MAX);

// Les lignes d'une colonne de clés, retrouvées par leur clé et leur rang
// (0 pour la première ligne de cette clé, 1 pour la deuxième…) par hachage :
// construire l'index et y chercher coûtent un temps constant par ligne en
// moyenne. Seules les cases utiles à « n » lignes sont écrites.
struct IndexCles {
    const std::int32_t* cles;
    std::int32_t n;
    std::size_t masque;
    std::int32_t rangs[TAILLE_MAX];
    std::int32_t cases[CASES_INDEX];     // une ligne, -1 pour une case libre
    std::int32_t dernieres[CASES_INDEX]; // la dernière ligne vue de chaque clé
};

// Indexe les « n » premières clés de « cles » (qui doit rester en place).
void indexerCles(IndexCles& index, const std::int32_t cles[], std::int32_t n);

// La ligne de rang « rang » parmi celles de clé « cle », sinon -1.
std::int32_t ligneDeCle(const IndexCles& index, std::int32_t cle, std::int32_t rang);

// Un index pour chacune des trois tables d'une fusion ; il ne sert que
// pendant l'appel.
struct IndexFusion {
    IndexCles base;
    IndexCles leurs;
    IndexCles nos;
};

// Rend le nombre de lignes de « resultat » (au plus TAILLE_MAX).
std::int32_t fusionnerArticles(const TableArticles& nos, std::int32_t nbNos,
                               const TableArticles& leurs, std::int32_t nbLeurs,
                               TableArticles& resultat, Remarques& remarques, IndexFusion& index);

// La déduction qu'une session cliente a faite sur une cagnotte à sa sortie.
struct Deduction {
    std::int32_t ligne;  // la ligne du client dans la table de la session
    float montant;       // retiré de la cagnotte de cette ligne (0 : aucune déduction)
    float cagnotteAvant; // la cagnotte de cette ligne juste avant la déduction
    bool appliquee;      // rendu : la déduction est dans le résultat
};

// La cagnotte se fusionne comme un changement, pas comme une valeur : deux
// caisses qui créditent le même client comptent toutes les deux. Une
// déduction qui ferait passer la cagnotte fusionnée sous zéro (ou sous la
// valeur du fichier quand elle y est déjà négative) n'est pas appliquée, les
// crédits de la session le sont : « deduction » (nullptr : aucune) le dit.
std::int32_t fusionnerClients(const TableClients& nos, std::int32_t nbNos,
                              const TableClients& leurs, std::int32_t nbLeurs,
                              TableClients& resultat, Remarques& remarques, Deduction* deduction,
                              IndexFusion& index);

// Ce qu'une fusion ne peut pas appliquer : une ligne de cette session
// supprimée entre-temps par une autre, un ajout dont la clé est déjà prise, un
// ajout dans une table déjà pleine.
enum class Conflit { SupprimeAilleurs, AjouteAilleurs, TablePleine };

// L'avertissement d'un conflit, une ligne : « sorte » est ce qu'une ligne de
// la table est (« article », « client »), « chemin » le nom de la table.
constexpr std::size_t TAILLE_CONFLIT = 256;
void formaterConflit(char (&texte)[TAILLE_CONFLIT], const char* chemin, const char* sorte,
                     std::int32_t cle, Conflit conflit);

// La cagnotte fusionnée d'une ligne (clé « cle ») ; avec « deduction », la
// déduction n'y passe que si la cagnotte ne tombe pas sous zéro (sinon la
// remarque CagnotteDepensee, et deduction->appliquee faux).
float cagnotteFusionnee(float leurs, float base, float nos, std::int32_t cle, Remarques& remarques,
                        Deduction* deduction);

// leurs + (nos − base), calculé en double et rangé en float (jamais infini) ;
// exactement « nos » quand « leurs » vaut « base ».
float fusionnerCagnotte(float leurs, float base, float nos);

// Vrai si les lignes que la session écrirait ne sont plus celles qu'elle a
// chargées (par leur contenu et leur ordre : un ajout puis sa suppression
// ne change rien).
bool changeeDepuisChargement(const TableArticles& table, std::int32_t nb);
bool changeeDepuisChargement(const TableClients& table, std::int32_t nb);
