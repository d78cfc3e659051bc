/*
 * Runs the dialogue that opens a customer session: it finds the table row for the typed number,
 * turns away a refused customer, then fills the session's limits one question at a time. Any step
 * can end the dialogue early, leaving the answers already stored in the session. The caller must
 * therefore check admis, because SORTIE_NORMALE is also returned when the customer leaves with 0.
 */
#include "customer/accueil_client.h"

#include "shell/dialogue/console.h"
#include "shell/texte/sortie.h"

namespace {

// Numéro lu jusqu'à ce que la table le tienne ; indice de sa ligne, -1 si
// l'entrée s'est terminée avant, -2 si le client a tapé 0 pour partir (sauf
// si un client porte le numéro 0).
std::int32_t identifierClient(const TableClients& clients, std::int32_t nbClients,
                              std::int32_t& numClient) {
    const char* const erreur = "ERREUR : Veuillez entrer un numéro de client valide : ";
    RegleSaisie regle = {.invite = "Veuillez saisir votre numéro de client : ", .erreur = erreur};
    for (;;) {
        // No condition is passed here: the lookup below decides which numbers are valid.
        if (!saisirEntierControle(regle, nullptr, numClient)) {
            return -1;
        }
        std::int32_t index = trouver_index_client(numClient, clients.numClient, nbClients);
        if (index >= 0) {
            return index;
        }
        // Must stay after the lookup, or a customer numbered 0 could never sign in.
        if (numClient == 0) {
            return -2;
        }
        ecrire("Client non trouvé (0 pour quitter). Veuillez entrer un numéro de client valide : ");
        // The message just printed already asks for a number, so the first prompt is dropped for
        // later turns.
        regle.invite = nullptr;
    }
}

} // namespace

StatutSortie configurer_session_client(const TableClients& clients, std::int32_t nbClients,
                                       SessionClient& session, bool& admis) {
    // Set before anything else so that every early return leaves it false.
    admis = false;
    // Sans client (programme lancé hors du dossier du magasin, fichier
    // absent), aucune réponse ne pourrait aboutir.
    if (nbClients <= 0) {
        ecrire("Aucun client n'est enregistré : l'interface client ne peut pas servir.\n");
        return SORTIE_CLIENT_SUSPENDU;
    }
    std::int32_t index = identifierClient(clients, nbClients, session.numClient);
    // Tested before the general negative case; otherwise a customer leaving with 0 would be
    // reported as interrupted input.
    if (index == -2) {
        ecrire("Au revoir !\n");
        return SORTIE_NORMALE;
    }
    if (index < 0) {
        return SORTIE_SAISIE_INTERROMPUE;
    }
    // From here index is a valid row, so it can address the table's columns directly.
    if (estRefuseALAccueil(clients.etat[index])) {
        ecrire("Le client est suspendu et ne peut pas utiliser l'application.\n");
        return SORTIE_CLIENT_SUSPENDU;
    }
    std::int32_t veutBudget = 0;
    if (!saisirEntierControle(
            {.invite =
                 "Voulez-vous définir un budget à ne pas dépasser ? (1 pour Oui, 0 pour Non) : ",
             .erreur = "ERREUR : Veuillez entrer 1 pour Oui ou 0 pour Non : "},
            estZeroOuUn, veutBudget)) {
        return SORTIE_SAISIE_INTERROMPUE;
    }
    // With answer 0 the right-hand side is not evaluated: no amount is asked for and
    // session.budget keeps the value the caller gave it.
    if (veutBudget == 1 &&
        !saisirDecimalControle(
            {.invite = "Entrez le budget à ne pas dépasser : ",
             .erreur = "ERREUR : Veuillez entrer un budget valide (nombre positif) : "},
            estPositifDecimal, session.budget)) {
        return SORTIE_SAISIE_INTERROMPUE;
    }
    if (!saisirDecimalControle(
            {.invite = "Veuillez saisir la taille disponible du véhicule (en litres) : ",
             .erreur = "ERREUR : Veuillez entrer une taille de coffre valide (en litres) : "},
            estPositifDecimal, session.volumeDisponible)) {
        return SORTIE_SAISIE_INTERROMPUE;
    }
    if (!saisirDecimalControle(
            {.invite = "Veuillez saisir la charge maximale autorisée (en kg) : ",
             .erreur = "ERREUR : Veuillez entrer une charge maximale valide (en kg) : "},
            estPositifDecimal, session.chargeMax)) {
        return SORTIE_SAISIE_INTERROMPUE;
    }
    admis = true;
    return SORTIE_NORMALE;
}
