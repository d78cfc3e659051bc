// L'état d'une commande au comptoir, le même pour les deux demeures : à
// préparer quand elle est enregistrée, puis prête, retirée ou annulée. Une
// commande antérieure à la numérotation compte comme retirée.
#pragma once

#include <cstdint>

enum class EtatCommande : std::uint8_t { APreparer, Prete, Retiree, Annulee };

// Le nom montré (« à préparer », « prête », « retirée », « annulée »).
const char* nomEtat(EtatCommande etat);

// Le mot des fichiers et de la base (« prete », « retiree », « annulee ») ;
// nullptr pour APreparer, qui ne s'écrit jamais : c'est l'état d'arrivée.
const char* motEtat(EtatCommande etat);

// Le mot [debut, fin) tel que motEtat l'écrit ; faux sinon.
bool lireMotEtat(const char* debut, const char* fin, EtatCommande& etat);

// à préparer → prête, à préparer → retirée, prête → retirée, à préparer ou
// prête → annulée ; tout le reste (et rester dans le même état) est refusé.
constexpr bool transitionPermise(EtatCommande de, EtatCommande vers) {
    switch (vers) {
    case EtatCommande::Prete:
        return de == EtatCommande::APreparer;
    case EtatCommande::Retiree:
    case EtatCommande::Annulee:
        return de == EtatCommande::APreparer || de == EtatCommande::Prete;
    case EtatCommande::APreparer:
        break;
    }
    return false;
}

// La cagnotte après l'annulation d'une commande : ce qu'elle avait déduit lui
// revient et ce que sa session avait crédité lui est repris (centimes de la
// ligne de la commande), float(double(cagnotte) + (déduit - crédit) / 100),
// sans borne : une cagnotte peut passer sous zéro.
float cagnotteAnnulee(float cagnotte, long double deduit, long double credit);
