// Codes de retour du programme.
#pragma once

enum StatutSortie {
    SORTIE_NORMALE = 0,
    SORTIE_CLIENT_SUSPENDU = 1,
    SORTIE_SAISIE_INTERROMPUE = 2,
    SORTIE_ARGUMENT_ERRONE = 2, // une ligne de commande refusée
    SORTIE_SAUVEGARDE_ECHOUEE = 3,
    SORTIE_ECRITURE_IMPOSSIBLE = 4, // la sortie standard n'a pas pu être écrite
    SORTIE_BASE_INDISPONIBLE = 5,   // donnee/base.conf refusé, serveur injoignable, schéma absent
    SORTIE_MEMOIRE_INSUFFISANTE = 6, // les tables de la session n'ont pas pu être réservées
};
