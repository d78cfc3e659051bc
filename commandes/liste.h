// Les sous-commandes : la liste, la feuille de préparation et le bilan d'un
// jour, qui n'écrivent rien, puis les changements d'état.
#pragma once

#include "commandes/options.h"

enum StatutCommandes {
    COMMANDES_LISTEES = 0,
    COMMANDES_ILLISIBLES = 1, // donnee/commandes.txt absent ou illisible, base injoignable
    COMMANDES_USAGE = 2,
    COMMANDES_REFUSEES = 3,      // un changement d'état refusé ou non enregistré
    COMMANDES_SCHEMA_ANCIEN = 5, // la base est à migrer (magasin-base migrer)
};

// Montre les commandes que le filtre retient, avec leur numéro et leur état,
// puis le bilan ; chaque ligne illisible est signalée avec son numéro et
// sautée.
StatutCommandes listerCommandes(const Filtre& filtre);

// La feuille de préparation des commandes à préparer que le filtre retient.
StatutCommandes preparerCommandes(const Filtre& filtre);

// Le bilan du jour « jour ».
StatutCommandes faireBilan(const Jour& jour);

// Les changements d'état prete, retiree, annuler, un numéro après l'autre
// (des numéros déjà vérifiés) ; COMMANDES_REFUSEES si l'un d'eux n'est pas
// fait.
StatutCommandes changerEtats(Action action, char** numeros, int nbNumeros);
