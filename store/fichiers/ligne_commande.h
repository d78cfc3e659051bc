// Une ligne de donnee/commandes.txt : la commande qu'un client laisse en
// quittant, écrite par la session et relue par magasin-commandes, avec une
// seule définition du format pour les deux :
//   <date>\t<client>\t<total>\t<déduit>\t<réf>:<qté>:<prix unitaire>...\n
// la date en heure locale (2026-12-24T09:15:02+0100), les montants et les prix
// unitaires en euros avec deux décimales (« %.2f »). Les lignes plus anciennes,
// dont les articles s'écrivaient <réf>:<qté> sans prix, se lisent encore.
#pragma once

#include "store/tables/commande.h"
#include "store/tables/tables.h"
#include "store/tables/valeurs_ligne.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

// Un jour du calendrier, AAAA-MM-JJ.
struct Jour {
    std::int32_t annee;
    std::int32_t mois;
    std::int32_t jour;
};

// L'heure locale de l'enregistrement et son écart à UTC, tels qu'écrits
// (AAAA-MM-JJTHH:MM:SS+HHMM) : rien n'est converti. L'écart va jusqu'à 24:59,
// comme un fuseau de la variable TZ.
struct Horodatage {
    Jour jour;
    std::int32_t heure;
    std::int32_t minute;
    std::int32_t seconde;
    char signeEcart; // '+' ou '-'
    std::int32_t heuresEcart;
    std::int32_t minutesEcart;
};

// Les montants sont gardés en centimes entiers dans un long double : exacts
// jusqu'à 2^64 centimes (le texte « %.2f » se relit et s'additionne sans
// erreur d'arrondi), et au-delà lus et additionnés au plus près plutôt que
// refusés.
struct CommandeEnregistree {
    // Le numéro de la ligne, ou pour une ligne d'avant la numérotation (qui
    // commence par sa date) son rang dans le fichier, compté depuis 1.
    std::int64_t numero;
    bool numerotee; // faux : commande antérieure à la numérotation
    Horodatage date;
    std::int32_t client;
    long double total;  // centimes : le total que le client a vu
    long double deduit; // centimes pris sur sa cagnotte en partant
    long double credit; // centimes crédités par la session (0 pour une ligne ancienne)
    Panier panier;
    float prixUnitaire[TAILLE_MAX];  // euros, tel qu'annoncé au client
    bool prixEnregistre[TAILLE_MAX]; // faux pour une ligne ancienne <réf>:<qté>
    std::int32_t nbLignes;
};

// Au plus ce nombre d'octets, saut de ligne compris, pour une ligne que la
// session écrit : l'en-tête au plus long (un total en double de 309 chiffres)
// et TAILLE_MAX articles aux nombres les plus longs.
constexpr std::size_t LONGUEUR_MAX_ENTETE_COMMANDE = 24 + 1 + 11 + 1 + 314 + 1 + 44;
constexpr std::size_t LONGUEUR_MAX_ARTICLE_COMMANDE = 1 + 11 + 1 + 11 + 1 + 43;
constexpr std::size_t LONGUEUR_MAX_LIGNE_COMMANDE =
    LONGUEUR_MAX_ENTETE_COMMANDE + TAILLE_MAX * LONGUEUR_MAX_ARTICLE_COMMANDE + 1;

// Écrit dans « ligne » (capacite octets) la ligne de la commande, avec le
// montant vraiment déduit ; faux si elle n'y tient pas ou si l'heure ne
// s'écrit pas.
bool ecrireLigneCommande(const Commande& commande, float deduit, char* ligne, std::size_t capacite,
                         std::size_t& longueur);

// Ce qui rend une ligne illisible : « raison » vaut nullptr pour une ligne
// lisible ; « article » numérote depuis 1 l'article en cause, 0 sinon.
struct Defaut {
    const char* raison;
    std::int32_t article;
};

// Analyse la ligne entière [ligne, ligne + longueur), sans son saut de ligne ;
// un octet de trop, où que ce soit, la rend illisible.
Defaut analyserCommande(const char* ligne, std::size_t longueur, CommandeEnregistree& commande);

// Exactement la date d'une commande (AAAA-MM-JJTHH:MM:SS+HHMM) ; faux sinon.
bool analyserHorodatage(const char* debut, const char* fin, Horodatage& horodatage);

// Exactement AAAA-MM-JJ, un jour qui existe ; faux sinon.
bool analyserJour(const char* debut, const char* fin, Jour& jour);

// Vrai si « a » précède strictement « b ».
bool estAvant(const Jour& a, const Jour& b);
