// Fichiers de données donnee/articles.txt et donnee/client.txt.
#pragma once

#include "shell/texte/chemins.h"
#include "store/tables/description.h"
#include "store/tables/tables.h"

#include <cstddef>
#include <cstdint>

// Une ligne d'article fait au plus 150 octets (entier et trois float
// extrêmes en "%.2f"), une ligne de client moins : 160 octets par ligne de
// la table tiennent toujours (et 16 Kio au moins, comme pour 100 lignes).
constexpr std::size_t TAILLE_CONTENU = 160 * static_cast<std::size_t>(TAILLE_MAX) > 16384
                                           ? 160 * static_cast<std::size_t>(TAILLE_MAX)
                                           : 16384;

// Nombre de lignes chargées (0 à capacite), ou -1 si le fichier ne s'ouvre
// pas ; ce qui a arrêté la lecture est signalé sur l'erreur standard.
std::int32_t chargementArticles(TableArticles& articles, std::int32_t capacite);
std::int32_t charger_clients(TableClients& clients, std::int32_t capacite);

// Où et pourquoi une lecture s'est arrêtée.
struct ArretLecture {
    enum Sorte { Fin, Illisible, Plein, Erreur } sorte;
    long long ligne; // Illisible, Plein : la ligne de l'enregistrement refusé
    int erreur;      // Erreur : errno (le fichier ne s'ouvre pas ou ne se lit pas)
};

// Relecture sous le verrou, sans rien imprimer, dans une table neuve dont
// l'empreinte (table.origine.fichier) est prise en même temps.
std::int32_t relireArticles(TableArticles& table, ArretLecture& arret);
std::int32_t relireClients(TableClients& table, ArretLecture& arret);

// Ajoute les « nb » premières lignes (au plus TAILLE_MAX) au format de leur
// fichier ; faux si elles ne tiennent pas dans TAILLE_CONTENU octets.
bool formaterLignes(const DescriptionTable& d, const void* lignes, std::int32_t nb, char* contenu,
                    std::size_t& longueur);

// Ajoutent les lignes au format du fichier ; faux si elles ne tiennent pas
// dans TAILLE_CONTENU octets.
bool formaterArticles(const TableArticles& articles, std::int32_t nb, char* contenu,
                      std::size_t& longueur);
bool formaterClients(const TableClients& clients, std::int32_t nb, char* contenu,
                     std::size_t& longueur);

// Vrai si la valeur est positive et le reste une fois écrite dans un fichier
// de données, à deux décimales : 0.004 s'y écrirait 0.00.
bool positifUneFoisEcrit(float valeur);
