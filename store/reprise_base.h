// Une sauvegarde sur le serveur, essayée et reprise : la sortie d'une
// session et le changement d'état d'une commande au comptoir suivent les
// mêmes règles. Chaque essai est une transaction qui commence par écrire
// l'identifiant de la sauvegarde dans « sauvegardes » (I3) ; un essai dont la
// validation n'a pas eu de réponse se vérifie par cet identifiant avant
// toute reprise, et n'est donc jamais appliqué deux fois.
//
// Une sauvegarde dure 40 s au plus, reprises comprises : la connexion (10 s
// au plus, partagés entre les serveurs de base.conf), chaque réponse (15 s au
// plus), une ligne tenue ailleurs (10 s, quel que soit le réglage du
// serveur, puis fin sans reprise), un serveur qui ne répond pas (30 s au plus,
// annoncé une fois ; Ctrl-C y met fin).
#pragma once

#include "store/attente.h"
#include "store/compte_rendu.h"
#include "store/serveur/base.h"

#include <cstdint>
#include <libpq-fe.h>

// Ce qu'un essai a donné. Muet : le serveur n'a pas répondu (injoignable,
// connexion perdue ou abandonnée, ligne tenue au-delà de lock_timeout).
enum class Essai {
    Fait,        // validé par cet essai, ou tranché sans rien écrire (un refus)
    DejaFaite,   // l'identifiant est déjà là : un essai d'avant a été validé (I3)
    Reprendre,   // sacrifié par le serveur (sérialisation, interblocage)
    Perdue,      // connexion perdue avant le COMMIT : rien n'a été appliqué
    Incertain,   // perdue après le COMMIT : on ne sait pas
    Injoignable, // pas de connexion
    Verrou,      // lock_timeout : pas repris, rien n'a été appliqué
    Echec,       // refusé par le serveur
    Repli,       // la cagnotte a changé : la fusion verrouillée prend la suite
};

// Une ligne que d'autres tiennent fait attendre la sauvegarde 10 s au plus.
constexpr const char* DELAI_VERROU = "SET LOCAL lock_timeout = '10s'";

// Ce que dit l'erreur d'un essai dont la connexion a tenu (« incertaine » :
// un essai d'avant a pu être validé).
Essai jugerErreur(const PGresult* erreur, bool incertaine, char (&raison)[TAILLE_RAISON]);

// La fin d'un essai dont les requêtes ont été faites (« fait ») ou ont
// échoué sur « erreur » (libéré) : COMMIT, ou ROLLBACK et ce qu'on peut en
// conclure.
Essai validerEssai(PGconn* c, bool fait, PGresult* erreur, bool incertaine,
                   char (&raison)[TAILLE_RAISON]);

// Une sauvegarde à envoyer : son identifiant, son essai, et ce qui en revient.
struct Envoi {
    const char* id;
    bool dejaTentee; // peut-être déjà validée : cherchée d'abord sur le serveur
    // Un essai sur la connexion « c » ; « raison » reçoit le texte du
    // serveur quand il n'est pas fait.
    Essai (*essayer)(PGconn* c, const char* id, bool incertaine, void* contexte,
                     char (&raison)[TAILLE_RAISON]);
    // Après un essai dont le COMMIT est parti (fait ou incertain) : ce qu'il
    // a fait est ce qu'on retient. Peut être nul.
    void (*parti)(void* contexte);
    void* contexte;
    std::int64_t* numero; // validée d'avant : l'id de sa commande (peut être nul)
    bool garder;          // la connexion d'un essai fait reste à la source
    // Ce qui en revient.
    char serveur[512]; // pour nommer la base
    bool sansReponse;  // manquée faute de réponse du serveur
    char explication[TAILLE_EXPLICATION];
};

// Les essais, bornés en nombre et en temps, sur la connexion de la source
// puis sur des neuves ; vrai si la sauvegarde est validée, une seule fois.
// Sinon « explication » dit pourquoi, une ligne pour le compte rendu.
bool envoyerAvecReprises(SourceDonnees& source, Envoi& envoi);

// Fait ou non : une sauvegarde manquée ne garde aucune remarque, et son
// explication est dite une fois, par le premier résultat annoncé.
void conclureResultat(ResultatFichier& resultat, bool fait, bool sansReponse,
                      const char* explication);

// Sans réponse du serveur, la sauvegarde écrite d'avance (« protection »)
// reste sur la caisse (Issue::GardeSurCaisse) ; si même elle n'a pas pu
// l'être, ses changements sont perdus, et « r » le dit.
void garderOuPerdre(const EtatProtection& protection, ResultatFichier& r);
