#include "store/comptoir.h"

#include "store/attente.h"

#include "shell/texte/analyse.h"
#include "shell/texte/chemins.h"
#include "shell/texte/flux.h"
#include "store/disque/remplacement.h"
#include "store/disque/verrou.h"
#include "store/fichiers/fichiers.h"
#include "store/fichiers/journal_commandes.h"
#include "store/fichiers/journal_etats.h"
#include "store/fichiers/ligne_commande.h"
#include "store/fichiers/ligne_etat.h"
#include "store/fichiers/parcours_lignes.h"
#include "store/sauvegarde.h"
#include "store/tables/reserve.h"
#include "store/tables/suivi_etats.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ce que le changement lit et prépare sous le verrou, hors de la pile : une
// ligne de commande peut faire plusieurs Mio, la table des clients aussi.
struct TravailEtat {
    Changement changement; // ce que le changement écrit d'avance dit de lui
    char ligne[TAILLE_LIGNE_COMMANDE];
    CommandeEnregistree commande;
    TableClients clients;
    char contenu[TAILLE_CONTENU];
    Cible cible;
    std::size_t longueur;
    int indexClient; // -1 : le client n'existe plus
};

// Le numéro de la ligne : le sien, ou son rang pour une ligne d'avant la
// numérotation (qui commence par sa date). Faux pour un numéro illisible.
bool numeroDeLigne(const char* ligne, std::size_t longueur, long long rang, std::int64_t& numero) {
    const char* fin = ligne + longueur;
    const char* tab = ligne;
    bool chiffres = true;
    for (; tab < fin && *tab != '\t'; ++tab) {
        chiffres = chiffres && estChiffre(*tab);
    }
    if (!chiffres) {
        numero = rang;
        return true;
    }
    return analyserNumeroCommande(ligne, tab, numero);
}

enum class Trouvee { Oui, Non, Erreur };

// Ce que la recherche d'une commande retient d'une ligne à l'autre.
struct Recherche {
    std::int64_t numero;
    TravailEtat& t;
    bool trouvee;
};

// Seule la ligne du numéro est analysée en entier ; faux pour s'arrêter.
bool examinerCommande(SorteLigne sorte, const char* ligne, std::size_t longueur, long long rang,
                      void* contexte) {
    Recherche& r = *static_cast<Recherche*>(contexte);
    std::int64_t n = 0;
    if (sorte != SorteLigne::Entiere || !numeroDeLigne(ligne, longueur, rang, n) || n != r.numero ||
        analyserCommande(ligne, longueur, r.t.commande).raison != nullptr) {
        return true;
    }
    if (!r.t.commande.numerotee) {
        r.t.commande.numero = rang;
    }
    r.trouvee = true;
    return false;
}

// La première commande lisible de ce numéro dans donnee/commandes.txt, en un
// passage ; « modele » reçoit l'état du fichier.
Trouvee trouverCommande(std::int64_t numero, TravailEtat& t, struct stat& modele, int& erreur) {
    int fd = ouvrirFichierOrdinaire(CHEMIN_COMMANDES, erreur);
    if (fd < 0) {
        return Trouvee::Erreur;
    }
    if (!etatOrdinaire(fd, modele, erreur)) {
        ::close(fd);
        return Trouvee::Erreur;
    }
    Recherche r{numero, t, false};
    if (!parcourirLignes(fd, t.ligne, sizeof t.ligne, examinerCommande, &r, erreur)) {
        return Trouvee::Erreur;
    }
    return r.trouvee ? Trouvee::Oui : Trouvee::Non;
}

// Ce que le rejeu de l'histoire d'une commande retient.
struct Rejeu {
    std::int64_t numero;
    EtatCommande etat;
};

bool rejouerLigne(SorteLigne sorte, const char* ligne, std::size_t longueur, long long,
                  void* contexte) {
    Rejeu& r = *static_cast<Rejeu*>(contexte);
    std::int64_t n = 0;
    LigneEtat lue;
    if (sorte == SorteLigne::Entiere && numeroDeLigneEtat(ligne, longueur, n) && n == r.numero &&
        analyserLigneEtat(ligne, longueur, lue) == nullptr) {
        rejouerChangement(r.etat, lue.etat);
    }
    return true;
}

