// Session du responsable : menu, opérations, sauvegarde à la sortie.
#pragma once

#include "shell/texte/statut.h"
#include "store/serveur/base.h"

StatutSortie global_resp(SourceDonnees& source);
