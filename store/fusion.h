// Fusion à trois d'une table au moment de la sauvegarde, quand une autre
// session a changé le fichier depuis le chargement : on repart du fichier du
// moment (« leurs ») et on n'y applique que les changements de cette session
// depuis son chargement (store/changement.h).
//
// Les lignes se répondent par leur clé et leur rang (store/changement.h).
// Rien n'est imprimé : chaque changement que la fusion ne peut pas garder (et
// chaque ligne supprimée ici que l'autre session avait changée) devient une
// remarque, une par clé. Les règles de la cagnotte valent aussi pour le
// serveur (store/sauvegarde_base.cpp), qui fusionne ligne à ligne.
#pragma once

#include "store/changement.h"
#include "store/compte_rendu.h"
#include "store/tables/tables.h"

#include <cstdint>

// Ce que devient la déduction d'une sortie pendant une fusion.
struct DeductionEnCours {
    const DeductionSortie* sortie; // nullptr : aucune
    bool appliquee;                // rendu : la déduction est dans le résultat
    // Rendu : les centimes que la cagnotte enregistrée a vraiment perdus par
    // la déduction, ce que la commande enregistre.
    long double centimes = 0.0L;
};

// La déduction du changement d'une sortie de client, appliquée, ses centimes
// comptés comme si personne n'avait touché à la cagnotte depuis le
// chargement ; une fusion les recompte sur la ligne du moment.
DeductionEnCours deductionDe(const Changement& changement);

// Vrai si la déduction vaut sur la ligne de clé « cle » (celle de son client).
bool deductionSur(const DeductionEnCours& deduction, std::int32_t cle);

// La ligne t de « leurs » (le fichier du moment, ou la ligne verrouillée du
// serveur) avec le changement m de « ch » (de avant à après), rangée à la
// ligne j de « resultat » (qui peut être « leurs » même) : chaque colonne par
// sa règle, la cagnotte par cagnotteFusionnee, la déduction sur la ligne de
// son client seulement. La même règle pour les deux demeures.
void fusionnerLigneChangee(VueChangements ch, std::int32_t m, const void* leurs, std::int32_t t,
                           void* resultat, std::int32_t j, Remarques& remarques,
                           DeductionEnCours& deduction);

// Les changements « ch » appliqués aux « nbLeurs » lignes de « leurs », dans
// « resultat » ; rend son nombre de lignes (au plus TAILLE_MAX). L'ordre est
// celui du fichier du moment, les ajouts de la session à la suite, dans
// l'ordre où ils ont été faits.
std::int32_t fusionnerChangements(VueChangements ch, const void* leurs, std::int32_t nbLeurs,
                                  void* resultat, Remarques& remarques, DeductionEnCours& deduction,
                                  IndexFusion& index);

// Les changements d'une table depuis son chargement, puis leur fusion : pour
// qui a les tables sous la main (les épreuves de la fusion).
std::int32_t fusionnerArticles(const TableArticles& nos, std::int32_t nbNos,
                               const TableArticles& leurs, std::int32_t nbLeurs,
                               TableArticles& resultat, Remarques& remarques, IndexFusion& index);
std::int32_t fusionnerClients(const TableClients& nos, std::int32_t nbNos,
                              const TableClients& leurs, std::int32_t nbLeurs,
                              TableClients& resultat, Remarques& remarques,
                              const DeductionSortie* deduction, IndexFusion& index);

// La cagnotte fusionnée d'une ligne (clé « cle ») ; avec une déduction, elle
// n'y passe que si la cagnotte ne tombe pas sous min(0, leurs) (I5 ; sinon la
// remarque CagnotteDepensee, et deduction.appliquee faux) ; ses centimes sont
// alors ce que la cagnotte fusionnée y perd.
float cagnotteFusionnee(float leurs, float base, float nos, std::int32_t cle, Remarques& remarques,
                        DeductionEnCours* deduction);

// leurs + (nos − base), calculé en double et rangé en float (jamais infini) ;
// exactement « nos » quand « leurs » vaut « base ».
float fusionnerCagnotte(float leurs, float base, float nos);

// Vrai si les lignes que la session écrirait ne sont plus celles qu'elle a
// chargées (par leur contenu et leur ordre : un ajout puis sa suppression
// ne change rien).
bool changeeDepuisChargement(const TableArticles& table, std::int32_t nb);
bool changeeDepuisChargement(const TableClients& table, std::int32_t nb);