// L'état de la commande d'après donnee/etats_commandes.txt : ses changements
// rejoués dans l'ordre, ceux qui ne sont pas permis ignorés. Sans le fichier,
// aucun changement encore.
bool lireEtatActuel(std::int64_t numero, TravailEtat& t, EtatCommande& etat, int& erreur) {
    etat = EtatCommande::APreparer;
    int fd = ouvrirFichierOrdinaire(CHEMIN_ETATS_COMMANDES, erreur);
    if (fd < 0) {
        return erreur == ENOENT;
    }
    Rejeu r{numero, EtatCommande::APreparer};
    bool lu = parcourirLignes(fd, t.ligne, sizeof t.ligne, rejouerLigne, &r, erreur);
    etat = r.etat;
    return lu;
}

// Annulation : donnee/client.txt relu maintenant, la cagnotte du client
// changée, le nouveau contenu prêt à remplacer l'ancien ; rien n'est écrit.
// Faux (résultat des clients dit) si le fichier ne se relit pas en entier :
// il ne sera pas remplacé, et l'annulation n'est pas faite.
bool preparerCagnotte(TravailEtat& t, ResultatEtat& r) {
    ResultatFichier& rc = r.clients;
    ArretLecture arret;
    std::int32_t nb = relireClients(t.clients, arret);
    if (!relectureEntiere(rc, arret)) {
        return false;
    }
    const CommandeEnregistree& k = t.commande;
    t.indexClient = trouver_index_client(k.client, t.clients.numClient, nb);
    r.clientExiste = t.indexClient >= 0;
    if (!r.clientExiste) {
        return true; // supprimé depuis : aucune cagnotte à rendre
    }
    float& cagnotte = t.clients.cagnotte[t.indexClient];
    r.cagnotteAvant = cagnotte;
    cagnotte = cagnotteApresAnnulation(cagnotte, k.deduit, k.credit);
    r.cagnotteApres = cagnotte;
    t.longueur = 0;
    int erreur = 0;
    if (!formaterClients(t.clients, nb, t.contenu, t.longueur)) {
        noterEchec(rc, Issue::Echoue, Raison::Systeme, ENOBUFS);
        return false;
    }
    if (!preparerRemplacement(CHEMIN_CLIENTS, t.cible, erreur)) {
        noterEchec(rc, Issue::Echoue, Raison::Systeme, erreur);
        return false;
    }
    return true;
}

void enregistrerEcritDAvance(const DemandeEtat& demande, const struct stat& modele,
                             const char* ligne, std::size_t longueur, TravailEtat& t,
                             ResultatEtat& r);

// La ligne d'état d'abord, mise sur disque ; puis, pour une annulation, les
// clients. Si les clients ne peuvent pas être écrits, la ligne est retirée :
// les deux ou aucun.
void enregistrer(const DemandeEtat& demande, const struct stat& modele, TravailEtat& t,
                 ResultatEtat& r) {
    char ligne[TAILLE_LIGNE_ETAT];
    std::size_t longueur = 0;
    if (!ecrireLigneEtat(demande.numero, demande.quand, demande.vers, ligne, longueur)) {
        noterEchec(r.etats, Issue::Echoue, Raison::Systeme, EOVERFLOW);
        return;
    }
    // Écrit d'avance : la ligne d'état et ce que deviendra le fichier des
    // clients ; une caisse tuée en route est terminée par la suivante.
    Changement& c = t.changement;
    c.sorte = SorteSauvegarde::EtatCommande;
    c.etat =
        ChangementEtat{demande.numero, t.commande.client, static_cast<std::uint8_t>(demande.vers),
                       r.cagnotteApres - r.cagnotteAvant};
    Avance avance;
    commencerAvance(avance, c, false);
    int erreur = 0;
    off_t taille = 0;
    if (avance.texte != nullptr) {
        Attente& a = *avance.attente;
        if (!tailleCommandes(taille, erreur, CHEMIN_ETATS_COMMANDES)) {
            taille = 0;
        }
        std::memcpy(a.ligne, ligne, longueur);
        a.longueurLigne = longueur;
        a.ligneEtat = true;
        a.tailleCommandesAvant = static_cast<std::uint64_t>(taille);
        if (demande.vers == EtatCommande::Annulee && r.clientExiste) {
            PartieAttente& p = a.clients;
            p.ecrite = true;
            empreinteActuelle(CHEMIN_CLIENTS, p.present, p.avant, erreur);
            p.apres = empreinteOctets(t.contenu, t.longueur);
            p.copierAvant = false;
            p.contenu = t.contenu;
            p.longueur = t.longueur;
        }
    }
    if (!ecrireAvance(avance)) {
        noterEchec(r.etats, Issue::Echoue, Raison::Systeme, avance.etat.erreur);
        finirAvance(avance);
        return;
    }
    enregistrerEcritDAvance(demande, modele, ligne, longueur, t, r);
    r.protection = avance.etat;
    finirAvance(avance);
}

