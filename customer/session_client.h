// Session du client : identification, limites du trajet, panier, cagnotte.
#pragma once

#include "shell/statut.h"

StatutSortie global_client();
