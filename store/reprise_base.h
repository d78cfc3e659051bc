// Une sauvegarde sur le serveur, essayée et reprise : la sortie d'une
// session et le changement d'état d'une commande au comptoir suivent les
// mêmes règles. Chaque essai est une transaction qui commence par écrire
// l'identifiant de la sauvegarde dans « sauvegardes » (I3) ; un essai dont la
// validation n'a pas eu de réponse se vérifie par cet identifiant avant
// toute reprise, et n'est donc jamais appliqué deux fois.
#pragma once

#include "store/compte_rendu.h"
#include "store/serveur/base.h"

#include <libpq-fe.h>

enum class Essai {
    Fait,      // validé, ou tranché sans rien écrire (refus) : fini
    Reprendre, // rien n'est écrit, on peut recommencer
    Incertain, // la validation est partie sans réponse
    Echec,     // rien n'est écrit, et recommencer n'y changerait rien
    Repli,     // propre à la sortie d'un client : la fusion verrouillée prend la suite
};

// Un essai sur la connexion « c », avec l'identifiant « id » ; « raison »
// reçoit le texte du serveur quand il n'est pas fait.
using Essayer = Essai (*)(PGconn* c, const char* id, void* contexte, char (&raison)[TAILLE_RAISON]);

// La fin d'un essai dont les requêtes ont été faites (« fait ») ou ont
// échoué sur « erreur » (libéré) : COMMIT, ou ROLLBACK et ce qu'on peut en
// conclure (sérialisation ou interblocage : à reprendre ; connexion perdue
// pendant la validation : incertain).
Essai validerEssai(PGconn* c, bool fait, PGresult* erreur, char (&raison)[TAILLE_RAISON]);

// Les essais, bornés, sur la connexion de la source puis sur des neuves ;
// vrai si un essai a fini (Essai::Fait), une seule fois. Sinon
// « explication » dit pourquoi, une ligne pour le compte rendu. « garder » :
// la connexion d'un essai fini reste à la source pour la suite, au lieu
// d'être fermée.
bool sauvegarderAvecReprises(SourceDonnees& source, Essayer essayer, void* contexte,
                             char (&explication)[TAILLE_EXPLICATION], bool garder);

// Fait ou non : une sauvegarde manquée ne garde aucune remarque, et son
// explication est dite une fois, par le premier résultat annoncé.
void conclureResultat(ResultatFichier& resultat, bool fait, const char* explication);
