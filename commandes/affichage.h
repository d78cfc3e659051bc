// Ce que magasin-commandes écrit sur la sortie standard : l'en-tête, chaque
// commande avec ce qu'il faut pour la préparer et charger la voiture, le bilan.
#pragma once

#include "commandes/options.h"
#include "store/fichiers/ligne_commande.h"
#include "store/tables/tables.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>

// Ce que le bilan additionne, montants en centimes (exacts jusqu'à 2^64).
struct Bilan {
    std::int64_t nombre;
    long double total;
    long double deduit;
};

// Les outils des colonnes : deux blancs entre deux colonnes, la largeur d'un
// nombre écrit, un libellé aligné à droite (« affiche » compte les
// caractères à l'écran : une lettre accentuée prend deux octets, une seule
// colonne).
constexpr int ECART = 2;
int plusGrand(int a, int b);
int largeurEntier(long long v);
int largeurDecimal(double v);
void ecrireLibelle(const char* libelle, int affiche, int largeur);

// La ligne des libellés d'un tableau : chacun aligné à droite dans sa colonne,
// « affiche » caractères à l'écran.
struct Colonne {
    const char* libelle;
    int affiche;
    int largeur;
};
void ecrireEnTetes(const Colonne* colonnes, int n);

// « 24/12/2026 à 09:15:02 (UTC+01:00) », tel qu'enregistré ; « 24/12/2026 ».
void ecrireDate(const Horodatage& date);
void ecrireJour(const Jour& jour);

// Un montant en centimes entiers, écrit comme « %.2f » l'écrirait : assez de
// place pour le plus grand long double.
constexpr std::size_t TAILLE_MONTANT = LDBL_MAX_10_EXP + 8;
void formaterMontant(long double centimes, char (&texte)[TAILLE_MONTANT]);

// « n » libellés déjà alignés (au plus TAILLE_MAX_MONTANTS), puis leurs
// montants alignés à droite entre eux, en euros.
constexpr int TAILLE_MAX_MONTANTS = 4;
void ecrireMontants(const char* const* libelles, const long double* centimes, int n);

// La première ligne dit où sont les commandes et ce que le filtre retient ;
// « quoi » (des lignes entières, ou rien) précède celle du catalogue.
void afficherEntete(const Filtre& filtre, const char* commandesOu, const char* catalogueOu,
                    const char* quoi);

// « Commande n° 17 du 24/12/2026 à 09:15:02 (UTC+01:00), client 2, prête : »
void ecrireEnTeteCommande(const CommandeEnregistree& commande, EtatCommande etat);

// Une ligne est chiffrée au prix unitaire enregistré avec elle (celui
// annoncé au client), une ligne ancienne sans prix à celui du catalogue
// d'aujourd'hui ; poids et volume viennent toujours du catalogue, calculés
// comme le récapitulatif du panier. Une référence qu'il n'a plus est dite
// absente, sans poids ni volume (ni prix, pour une ligne ancienne).
void afficherCommande(const CommandeEnregistree& commande, EtatCommande etat,
                      const TableArticles& articles, std::int32_t nbArticles);

// La même, sans son en-tête : ses lignes et ses montants.
void afficherLignesCommande(const CommandeEnregistree& commande, const TableArticles& articles,
                            std::int32_t nbArticles);

void compterCommande(Bilan& bilan, const CommandeEnregistree& commande);
void afficherBilan(const Bilan& bilan);
