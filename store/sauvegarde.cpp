#include "store/sauvegarde.h"

#include "shell/texte/flux.h"
#include "store/disque/remplacement.h"
#include "store/disque/verrou.h"
#include "store/fichiers/fichiers.h"
#include "store/fusion.h"
#include "store/sauvegarde_base.h"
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

std::int32_t fusionnerSansDeduction(const TableArticles& nos, std::int32_t nbNos,
                                    const TableArticles& leurs, std::int32_t nbLeurs,
                                    TableArticles& resultat, Remarques& remarques, Deduction*,
                                    IndexFusion& index) {
    return fusionnerArticles(nos, nbNos, leurs, nbLeurs, resultat, remarques, index);
}

// Ce qui distingue les deux fichiers de données pour la sauvegarde.
template <typename Table> struct Description {
    Genre genre;
    const char* chemin;
    const char* copie;
    std::int32_t (*relire)(Table&, ArretLecture&);
    std::int32_t (*fusionner)(const Table&, std::int32_t, const Table&, std::int32_t, Table&,
                              Remarques&, Deduction*, IndexFusion&);
    bool (*formater)(const Table&, std::int32_t, char*, std::size_t&);
};

const Description<TableArticles> DESCRIPTION_ARTICLES = {Genre::Articles,        CHEMIN_ARTICLES,
                                                         COPIE_ARTICLES,         relireArticles,
                                                         fusionnerSansDeduction, formaterArticles};
const Description<TableClients> DESCRIPTION_CLIENTS = {Genre::Clients,   CHEMIN_CLIENTS,
                                                       COPIE_CLIENTS,    relireClients,
                                                       fusionnerClients, formaterClients};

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
bool relireEtFusionner(const Description<Table>& d, const Table& nos, std::int32_t nbNos,
                       Deduction* deduction, ResultatFichier& r, Preparation<Table>& p,
                       const Table*& aEcrire, std::int32_t& nb) {
    ArretLecture arret;
    TravailSauvegarde<Table>& t = *p.travail;
    std::int32_t nbLeurs = d.relire(t.leurs, arret);
    switch (arret.sorte) {
    case ArretLecture::Erreur:
        echouer(r, Issue::Refuse, Raison::Systeme, arret.erreur);
        return false;
    case ArretLecture::Illisible:
        // Les lignes que la relecture n'a pas atteintes ne sont pas supprimées.
        echouer(r, Issue::Refuse, Raison::IllisibleDepuis, 0, arret.ligne);
        return false;
    case ArretLecture::Plein:
        echouer(r, Issue::Refuse, Raison::TropDeLignes, 0, arret.ligne);
        return false;
    case ArretLecture::Fin:
        break;
    }
    nb = d.fusionner(nos, nbNos, t.leurs, nbLeurs, t.fusion, r.remarques, deduction, t.index);
    aEcrire = &t.fusion;
    return true;
}

// Sous le verrou : ce qu'il faut écrire, sans rien toucher encore.
template <typename Table>
bool preparer(const Description<Table>& d, const Table& nos, std::int32_t nbNos,
              Deduction* deduction, ResultatFichier& r, Preparation<Table>& p) {
    const FichierCharge& origine = nos.origine.fichier;
    if (origine.chargee && origine.erreur != 0) {
        echouer(r, Issue::Refuse, Raison::Systeme, origine.erreur); // jamais lu, jamais remplacé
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
            if (!relireEtFusionner(d, nos, nbNos, deduction, r, p, aEcrire, nb)) {
                return false;
            }
            p.copierAvant = false; // relu en entier : rien qui ne soit dans le nouveau contenu
            break;
        case Depuis::Inchange:
            break;
        }
    }
    p.longueur = 0;
    if (!d.formater(*aEcrire, nb, p.travail->contenu, p.longueur)) {
        echouer(r, Issue::Echoue, Raison::Systeme, ENOBUFS);
        return false;
    }
    return true;
}

// La copie s'il le faut, puis le remplacement.
template <typename Table>
bool ecrire(const Description<Table>& d, Table& nos, Preparation<Table>& p, ResultatFichier& r) {
    int erreur = 0;
    // Un fichier disparu depuis le chargement n'a plus rien à garder.
    if (p.copierAvant && p.cible.existe) {
        if (!garderCopie(d.chemin, d.copie, r.copie, erreur)) {
            echouer(r, Issue::Echoue, Raison::Systeme, erreur);
            return false;
        }
        r.copieGardee = true;
    }
    if (!remplacerFichier(p.cible, p.travail->contenu, p.longueur, erreur, &r.erreurRetour)) {
        echouer(r, Issue::Echoue, Raison::Systeme, erreur);
        return false;
    }
    r.issue = Issue::Ecrit;
    nos.suiteNonChargee = false;
    return true;
}

