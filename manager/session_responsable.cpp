#include "manager/session_responsable.h"

#include "shell/sortie.h"

// Provisoire : l'interface n'existe pas encore.
StatutSortie global_resp() {
    ecrire("L'interface responsable n'est pas encore disponible.\n");
    return SORTIE_NORMALE;
}
