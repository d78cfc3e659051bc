// Une ligne de donnee/commandes.txt : la commande qu'un client a laissée en
// quittant, telle que la session l'a écrite.
//   <date>\t<client>\t<total>\t<déduit>\t<réf>:<qté>\t<réf>:<qté>...\n
#pragma once

#include "store/tables.h"

#include <cstddef>
#include <cstdint>

// Un jour du calendrier, AAAA-MM-JJ.
struct Jour {
    std::int32_t annee;
    std::int32_t mois;
    std::int32_t jour;
};

// L'heure locale de l'enregistrement et son écart à UTC, tels qu'écrits
// (AAAA-MM-JJTHH:MM:SS+HHMM) : rien n'est converti.
struct Horodatage {
    Jour jour;
    std::int32_t heure;
    std::int32_t minute;
    std::int32_t seconde;
    char signeEcart; // '+' ou '-'
    std::int32_t heuresEcart;
    std::int32_t minutesEcart;
};

// Les montants sont gardés en centimes : le texte « %.2f » enregistré se
// relit exactement et s'additionne sans erreur d'arrondi.
struct Commande {
    Horodatage date;
    std::int32_t client;
    std::int64_t total;  // centimes : le total que le client a vu
    std::int64_t deduit; // centimes pris sur sa cagnotte en partant
    Panier panier;
    std::int32_t nbLignes;
};

// Au-delà, un montant n'est pas lu : la somme de milliers de commandes doit
// encore tenir dans 64 bits.
constexpr std::int32_t CHIFFRES_MAX_EUROS = 15;

// Ce qui rend une ligne illisible : « raison » vaut nullptr pour une ligne
// lisible ; « article » numérote depuis 1 l'article en cause, 0 sinon.
struct Defaut {
    const char* raison;
    std::int32_t article;
};

// Analyse la ligne entière [ligne, ligne + longueur), sans son saut de ligne ;
// un octet de trop, où que ce soit, la rend illisible.
Defaut analyserCommande(const char* ligne, std::size_t longueur, Commande& commande);

// Exactement AAAA-MM-JJ, un jour qui existe ; faux sinon.
bool analyserJour(const char* debut, const char* fin, Jour& jour);

// Vrai si « a » précède strictement « b ».
bool estAvant(const Jour& a, const Jour& b);
