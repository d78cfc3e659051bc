// Session du responsable : menu, opérations, sauvegarde à la sortie.
#pragma once

#include "shell/statut.h"

StatutSortie global_resp();
