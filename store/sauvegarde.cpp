#include "store/sauvegarde.h"

#include "shell/texte/flux.h"
#include "store/disque/remplacement.h"
#include "store/disque/verrou.h"
#include "store/fichiers/fichiers.h"
#include "store/fichiers/journal_commandes.h"
#include "store/fusion.h"
#include "store/sauvegarde_base.h"
#include "store/tables/lignes.h"
#include "store/tables/reserve.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Ce que le fichier est devenu depuis le chargement.
enum class Depuis { Inchange, Change, Illisible };

// Un fichier qui ne se lit pas maintenant ne dit pas s'il a changé : il ne
// sera pas remplacé.
Depuis depuisLeChargement(const char* chemin, const FichierCharge& fichier, int& erreur) {
    int fd = ouvrirFichierOrdinaire(chemin, erreur);
    if (fd < 0) {
        return Depuis::Illisible;
    }
    Empreinte empreinte;
    bool lu = prendreEmpreinte(fd, empreinte, erreur);
    ::close(fd);
    if (!lu) {
        return Depuis::Illisible;
    }
    bool memes = fichier.present && empreinte.taille == fichier.empreinte.taille &&
                 empreinte.hachage == fichier.empreinte.hachage;
    return memes ? Depuis::Inchange : Depuis::Change;
}

// Ce qui distingue les deux fichiers pour la sauvegarde : leur description,
// leur relecture et leurs changements dans celui de la session.
std::int32_t relire(TableArticles& t, ArretLecture& arret) {
    return relireArticles(t, arret);
}
std::int32_t relire(TableClients& t, ArretLecture& arret) {
    return relireClients(t, arret);
}
Genre genreDe(const TableArticles&) {
    return Genre::Articles;
}
Genre genreDe(const TableClients&) {
    return Genre::Clients;
}
VueChangements changementsDe(const TableArticles&, const Changement& c) {
    return vueChangements(c.articles);
}
VueChangements changementsDe(const TableClients&, const Changement& c) {
    return vueChangements(c.clients);
}

// Le nouveau contenu d'un fichier, prêt à remplacer l'ancien.
template <typename Table> struct Preparation {
    Cible cible;
    bool copierAvant; // garder d'abord l'ancien contenu dans une copie
    std::size_t longueur;
    TravailSauvegarde<Table>* travail = nullptr; // le contenu, le fichier relu, la fusion
    bool reserve = false;                        // réservé pour cet appel : à rendre
};

void echouer(ResultatFichier& r, Issue issue, Raison raison, int erreur, long long ligne = 0) {
    r.issue = issue;
    r.raison = raison;
    r.erreur = erreur;
    r.ligne = ligne;
}

// Le travail que la session a réservé avec la table, sinon un pour l'appel.
template <typename Table>
bool prendreTravail(const Table& nos, Preparation<Table>& p, ResultatFichier& r) {
    p.reserve = nos.travail == nullptr;
    p.travail = p.reserve ? reserver<TravailSauvegarde<Table>>() : nos.travail;
    if (p.travail == nullptr) {
        echouer(r, Issue::Echoue, Raison::Systeme, ENOMEM);
        return false;
    }
    return true;
}

template <typename Table> void rendreTravail(Preparation<Table>& p) {
    if (p.reserve) {
        rendre(p.travail);
    }
    p.travail = nullptr;
}

// Relit un fichier changé depuis le chargement et y applique les changements
// de la session ; faux (résultat refusé) s'il ne se relit pas en entier.
template <typename Table>
bool relireEtFusionner(const Table& nos, const Changement& changement, DeductionEnCours& deduction,
                       ResultatFichier& r, Preparation<Table>& p, const Table*& aEcrire,
                       std::int32_t& nb) {
    ArretLecture arret;
    TravailSauvegarde<Table>& t = *p.travail;
    std::int32_t nbLeurs = relire(t.leurs, arret);
    if (!relectureEntiere(r, arret)) {
        return false;
    }
    // I6 : seuls les changements de la session, sur le fichier du moment.
    nb = fusionnerChangements(changementsDe(nos, changement), octetsLignes(t.leurs), nbLeurs,
                              octetsLignes(t.fusion), r.remarques, deduction, t.index);
    aEcrire = &t.fusion;
    return true;
}

