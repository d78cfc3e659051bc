// L'état de chaque commande rejoué de ses changements, dans l'ordre où ils
// ont été faits, le même pour les deux demeures : une commande est à préparer
// à son enregistrement, et chaque changement dont la transition est permise
// depuis l'état atteint (transitionPermise) le fait avancer ; les autres sont
// ignorés, et c'est l'appelant qui les signale. Rien n'est imprimé ici.
//
// Les suivis sont rangés par numéro dans une table hachée
// (store/tables/table_hachee.h) : le temps est linéaire dans le nombre de
// changements, et seules les commandes qui ont changé d'état y prennent place.
#pragma once

#include "store/tables/etat_commande.h"
#include "store/tables/table_hachee.h"

#include <cstddef>
#include <cstdint>

struct SuiviEtat {
    std::int64_t cle;      // le numéro de la commande (au moins 1 ; 0 : case libre)
    std::int64_t premiere; // où son premier changement a été lu (ligne, rangée)
    // Les jours (AAAAMMJJ, 0 : jamais) où la commande est devenue prête, puis
    // retirée ou annulée : chaque état n'est atteint qu'une fois.
    std::int32_t jourPrete;
    std::int32_t jourFin;
    EtatCommande etat;
    bool vue; // une commande de ce numéro a été lue
};

using TableSuivis = TableHachee<SuiviEtat>;

// Le suivi du numéro, créé à l'état « à préparer » (premiere = « ou ») s'il
// n'y en avait pas ; nullptr si la mémoire manque.
SuiviEtat* suiviPour(TableSuivis& table, std::int64_t numero, std::int64_t ou);

// Celui du numéro, nullptr si la commande n'a jamais changé d'état.
SuiviEtat* trouverSuivi(const TableSuivis& table, std::int64_t numero);

// Un changement vers « vers » : appliqué s'il est permis depuis « etat » ;
// faux, « etat » inchangé, sinon.
bool rejouerChangement(EtatCommande& etat, EtatCommande vers);

// Le même pour un suivi, qui retient le jour du changement.
bool rejouerSuivi(SuiviEtat& suivi, EtatCommande vers, std::int32_t jour);

// L'état du suivi à la fin du jour « jour » (AAAAMMJJ), d'après les jours de
// ses changements.
EtatCommande etatFinDuJour(const SuiviEtat& suivi, std::int32_t jour);

// La cagnotte d'un client après l'annulation d'une commande qui lui a pris
// « deduit » et crédité « credit » (centimes de la ligne de la commande) :
// float(double(cagnotte) + (deduit - credit) / 100.0), bornée au plus grand
// float fini comme toute cagnotte. Elle peut passer sous zéro.
float cagnotteApresAnnulation(float cagnotte, long double deduit, long double credit);
