// Gestion des comptes clients par le responsable : affichage, ajout,
// suspension de la cagnotte, suppression. Quand l'entrée se termine au milieu
// d'un dialogue, l'opération s'arrête sans rien changer ni imprimer de plus.
#pragma once

#include "store/tables/tables.h"

#include <cstdint>

void affichUnClient(const TableClients& clients, std::int32_t nbClients);
void affichClients(const TableClients& clients, std::int32_t nbClients);

// Lit le numéro du nouveau client dans « numero » ; vrai s'il est déjà pris
// (l'avertissement est alors imprimé).
bool affichAjoutClient(const std::int32_t numeros[], std::int32_t nbClients, std::int32_t& numero);
void ajouterClient(TableClients& clients, std::int32_t& nbClients, std::int32_t capacite);

// Suspend ou réactive la cagnotte d'un client, après confirmation.
void affichModifClient(const std::int32_t numClient[], std::int32_t etat[], std::int32_t nbClients);
void suppressionClient(TableClients& clients, std::int32_t& nbClients);