// Sous le verrou : ce qu'il faut écrire, sans rien toucher encore.
template <typename Table>
bool preparer(const Table& nos, std::int32_t nbNos, const Changement& changement,
              DeductionEnCours& deduction, ResultatFichier& r, Preparation<Table>& p) {
    const DescriptionTable& d = decrire(nos);
    const FichierCharge& origine = nos.origine.fichier;
    if (origine.chargee && origine.erreur != 0) {
        echouer(r, Issue::Refuse, Raison::Systeme,
                origine.erreur); // I4 : jamais lu, jamais remplacé
        return false;
    }
    if (!prendreTravail(nos, p, r)) {
        return false;
    }
    int erreur = 0;
    if (!preparerRemplacement(d.chemin, p.cible, erreur)) {
        echouer(r, Issue::Echoue, Raison::Systeme, erreur);
        return false;
    }
    const Table* aEcrire = &nos;
    std::int32_t nb = nbNos;
    p.copierAvant = nos.suiteNonChargee;
    if (origine.chargee && p.cible.existe) {
        switch (depuisLeChargement(d.chemin, origine, erreur)) {
        case Depuis::Illisible:
            echouer(r, Issue::Refuse, Raison::Systeme, erreur);
            return false;
        case Depuis::Change:
            if (!relireEtFusionner(nos, changement, deduction, r, p, aEcrire, nb)) {
                return false;
            }
            p.copierAvant = false; // relu en entier : rien qui ne soit dans le nouveau contenu
            break;
        case Depuis::Inchange:
            // Le fichier est encore celui du chargement : ses lignes et les
            // changements de la session donnent exactement les nôtres.
            break;
        }
    }
    p.longueur = 0;
    if (!formaterLignes(d, octetsLignes(*aEcrire), nb, p.travail->contenu, p.longueur)) {
        echouer(r, Issue::Echoue, Raison::Systeme, ENOBUFS);
        return false;
    }
    return true;
}

// La copie s'il le faut, puis le remplacement.
template <typename Table> bool ecrire(Table& nos, Preparation<Table>& p, ResultatFichier& r) {
    const DescriptionTable& d = decrire(nos);
    int erreur = 0;
    // Un fichier disparu depuis le chargement n'a plus rien à garder.
    if (p.copierAvant && p.cible.existe) {
        if (!garderCopie(d.chemin, d.copie, r.copie, erreur)) {
            echouer(r, Issue::Echoue, Raison::Systeme, erreur);
            return false;
        }
        r.copieGardee = true;
    }
    // I1 : un seul rename, ou la réécriture sur place qui remet les anciens octets.
    if (!remplacerFichier(p.cible, p.travail->contenu, p.longueur, erreur, &r.erreurRetour)) {
        echouer(r, Issue::Echoue, Raison::Systeme, erreur);
        return false;
    }
    r.issue = Issue::Ecrit;
    nos.suiteNonChargee = false;
    return true;
}

template <typename Table>
void sauverFichier(Table& nos, std::int32_t nbNos, const Changement& changement,
                   ResultatFichier& r) {
    commencerResultat(r, genreDe(nos), decrire(nos).chemin);
    Preparation<Table> p;
    DeductionEnCours sansDeduction{nullptr, true};
    if (preparer(nos, nbNos, changement, sansDeduction, r, p)) {
        ecrire(nos, p, r);
    }
    rendreTravail(p);
}

// Le changement de la session et les index de son calcul : dans le travail
// réservé avec ses clients s'il y en a un (rien ne manque en partant), sinon
// réservés pour l'appel.
struct Preparatifs {
    Changement* changement;
    IndexFusion* index;
    bool reserves;
};

bool prendreChangement(const TableClients& clients, Preparatifs& p) {
    p.reserves = clients.travail == nullptr;
    if (!p.reserves) {
        p.changement = &clients.travail->changement;
        p.index = &clients.travail->index;
        return true;
    }
    p.changement = reserver<Changement>();
    p.index = p.changement == nullptr ? nullptr : reserver<IndexFusion>();
    return p.index != nullptr;
}

