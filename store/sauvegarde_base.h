// Les tables d'une session quand les données sont sur le serveur : le
// chargement en un seul instantané, et la sauvegarde qui n'applique, en une
// transaction, que les changements de la session depuis ce chargement, avec
// les règles de la fusion des fichiers.
#pragma once

#include "store/changement.h"
#include "store/sauvegarde.h"
#include "store/serveur/base.h"
#include "store/serveur/base_lecture.h"
#include "store/tables/tables.h"

#include <cstdint>

// Les sauvegardes de l'étape de sauvegarde (store/sauvegarde.h) quand les
// données sont dans la base : le changement de la session envoyé en une seule
// transaction (tout ou rien, reprises comprises), avec les remarques et les
// règles de la fusion des fichiers ; un échec est expliqué une fois, par le
// premier résultat (Raison::Serveur, ou Raison::ServeurMuet quand le serveur
// n'a pas répondu : injoignable, réseau muet, ligne tenue au-delà de 10 s).
// Une sauvegarde dure 40 s au plus, reprises comprises (store/sauvegarde_base.cpp).
void enregistrerResponsableBase(SourceDonnees& source, const Changement& changement,
                                ResultatsResponsable& resultats);
void enregistrerClientBase(SourceDonnees& source, const Changement& changement,
                           ResultatsClient& resultats);

// Envoie une sauvegarde gardée sur la caisse, sous son identifiant : d'abord
// cherchée sur le serveur, elle n'y est jamais appliquée deux fois (I3). Vrai
// si elle y est. Les remarques de la fusion vont aux résultats, le numéro de
// sa commande (0 sans commande) à « numero ».
bool envoyerSauvegardeGardee(SourceDonnees& source, const Changement& changement, const char* id,
                             ResultatFichier& articles, ResultatFichier& clients,
                             std::int64_t& numero);