template <typename Table>
void sauverFichier(const Description<Table>& d, Table& nos, std::int32_t nbNos,
                   ResultatFichier& r) {
    commencerResultat(r, d.genre, d.chemin);
    Preparation<Table> p;
    if (preparer(d, nos, nbNos, nullptr, r, p)) {
        ecrire(d, nos, p, r);
    }
    rendreTravail(p);
}

// Verrou et signal de taille, pris au début de l'étape et rendus à la fin.
struct Etape {
    VerrouDonnee verrou;
    SansSignalTaille taille;
};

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

void enregistrerResponsable(const SourceDonnees& source, TableArticles& articles,
                            std::int32_t nbArticles, TableClients& clients, std::int32_t nbClients,
                            ResultatsResponsable& resultats) {
    if (source.enBase) {
        // Dans la base : ni verrou de donnee/, une transaction du serveur.
        enregistrerResponsableBase(source, articles, nbArticles, clients, nbClients, resultats);
        return;
    }
    Etape etape;
    commencerEtape(etape);
    sauverFichier(DESCRIPTION_ARTICLES, articles, nbArticles, resultats.articles);
    sauverFichier(DESCRIPTION_CLIENTS, clients, nbClients, resultats.clients);
    finirEtape(etape);
}

void enregistrerClient(const SourceDonnees& source, TableClients& clients, std::int32_t nbClients,
                       const SortieClient& sortie, ResultatsClient& resultats) {
    if (source.enBase) {
        enregistrerClientBase(source, clients, nbClients, sortie, resultats);
        return;
    }
    ResultatFichier& rc = resultats.clients;
    ResultatFichier& rk = resultats.commande;
    commencerResultat(rc, Genre::Clients, CHEMIN_CLIENTS);
    commencerResultat(rk, Genre::Commandes, CHEMIN_COMMANDES);
    Deduction deduction = {
        trouver_index_client(sortie.commande.numClient, clients.numClient, nbClients),
        sortie.deduit, sortie.cagnotteAvantDeduction, true};
    Etape etape;
    commencerEtape(etape);
    Preparation<TableClients> p;
    off_t tailleAvant = 0;
    if (!preparer(DESCRIPTION_CLIENTS, clients, nbClients, &deduction, rc, p)) {
        if (sortie.commande.nbLignes > 0 && commandesDemandees()) {
            echouer(rk, Issue::Refuse, Raison::ClientsEchoue, 0);
        }
    } else {
        resultats.deduitEnregistre = deduction.appliquee ? sortie.deduit : 0.0f;
        if (!enregistrerCommande(sortie.commande, resultats.deduitEnregistre, rk, tailleAvant)) {
            echouer(rc, Issue::Refuse, Raison::CommandeEchouee, 0);
        } else if (!ecrire(DESCRIPTION_CLIENTS, clients, p, rc) && rk.issue == Issue::Ecrit) {
            // Les deux ou aucun : la commande repart avec les clients.
            int erreur = 0;
            if (!retirerCommande(tailleAvant, erreur)) {
                rk.erreurRetour = erreur;
            }
            echouer(rk, Issue::Refuse, Raison::ClientsEchoue, 0);
        }
    }
    finirEtape(etape);
    rendreTravail(p);
    if (rc.issue != Issue::Ecrit) {
        resultats.deduitEnregistre = 0.0f;
    }
}

namespace {

// Un seul fichier, avec ses messages : l'écrivain de chaque fichier de données.
template <typename Table>
bool sauverEtAnnoncer(const Description<Table>& d, Table& table, std::int32_t nb) {
    ResultatFichier* r = reserver<ResultatFichier>(); // une remarque possible par ligne
    if (r == nullptr) {
        signalerReserveImpossible();
        return false;
    }
    Etape etape;
    commencerEtape(etape);
    sauverFichier(d, table, nb, *r);
    finirEtape(etape);
    annoncerResultat(*r);
    bool complet = resultatComplet(*r);
    rendre(r);
    return complet;
}

} // namespace

bool sauvegardArticles(TableArticles& articles, std::int32_t nbArticles) {
    return sauverEtAnnoncer(DESCRIPTION_ARTICLES, articles, nbArticles);
}

bool sauvegarde_clients(TableClients& clients, std::int32_t nbClients) {
    return sauverEtAnnoncer(DESCRIPTION_CLIENTS, clients, nbClients);
}
