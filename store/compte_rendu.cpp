/*
 * Keeps the record of what a save did to one file and later turns it into warnings.
 * commencerResultat must come first, because the other functions add to the counters and fields it
 * resets. While the save runs, ajouterRemarque, noterEchec and relectureEntiere fill the record
 * without printing. Afterwards resultatComplet reduces it to a yes or no, and annoncerResultat
 * words it through the helpers of the unnamed namespace, which only read it.
 */
#include "store/compte_rendu.h"

#include "shell/texte/chemins.h"
#include "shell/texte/deux_decimales.h"
#include "shell/texte/sortie.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Any genre other than Articles reads as a client, Commandes included.
const char* sorteDeLigne(Genre genre) {
    return genre == Genre::Articles ? "article" : "client";
}

// The result supplies the file name and the kind of row, the remark supplies the key. The switch
// has no default, so a new SorteRemarque without a case here would be counted by ajouterRemarque
// but print nothing.
void annoncerRemarque(const ResultatFichier& r, const Remarque& m) {
    const char* sorte = sorteDeLigne(r.genre);
    switch (m.sorte) {
    case SorteRemarque::SupprimeAilleurs:
        avertirf("Attention : %s, %s %d : supprimé par une autre session, les changements de "
                 "cette session ne sont pas enregistrés.\n",
                 r.nom, sorte, m.cle);
        break;
    case SorteRemarque::AjouteAilleurs:
        avertirf("Attention : %s, %s %d : ajouté aussi par une autre session, c'est sa version "
                 "qui est gardée.\n",
                 r.nom, sorte, m.cle);
        break;
    case SorteRemarque::TablePleine:
        avertirf("Attention : %s, %s %d : le fichier a déjà %d lignes, cet ajout n'est pas "
                 "enregistré.\n",
                 r.nom, sorte, m.cle, TAILLE_MAX);
        break;
    case SorteRemarque::CagnotteDepensee:
        avertirf("Attention : %s, %s %d : la cagnotte a été dépensée entre-temps par une autre "
                 "session, la déduction de %.2f n'est pas enregistrée.\n",
                 r.nom, sorte, m.cle, deuxDecimales(m.montant));
        break;
    case SorteRemarque::ChangeAilleursSupprime:
        avertirf("Attention : %s, %s %d : changé par une autre session, supprimé quand même.\n",
                 r.nom, sorte, m.cle);
        break;
    }
}

// La cause d'un échec en quelques mots, dans « texte ».
void decrireCause(const ResultatFichier& r, char (&texte)[256]) {
    // The buffer is taken by reference to an array, so sizeof gives its 256 bytes and snprintf
    // cuts a longer cause short, still terminated.
    switch (r.raison) {
    case Raison::Systeme:
        std::snprintf(texte, sizeof texte, "%s", causeFichier(r.erreur));
        break;
    case Raison::IllisibleDepuis:
        std::snprintf(texte, sizeof texte,
                      "changé depuis le chargement, il ne se relit plus : enregistrement "
                      "illisible ligne %lld",
                      r.ligne);
        break;
    case Raison::TropDeLignes:
        std::snprintf(texte, sizeof texte,
                      "changé depuis le chargement, il a plus de %d lignes : la ligne %lld ne "
                      "tient plus",
                      TAILLE_MAX, r.ligne);
        break;
    case Raison::CommandeEchouee:
        std::snprintf(texte, sizeof texte,
                      "la commande n'a pas pu être enregistrée : ni crédit ni déduction de cette "
                      "session");
        break;
    case Raison::ClientsEchoue:
        std::snprintf(texte, sizeof texte, "%s n'a pas pu être écrit", CHEMIN_CLIENTS);
        break;
    case Raison::ClientSupprime:
        std::snprintf(texte, sizeof texte, "le client %d a été supprimé par une autre session",
                      r.client);
        break;
    case Raison::Serveur:
    case Raison::ServeurMuet:
        // annoncerEchec returns before calling here for these two reasons; the empty string keeps
        // the buffer readable whatever the reason.
        texte[0] = '\0';
        break;
    }
}

void annoncerEchec(const ResultatFichier& r) {
    if (r.raison == Raison::Serveur || r.raison == Raison::ServeurMuet) {
        avertir(r.explication); // une seule fois par sauvegarde : les suivants sont vides
        return;
    }
    char cause[256];
    decrireCause(r, cause);
    switch (r.genre) {
    case Genre::Articles:
        avertir("\n Problème ouverture ficher\n");
        avertirf("Attention : %s n'a pas été enregistré (%s).\n", r.nom, cause);
        break;
    case Genre::Clients:
        // A system error on the clients goes out through avertirSysteme with the errno stored in
        // the result, since the global errno may have changed since the failure.
        if (r.raison == Raison::Systeme) {
            avertirSysteme("fopen", r.erreur);
        } else {
            avertirf("Attention : %s n'a pas été enregistré (%s).\n", r.nom, cause);
        }
        break;
    case Genre::Commandes:
        if (r.raison == Raison::ClientSupprime) {
            avertirf("Attention : la commande n'est pas enregistrée dans %s : %s.\n", r.nom, cause);
        } else {
            avertirf("Attention : la commande n'a pas pu être enregistrée dans %s (%s).\n", r.nom,
                     cause);
        }
        break;
    }
}

} // namespace