void rendreChangement(Preparatifs& p) {
    if (p.reserves) {
        rendre(p.index);
        rendre(p.changement);
    }
}

// Verrou et signal de taille, pris au début de l'étape et rendus à la fin.
struct Etape {
    VerrouDonnee verrou;
    SansSignalTaille taille;
};

// I7 : tout l'appel sous le verrou de donnee/, rien d'imprimé avant de le rendre.
void commencerEtape(Etape& e) {
    verrouillerDonnee(e.verrou);
    ignorerSignalTaille(e.taille);
}

void finirEtape(Etape& e) {
    retablirSignalTaille(e.taille);
    deverrouillerDonnee(e.verrou);
}

// La commande d'abord ; faux si elle n'a pas pu être enregistrée (résultat
// échoué), vrai aussi quand il n'y avait rien à enregistrer.
bool enregistrerCommande(const Commande& commande, float deduit, ResultatFichier& r,
                         off_t& tailleAvant) {
    if (commande.nbLignes <= 0) {
        return true; // un panier vide n'est pas une commande
    }
    LigneCommande* ligne = reserver<LigneCommande>();
    if (ligne == nullptr) {
        echouer(r, Issue::Echoue, Raison::Systeme, ENOMEM);
        return false;
    }
    std::size_t longueur = 0;
    int erreur = EOVERFLOW;
    bool ajoutee = formaterCommande(commande, deduit, ligne->octets, longueur) &&
                   ajouterCommande(ligne->octets, longueur, tailleAvant, erreur, r.erreurRetour);
    rendre(ligne);
    if (ajoutee) {
        r.issue = Issue::Ecrit;
        return true;
    }
    // Sans le fichier, le magasin n'a pas demandé l'enregistrement.
    if (erreur == ENOENT) {
        return true;
    }
    echouer(r, Issue::Echoue, Raison::Systeme, erreur);
    return false;
}

// Sur les fichiers, sous le verrou : la commande d'abord, puis les clients
// (I2 : les deux ou aucun).
void enregistrerClientFichiers(TableClients& clients, std::int32_t nbClients,
                               const Changement& changement, ResultatsClient& resultats) {
    ResultatFichier& rc = resultats.clients;
    ResultatFichier& rk = resultats.commande;
    const Commande& commande = changement.commande;
    DeductionEnCours deduction{&changement.deduction, true};
    Etape etape;
    commencerEtape(etape);
    Preparation<TableClients> p;
    off_t tailleAvant = 0;
    if (!preparer(clients, nbClients, changement, deduction, rc, p)) {
        if (commande.nbLignes > 0 && commandesDemandees()) {
            echouer(rk, Issue::Refuse, Raison::ClientsEchoue, 0);
        }
    } else {
        // I5 : la commande dit ce qui a vraiment été déduit.
        resultats.deduitEnregistre = deduction.appliquee ? changement.deduction.montant : 0.0f;
        if (!enregistrerCommande(commande, resultats.deduitEnregistre, rk, tailleAvant)) {
            echouer(rc, Issue::Refuse, Raison::CommandeEchouee, 0);
        } else if (!ecrire(clients, p, rc) && rk.issue == Issue::Ecrit) {
            // I2 : la commande repart avec les clients.
            int erreur = 0;
            if (!retirerCommande(tailleAvant, erreur)) {
                rk.erreurRetour = erreur;
            }
            echouer(rk, Issue::Refuse, Raison::ClientsEchoue, 0);
        }
    }
    finirEtape(etape);
    rendreTravail(p);
}

} // namespace

bool chargerDonnees(SourceDonnees& source, TableArticles& articles, std::int32_t& nbArticles,
                    TableClients& clients, std::int32_t& nbClients) {
    if (source.enBase) {
        return chargerDepuisBase(source, articles, nbArticles, clients, nbClients);
    }
    nbArticles = chargementArticles(articles, TAILLE_MAX);
    nbClients = charger_clients(clients, TAILLE_MAX);
    nbArticles = nbArticles < 0 ? 0 : nbArticles;
    nbClients = nbClients < 0 ? 0 : nbClients;
    return true;
}

