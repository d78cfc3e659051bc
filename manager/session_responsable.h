// Session du responsable : menu, opérations, sauvegarde à la sortie.
#pragma once

#include "shell/statut.h"
#include "store/base.h"

StatutSortie global_resp(SourceDonnees& source);
