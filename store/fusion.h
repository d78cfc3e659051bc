// Fusion à trois d'une table au moment de la sauvegarde, quand une autre
// session a changé le fichier depuis le chargement : on repart du fichier du
// moment (« leurs ») et on n'y applique que les changements que cette
// session a faits depuis son chargement (de « nos.origine » à « nos »).
//
// Les lignes se répondent par leur clé (référence, numéro de client) : la
// k-ième ligne d'une clé dans une table répond à la k-ième de cette clé dans
// l'autre. Chaque changement qui ne peut pas être appliqué est signalé sur
// l'erreur standard, une ligne par clé, en nommant « chemin ».
#pragma once

#include "store/tables.h"

#include <cstdint>

// Rend le nombre de lignes de « resultat » (au plus TAILLE_MAX).
std::int32_t fusionnerArticles(const TableArticles& nos, std::int32_t nbNos,
                               const TableArticles& leurs, std::int32_t nbLeurs,
                               TableArticles& resultat, const char* chemin);

// La cagnotte se fusionne comme un changement, pas comme une valeur : deux
// caisses qui créditent le même client comptent toutes les deux.
std::int32_t fusionnerClients(const TableClients& nos, std::int32_t nbNos,
                              const TableClients& leurs, std::int32_t nbLeurs,
                              TableClients& resultat, const char* chemin);

// leurs + (nos − base), calculé en double et rangé en float (jamais infini) ;
// exactement « nos » quand « leurs » vaut « base ».
float fusionnerCagnotte(float leurs, float base, float nos);
