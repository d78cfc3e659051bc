// Le comptoir : une commande qui change d'état (prête, retirée, annulée) est
// une sauvegarde comme celle d'un client, sous le même verrou et avec le même
// compte rendu ; une annulation rend en même temps à la cagnotte du client ce
// que la commande lui avait pris et reprend ce qu'elle lui avait crédité (les
// deux ou aucun). Rien n'est imprimé ici : le programme du comptoir fait ses
// messages du résultat.
#pragma once

#include "store/attente.h"
#include "store/compte_rendu.h"
#include "store/serveur/base.h"
#include "store/tables/etat_commande.h"

#include <cstdint>
#include <ctime>

struct DemandeEtat {
    std::int64_t numero;
    EtatCommande vers; // Prete, Retiree ou Annulee
    std::time_t quand; // la date du changement
    // Sur le serveur : gardé sur la caisse sans l'attendre (un changement
    // précédent de la même commande du comptoir l'a trouvé muet).
    bool sansEssai;
};

struct ResultatEtat {
    bool connue;        // le numéro est celui d'une commande enregistrée
    bool anterieure;    // commande antérieure à la numérotation : aucun changement
    EtatCommande avant; // l'état trouvé sous le verrou, avant le changement
    bool fait;          // le changement est enregistré (et la cagnotte, pour une annulation)
    // Annulation : le client de la commande, et sa cagnotte avant et après
    // (clientExiste faux : supprimé depuis, aucune cagnotte n'est changée).
    std::int32_t client;
    bool clientExiste;
    float cagnotteAvant;
    float cagnotteApres;
    ResultatFichier etats;     // donnee/etats_commandes.txt, ou la table des états
    ResultatFichier clients;   // annulation seulement
    EtatProtection protection; // l'écriture d'avance, sur les fichiers
};

// Sous le verrou de donnee/ (ou dans une transaction du serveur) : relit
// l'état de la commande, le change si la transition est permise, et pour une
// annulation met la cagnotte du client à
// float(double(cagnotte) + (déduit - crédit) / 100.0).
void changerEtatCommande(SourceDonnees& source, const DemandeEtat& demande, ResultatEtat& resultat);

// La même chose dans la base, en une transaction, écrite d'avance sur la
// caisse ; sans réponse du serveur, elle y reste (Issue::GardeSurCaisse) et
// part avec les autres sauvegardes gardées.
void changerEtatCommandeBase(SourceDonnees& source, const DemandeEtat& demande,
                             ResultatEtat& resultat);

// Envoie un changement gardé sur la caisse, daté de « quand », sous son
// identifiant : jamais appliqué deux fois. Vrai s'il est sur le serveur, ou
// tranché (« refuse » : l'état que la commande a pris depuis ne le permet
// plus, ou le numéro n'y est plus).
bool envoyerEtatGarde(SourceDonnees& source, const ChangementEtat& etat, std::time_t quand,
                      const char* id, ResultatEtat& resultat, bool& refuse);
