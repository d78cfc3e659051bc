// Les tables d'une session quand les données sont sur le serveur : le
// chargement en un seul instantané, et la sauvegarde qui n'applique, en une
// transaction, que les changements de la session depuis ce chargement, avec
// les règles de la fusion des fichiers.
#pragma once

#include "store/sauvegarde.h"
#include "store/serveur/base.h"
#include "store/serveur/base_lecture.h"
#include "store/tables/tables.h"

#include <cstdint>

// Les sauvegardes de l'étape de sauvegarde (store/sauvegarde.h) quand les
// données sont dans la base : les mêmes résultats et les mêmes remarques que
// pour les fichiers, en une seule transaction (tout ou rien, reprises
// comprises) ; un échec est dit une fois (Raison::Serveur).
void enregistrerResponsableBase(const SourceDonnees& source, const TableArticles& articles,
                                std::int32_t nbArticles, const TableClients& clients,
                                std::int32_t nbClients, ResultatsResponsable& resultats);
void enregistrerClientBase(const SourceDonnees& source, const TableClients& clients,
                           std::int32_t nbClients, const SortieClient& sortie,
                           ResultatsClient& resultats);
