// Une ligne de donnee/etats_commandes.txt : un changement d'état d'une
// commande au comptoir, écrit une fois et jamais réécrit, relu par
// magasin-commandes et sous le verrou par le changement suivant :
//   <n°>\t<date>\t<prete|retiree|annulee>\n
// la date en heure locale, comme celle des commandes (2026-12-24T09:15:02+0100).
// La base rend ses changements dans ce même format (parcourirEtatsBase).
#pragma once

#include "store/fichiers/ligne_commande.h"
#include "store/tables/etat_commande.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

struct LigneEtat {
    std::int64_t numero;
    Horodatage date;
    EtatCommande etat; // Prete, Retiree ou Annulee
};

// Le numéro (19 chiffres au plus), la date, le mot, deux tabulations, le saut
// de ligne et le zéro final.
constexpr std::size_t TAILLE_LIGNE_ETAT = 19 + 1 + TAILLE_DATE_COMMANDE + 1 + 7 + 2;

// La ligne du changement de la commande « numero » vers « etat » à l'instant
// « quand », saut de ligne compris ; faux si l'heure ne s'écrit pas.
bool ecrireLigneEtat(std::int64_t numero, std::time_t quand, EtatCommande etat,
                     char (&ligne)[TAILLE_LIGNE_ETAT], std::size_t& longueur);

// Analyse la ligne entière [ligne, ligne + longueur), sans son saut de ligne ;
// nullptr si elle se lit, sinon la raison.
const char* analyserLigneEtat(const char* ligne, std::size_t longueur, LigneEtat& lue);

// Le numéro de commande en tête de la ligne, sans lire le reste : faux s'il
// ne se lit pas (la ligne entière ne se lirait pas non plus).
bool numeroDeLigneEtat(const char* ligne, std::size_t longueur, std::int64_t& numero);