void enregistrerEcritDAvance(const DemandeEtat& demande, const struct stat& modele,
                             const char* ligne, std::size_t longueur, TravailEtat& t,
                             ResultatEtat& r) {
    AjoutEtat ajout;
    int erreur = 0;
    if (!ajouterEtat(ligne, longueur, modele, ajout, erreur, r.etats.erreurRetour)) {
        noterEchec(r.etats, Issue::Echoue, Raison::Systeme, erreur);
        if (demande.vers == EtatCommande::Annulee && r.clientExiste) {
            noterEchec(r.clients, Issue::Refuse, Raison::CommandeEchouee, 0);
        }
        return;
    }
    r.etats.issue = Issue::Ecrit;
    if (demande.vers == EtatCommande::Annulee && r.clientExiste) {
        if (!remplacerFichier(t.cible, t.contenu, t.longueur, erreur, &r.clients.erreurRetour)) {
            noterEchec(r.clients, Issue::Echoue, Raison::Systeme, erreur);
            if (!retirerEtat(ajout, erreur)) {
                r.etats.erreurRetour = erreur;
            }
            noterEchec(r.etats, Issue::Refuse, Raison::ClientsEchoue, 0);
            return;
        }
        r.clients.issue = Issue::Ecrit;
    }
    r.fait = true;
}

// Sous le verrou : la commande, son état, puis le changement s'il est permis.
void changerSousVerrou(const DemandeEtat& demande, TravailEtat& t, ResultatEtat& r) {
    struct stat modele;
    int erreur = 0;
    switch (trouverCommande(demande.numero, t, modele, erreur)) {
    case Trouvee::Erreur:
        r.etats.nom = CHEMIN_COMMANDES;
        noterEchec(r.etats, Issue::Echoue, Raison::Systeme, erreur);
        return;
    case Trouvee::Non:
        return;
    case Trouvee::Oui:
        break;
    }
    r.connue = true;
    r.client = t.commande.client;
    if (!t.commande.numerotee) {
        // Comptée retirée, sans histoire : rien ne la change plus.
        r.anterieure = true;
        r.avant = EtatCommande::Retiree;
        r.etats.issue = Issue::RefuseEtat;
        return;
    }
    if (!lireEtatActuel(demande.numero, t, r.avant, erreur)) {
        noterEchec(r.etats, Issue::Echoue, Raison::Systeme, erreur);
        return;
    }
    if (!transitionPermise(r.avant, demande.vers)) {
        r.etats.issue = Issue::RefuseEtat;
        return;
    }
    if (demande.vers == EtatCommande::Annulee && !preparerCagnotte(t, r)) {
        r.etats.issue = Issue::Refuse;
        r.etats.raison = Raison::ClientsEchoue;
        return;
    }
    enregistrer(demande, modele, t, r);
}

struct TacheEtat {
    const DemandeEtat& demande;
    TravailEtat& t;
    ResultatEtat& r;
};

void changerSousVerrou(void* contexte) {
    TacheEtat& c = *static_cast<TacheEtat*>(contexte);
    changerSousVerrou(c.demande, c.t, c.r);
}

} // namespace

void changerEtatCommande(SourceDonnees& source, const DemandeEtat& demande,
                         ResultatEtat& resultat) {
    resultat.protection = EtatProtection{Protection::Aucune, 0};
    if (source.enBase) {
        changerEtatCommandeBase(source, demande, resultat);
        return;
    }
    resultat.connue = false;
    resultat.anterieure = false;
    resultat.avant = EtatCommande::APreparer;
    resultat.fait = false;
    resultat.client = 0;
    resultat.clientExiste = false;
    resultat.cagnotteAvant = 0.0f;
    resultat.cagnotteApres = 0.0f;
    commencerResultat(resultat.etats, Genre::Commandes, CHEMIN_ETATS_COMMANDES);
    commencerResultat(resultat.clients, Genre::Clients, CHEMIN_CLIENTS);
    TravailEtat* t = reserver<TravailEtat>();
    if (t == nullptr) {
        noterEchec(resultat.etats, Issue::Echoue, Raison::Systeme, ENOMEM);
        return;
    }
    // Le même verrou que toute sauvegarde : deux caisses qui changent la
    // même commande passent l'une après l'autre, et la seconde voit l'état
    // que la première a laissé, sauvegardes tuées en route comprises.
    TacheEtat c{demande, *t, resultat};
    sauvegarderSousVerrou(changerSousVerrou, &c);
    rendre(t);
}