void enregistrerResponsable(SourceDonnees& source, TableArticles& articles, std::int32_t nbArticles,
                            TableClients& clients, std::int32_t nbClients,
                            ResultatsResponsable& resultats) {
    Preparatifs p;
    if (!prendreChangement(clients, p)) {
        commencerResultat(resultats.articles, Genre::Articles, CHEMIN_ARTICLES);
        commencerResultat(resultats.clients, Genre::Clients, CHEMIN_CLIENTS);
        echouer(resultats.articles, Issue::Echoue, Raison::Systeme, ENOMEM);
        echouer(resultats.clients, Issue::Echoue, Raison::Systeme, ENOMEM);
    } else {
        // Une seule valeur pour les deux demeures : ce que la session a changé.
        Changement* c = p.changement;
        calculerChangement(&articles, nbArticles, clients, nbClients, nullptr, nullptr, *c,
                           *p.index);
        if (source.enBase) {
            // Dans la base : ni verrou de donnee/, une transaction du serveur.
            enregistrerResponsableBase(source, *c, resultats);
        } else {
            Etape etape;
            commencerEtape(etape);
            sauverFichier(articles, nbArticles, *c, resultats.articles);
            sauverFichier(clients, nbClients, *c, resultats.clients);
            finirEtape(etape);
        }
    }
    rendreChangement(p);
}

void enregistrerClient(SourceDonnees& source, TableClients& clients, std::int32_t nbClients,
                       const SortieClient& sortie, ResultatsClient& resultats) {
    ResultatFichier& rc = resultats.clients;
    ResultatFichier& rk = resultats.commande;
    commencerResultat(rc, Genre::Clients, CHEMIN_CLIENTS);
    commencerResultat(rk, Genre::Commandes, CHEMIN_COMMANDES);
    resultats.deduitEnregistre = 0.0f;
    Preparatifs p;
    if (!prendreChangement(clients, p)) {
        echouer(rc, Issue::Echoue, Raison::Systeme, ENOMEM);
        if (sortie.commande->nbLignes > 0) {
            echouer(rk, Issue::Echoue, Raison::Systeme, ENOMEM);
        }
        rendreChangement(p);
        return;
    }
    // La déduction, posée une fois : les deux demeures la lisent du changement.
    const DeductionSortie deduction = {sortie.commande->numClient, sortie.deduit,
                                       sortie.cagnotteAvantDeduction};
    calculerChangement(nullptr, 0, clients, nbClients, &deduction, sortie.commande, *p.changement,
                       *p.index);
    if (source.enBase) {
        enregistrerClientBase(source, *p.changement, resultats);
    } else {
        enregistrerClientFichiers(clients, nbClients, *p.changement, resultats);
    }
    rendreChangement(p);
    if (rc.issue != Issue::Ecrit) {
        resultats.deduitEnregistre = 0.0f;
    }
}

namespace {

// Un seul fichier, avec ses messages : l'écrivain de chaque fichier de données.
template <typename Table> bool sauverEtAnnoncer(Table& table, std::int32_t nb) {
    ResultatFichier* r = reserver<ResultatFichier>(); // une remarque possible par ligne
    Changement* c = r == nullptr ? nullptr : reserver<Changement>();
    IndexFusion* index = c == nullptr ? nullptr : reserver<IndexFusion>();
    if (index == nullptr) {
        rendre(c);
        rendre(r);
        signalerReserveImpossible();
        return false;
    }
    const DescriptionTable& d = decrire(table);
    calculerChangements(d, octetsLignes(table.origine), table.origine.nb, octetsLignes(table), nb,
                        changementsDe(table, *c), *index);
    rendre(index);
    Etape etape;
    commencerEtape(etape);
    sauverFichier(table, nb, *c, *r);
    finirEtape(etape);
    annoncerResultat(*r);
    bool complet = resultatComplet(*r);
    rendre(c);
    rendre(r);
    return complet;
}

} // namespace

bool sauvegardArticles(TableArticles& articles, std::int32_t nbArticles) {
    return sauverEtAnnoncer(articles, nbArticles);
}

bool sauvegarde_clients(TableClients& clients, std::int32_t nbClients) {
    return sauverEtAnnoncer(clients, nbClients);
}
