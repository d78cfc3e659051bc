// Les commandes enregistrées dans la base, rendues ligne à ligne dans le
// format de donnee/commandes.txt : magasin-commandes les lit et magasin-base
// les exporte comme elles auraient été écrites dans le fichier.
#pragma once

#include <cstddef>

struct pg_conn;

// Appelle « traiter » pour chaque commande, dans l'ordre d'enregistrement,
// avec sa ligne (sans saut de ligne). Faux si le serveur ne les a pas
// données ; « raison » reçoit alors le texte de libpq.
bool parcourirCommandesBase(pg_conn* connexion,
                            void (*traiter)(const char* ligne, std::size_t longueur,
                                            void* contexte),
                            void* contexte, char (&raison)[512]);
