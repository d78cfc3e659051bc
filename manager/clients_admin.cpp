/*
 * Handles the manager's operations on client accounts, kept as parallel columns (number, balance,
 * state) in which one index is one client and the first nbClients rows are in use. Each operation
 * asks its questions first and changes the table last, so an input that ends early leaves the rows
 * as they were. Suspension and deletion share trouverClientVise to reach a row and confirmer to
 * validate it, while display and addition use saisirNumero, which insists on a positive number.
 * Changes stay in memory here; the session saves them.
 */
#include "manager/clients_admin.h"

#include "shell/dialogue/console.h"
#include "shell/texte/deux_decimales.h"
#include "shell/texte/sortie.h"
#include "store/tables/lignes.h"

#include <algorithm>

namespace {

constexpr const char* ENTETE_CLIENTS = "\t NumClient\t Cagnotte\t Etat\n";
// Matches the "Oui = 0 / Non = 1" shown in the prompts; changing it means changing those texts and
// the estZeroOuUn check in confirmer.
constexpr std::int32_t OUI = 0;

// Question à un numéro positif : l'invite une seule fois, rien d'ignoré après.
bool saisirNumero(const char* invite, const char* erreur, std::int32_t& numero) {
    return saisirEntierControle({.invite = invite, .erreur = erreur}, estPositif, numero);
}

// Confirmation : 0 pour oui, 1 pour non, toute autre réponse redemandée.
// Faux si l'entrée s'est terminée avant une réponse.
bool confirmer(std::int32_t& reponse) {
    const RegleSaisie regle = {.erreur = "\t Veuillez entrer un choix valide ! \n"};
    return saisirEntierControle(regle, estZeroOuUn, reponse);
}

// Numéro du client visé par la suspension ou la suppression, lu une seule
// fois, puis sa ligne. Faux quand l'opération s'arrête : fin de l'entrée,
// numéro illisible (laissé pour la lecture du menu) ou client absent.
bool trouverClientVise(const std::int32_t numClient[], std::int32_t nbClients, std::int32_t& numero,
                       std::int32_t& indice) {
    ecrire("\tEntrez le numéro du client : ");
    Lecture lecture = saisirEntier(numero);
    if (lecture == Lecture::Fin) {
        return false;
    }
    if (lecture == Lecture::Echec) {
        ecrire("\t Numéro de client invalide.\n");
        return false;
    }
    // From here a negative index means "not found", so callers may index the columns only after
    // this function has returned true.
    indice = trouver_index_client(numero, numClient, nbClients);
    if (indice < 0) {
        ecriref("\t Le client %d n'a pas été trouvé. \n", numero);
        return false;
    }
    return true;
}

} // namespace

void affichUnClient(const TableClients& clients, std::int32_t nbClients) {
    std::int32_t numero = 0;
    if (!saisirNumero("\tVeuillez entrer le numéro du client à rechercher\n",
                      "\t Veuillez entrez un numéro valide !\n", numero)) {
        return;
    }
    ecrire(ENTETE_CLIENTS);
    // The header is already printed, so an unknown number shows the header followed by "Client
    // introuvable".
    std::int32_t i = trouver_index_client(numero, clients.numClient, nbClients);
    if (i < 0) {
        ecrire("Client introuvable\n");
        return;
    }
    ecriref("\t %d\t\t %.2f\t %d\n\n", clients.numClient[i], deuxDecimales(clients.cagnotte[i]),
            clients.etat[i]);
}

void affichClients(const TableClients& clients, std::int32_t nbClients) {
    ecrire("\t Liste des clients\n");
    ecrire(ENTETE_CLIENTS);
    for (std::int32_t i = 0; i < nbClients; ++i) {
        ecriref("\t %d\t\t %.2f\t\t %d\n\n", clients.numClient[i],
                deuxDecimales(clients.cagnotte[i]), clients.etat[i]);
    }
    ecrire("\t Fin de la liste !\n");
}

// False covers two cases, a free number and an input that ended, so the caller must also test
// saisieTerminee() before using « numero ».
bool affichAjoutClient(const std::int32_t numeros[], std::int32_t nbClients, std::int32_t& numero) {
    if (!saisirNumero("\t Veuillez entrer le numéro du nouveau client\n",
                      "Entrez un numéro valide !\n", numero)) {
        return false;
    }
    if (trouver_index_client(numero, numeros, nbClients) >= 0) {
        avertir("\t /!/ Client déjà existant. /!/\n");
        return true;
    }
    return false;
}

void ajouterClient(TableClients& clients, std::int32_t& nbClients, std::int32_t capacite) {
    std::int32_t numero = 0;
    // Without the second test, an ended input would look like a free number and add a client
    // numbered 0.
    if (affichAjoutClient(clients.numClient, nbClients, numero) || saisieTerminee()) {
        return;
    }
    // Comme pour le catalogue : jamais de ligne au-delà de la capacité.
    if (nbClients >= std::min(capacite, TAILLE_MAX)) {
        avertir("Tableau plein !");
        return;
    }
    // The new row sits just past the used ones, at index nbClients; the count grows only once all
    // three columns are filled. With 4 clients, row 4 is written and the count becomes 5.
    clients.numClient[nbClients] = numero;
    clients.cagnotte[nbClients] = 0.0f;
    clients.etat[nbClients] = ETAT_ACTIF;
    ++nbClients;
}

void affichModifClient(const std::int32_t numClient[], std::int32_t etat[],
                       std::int32_t nbClients) {
    std::int32_t numero = 0, i = -1;
    if (!trouverClientVise(numClient, nbClients, numero, i)) {
        return;
    }
    // Read once, before the question, so that the prompt, the new state and the final message all
    // agree on the same starting point.
    bool suspendu = estVuSuspendu(etat[i]);
    if (suspendu) {
        ecriref("\t La cagnotte du client %d est suspendue, voulez-vous l'activer à nouveau "
                "?\n ( Oui = 0 / Non = 1 )\n",
                numClient[i]);
    } else {
        ecrire("\t La cagnotte du client n'est pas suspendu, voulez-vous le suspendre ?\n ( Oui "
               "= 0 / Non = 1 )\n ");
    }
    std::int32_t reponse = 0;
    if (!confirmer(reponse)) {
        return;
    }
    if (reponse != OUI) {
        ecrire("\t La cagnotte n'a pas été changé. Au revoir ! \n");
        return;
    }
    etat[i] = suspendu ? ETAT_ACTIF : ETAT_SUSPENDU;
    ecrire(suspendu ? "\t La cagnotte n'est plus suspendu\n"
                    : "\t La cagnotte est maintenant suspendu\n");
}

void suppressionClient(TableClients& clients, std::int32_t& nbClients) {
    std::int32_t numero = 0, trouve = -1;
    if (!trouverClientVise(clients.numClient, nbClients, numero, trouve)) {
        return;
    }
    ecrire("\tÊtes-vous sur de vouloir supprimer ce client ? ( Oui = 0 / Non = 1 )\n");
    std::int32_t reponse = 0;
    if (!confirmer(reponse)) {
        return;
    }
    if (reponse != OUI) {
        // Nothing has been removed yet, so the row still belongs to this client.
        ecriref("\t Le client %d n'a pas été supprimé.\n", clients.numClient[trouve]);
        return;
    }
    retirerClient(clients, nbClients, trouve);
    // Uses the number typed, since after the removal the row at « trouve » can no longer be relied
    // on to be this client's.
    ecriref("Le client %d a été supprimé.\n", numero);
}
