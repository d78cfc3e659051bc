#include "customer/session_client.h"

#include "shell/sortie.h"

// Provisoire : l'interface n'existe pas encore.
StatutSortie global_client() {
    ecrire("L'interface client n'est pas encore disponible.\n");
    return SORTIE_NORMALE;
}
