// Les lignes des tables vues par le serveur, par la description de leur
// table (store/tables/description.h) : une ligne de résultat relue comme
// dans un fichier, les paramètres d'une ligne, et les colonnes de plusieurs
// lignes en tableaux SQL pour une seule requête.
#pragma once

#include "store/serveur/base_sql.h"
#include "store/tables/description.h"
#include "store/tables/lignes.h"

#include <cstddef>
#include <cstdint>

// La ligne i d'un résultat, colonnes dans l'ordre de la description, rangée
// à la ligne j ; faux si une valeur ne se relit pas comme dans un fichier.
bool lireLigneBase(const PGresult* r, int i, const DescriptionTable& d, void* lignes,
                   std::int32_t j);

// Les paramètres d'une ligne, dans l'ordre des colonnes.
struct Parametres {
    char texte[COLONNES_MAX][64];
    const char* valeurs[COLONNES_MAX];
};

// Ceux de la ligne j des lignes « lignes ».
void parametresLigne(const DescriptionTable& d, const void* lignes, std::int32_t j, Parametres& p);

// Ceux d'un enregistrement lu dans un fichier.
void parametresLus(const DescriptionTable& d, const Enregistrement& e, Parametres& p);

// Chaque colonne des lignes « indices » (n) en tableau SQL « {a,b,…} » : un
// paramètre par colonne, pour les requêtes « modifier » et « ajouter » de la
// description. « texte » reçoit les tableaux bout à bout (« taille » octets) ;
// faux s'ils n'y tiennent pas.
struct Tableaux {
    const char* valeurs[COLONNES_MAX];
};
bool tableauxColonnes(const DescriptionTable& d, const void* lignes, const std::int32_t* indices,
                      std::int32_t n, char* texte, std::size_t taille, Tableaux& t);

// Assez d'octets pour les tableaux de TAILLE_MAX lignes : un nombre de 11
// octets ou un décimal « %.2f » de 48 au plus, et son séparateur, par champ.
constexpr std::size_t TAILLE_TABLEAUX =
    static_cast<std::size_t>(COLONNES_MAX) * (static_cast<std::size_t>(TAILLE_MAX) * 49 + 4);