// Losses are counted before the capacity test: a remark that finds the list full loses its
// message, yet still makes resultatComplet return false. ChangeAilleursSupprime is the one kind
// that is listed without counting as a loss.
void ajouterRemarque(Remarques& remarques, SorteRemarque sorte, std::int32_t cle, float montant) {
    if (sorte != SorteRemarque::ChangeAilleursSupprime) {
        ++remarques.pertes;
    }
    if (remarques.nb < TAILLE_REMARQUES) {
        remarques.liste[remarques.nb++] = Remarque{sorte, cle, montant};
    }
}

// Only the pointer to the name is kept, so the text must outlive the result. The character buffers
// are emptied by their first byte, and the old remarks stay in memory but are out of reach once nb
// is 0.
void commencerResultat(ResultatFichier& resultat, Genre genre, const char* nom) {
    resultat.genre = genre;
    resultat.nom = nom;
    resultat.issue = Issue::NonDemandee;
    // Just a starting value: annoncerResultat does not look at the reason while the issue is
    // NonDemandee.
    resultat.raison = Raison::Systeme;
    resultat.erreur = 0;
    resultat.ligne = 0;
    resultat.client = 0;
    resultat.lieu[0] = '\0';
    resultat.copieGardee = false;
    resultat.copie[0] = '\0';
    resultat.erreurRetour = 0;
    resultat.explication[0] = '\0';
    resultat.remarques.nb = 0;
    resultat.remarques.pertes = 0;
}

// Replaces these four fields together, so a later failure overwrites an earlier one and an omitted
// line number goes back to 0. Remarks, kept copy and erreurRetour survive. The client and the
// explanation are not set here: a caller whose reason needs them fills them in itself.
void noterEchec(ResultatFichier& resultat, Issue issue, Raison raison, int erreur,
                long long ligne) {
    resultat.issue = issue;
    resultat.raison = raison;
    resultat.erreur = erreur;
    resultat.ligne = ligne;
}

bool relectureEntiere(ResultatFichier& r, const ArretLecture& arret) {
    switch (arret.sorte) {
    case ArretLecture::Erreur:
        noterEchec(r, Issue::Refuse, Raison::Systeme, arret.erreur);
        return false;
    case ArretLecture::Illisible:
        // Les lignes que la relecture n'a pas atteintes ne sont pas supprimées.
        noterEchec(r, Issue::Refuse, Raison::IllisibleDepuis, 0, arret.ligne);
        return false;
    case ArretLecture::Plein:
        noterEchec(r, Issue::Refuse, Raison::TropDeLignes, 0, arret.ligne);
        return false;
    // The end of the file is the one stop that leaves the result untouched.
    case ArretLecture::Fin:
        break;
    }
    return true;
}

// An issue of Ecrit is not enough: a file written with one row refused for TablePleine has pertes
// at 1 and gives false, while one with only a ChangeAilleursSupprime remark gives true.
bool resultatComplet(const ResultatFichier& resultat) {
    return resultat.erreurRetour == 0 && resultat.remarques.pertes == 0 &&
           (resultat.issue == Issue::Ecrit || resultat.issue == Issue::NonDemandee);
}

void annoncerResultat(const ResultatFichier& r) {
    for (std::int32_t i = 0; i < r.remarques.nb; ++i) {
        annoncerRemarque(r, r.remarques.liste[i]);
    }
    if (r.copieGardee) {
        avertirf("Attention : l'ancien contenu de %s est conservé dans %s\n", r.nom, r.copie);
    }
    // The two issues left out, Ecrit and NonDemandee, have no failure to explain.
    if (r.issue == Issue::Refuse || r.issue == Issue::Echoue || r.issue == Issue::RefuseEtat ||
        r.issue == Issue::GardeSurCaisse) {
        annoncerEchec(r);
    }
    // Tested apart from the issue, so this warning can follow the failure message above. For the
    // orders it concerns a line that could not be taken back out; for the other files, old content
    // that could not be restored.
    if (r.erreurRetour != 0 && r.genre == Genre::Commandes) {
        avertirf("Attention : la commande n'a pas pu être retirée de %s (%s) : elle y reste "
                 "alors que %s n'a pas été écrit.\n",
                 r.nom, texteErreur(r.erreurRetour), CHEMIN_CLIENTS);
    } else if (r.erreurRetour != 0) {
        // Réécrit sur place, le fichier n'a pas pu reprendre ses anciens octets.
        avertirf("Attention : l'ancien contenu de %s n'a pas pu être remis en place (%s) : le "
                 "fichier peut être incomplet.\n",
                 r.nom, texteErreur(r.erreurRetour));
    }
}
