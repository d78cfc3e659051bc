#include "store/sauvegarde.h"

#include "shell/texte/ajout_texte.h"
#include "shell/texte/flux.h"
#include "shell/texte/sortie.h"
#include "store/attente.h"
#include "store/comptoir.h"
#include "store/disque/remplacement.h"
#include "store/disque/verrou.h"
#include "store/fichiers/fichiers.h"
#include "store/fichiers/journal_commandes.h"
#include "store/fichiers/journal_etats.h"
#include "store/fusion.h"
#include "store/sauvegarde_base.h"
#include "store/tables/etat_commande.h"
#include "store/tables/lignes.h"
#include "store/tables/reserve.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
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
    const Table* aEcrire = nullptr; // les lignes du nouveau contenu
    std::int32_t nb = 0;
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
    p.aEcrire = aEcrire;
    p.nb = nb;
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

// Ce que la reprise d'un enregistrement a fait, dit une fois le verrou rendu.
struct Reprise {
    bool lue;
    int erreur; // pourquoi l'enregistrement ne se lit pas
    char chemin[TAILLE_CHEMIN];
    std::time_t quand;
    bool terminee;       // toutes ses parties sont faites : enlevé
    bool serveur;        // envoyée au serveur (et non terminée sur les fichiers)
    bool ailleurs;       // pour l'autre demeure : laissée telle quelle
    bool absente;        // en route ou déjà finie : ni reprise ni dite
    std::int64_t numero; // sa commande, numérotée à l'envoi (0 : aucune)
    char refus[200];     // un changement d'état que la commande ne permet plus
    ResultatFichier commande;
    ResultatFichier articles;
    ResultatFichier clients;
    char clientsNommes[256];
};

struct Reprises {
    std::int32_t nb;
    TableArticles articles; // les tables des reprises, vides
    TableClients clients;
    char noms[ATTENTES_PAR_PASSE][TAILLE_CHEMIN];
    Reprise liste[ATTENTES_PAR_PASSE];
    Attente attente;
    Changement changement;
    TexteAttente texte;
    ResultatEtat etat; // l'envoi d'un changement d'état gardé
};

// La table d'une reprise : rien de chargé, le fichier du moment est toujours
// relu et le changement enregistré y est appliqué par la fusion.
template <typename Table> void tableDeReprise(Table& t) {
    t.suiteNonChargee = false;
    t.travail = nullptr;
    t.origine.nb = 0;
    t.origine.fichier = FichierCharge{true, false, 0, Empreinte{0, 0}};
}

// Une partie remplacée : faite si le fichier a déjà son contenu d'après,
// sinon le changement est fusionné au fichier du moment (I6), comme par la
// sauvegarde elle-même.
template <typename Table>
void reprendrePartie(const PartieAttente& partie, const Changement& c, DeductionEnCours& deduction,
                     Table& t, ResultatFichier& r) {
    const char* chemin = decrire(t).chemin;
    commencerResultat(r, genreDe(t), chemin);
    if (!partie.ecrite) {
        return;
    }
    bool present = false;
    Empreinte maintenant{0, 0};
    int erreur = 0;
    if (!empreinteActuelle(chemin, present, maintenant, erreur)) {
        echouer(r, Issue::Refuse, Raison::Systeme, erreur);
        return;
    }
    if (present && maintenant.taille == partie.apres.taille &&
        maintenant.hachage == partie.apres.hachage) {
        r.issue = Issue::Ecrit; // I3 : déjà fait, jamais refait
        return;
    }
    if (present == partie.present && (!present || (maintenant.taille == partie.avant.taille &&
                                                   maintenant.hachage == partie.avant.hachage))) {
        // Le fichier est encore celui que la sauvegarde a trouvé : son
        // nouveau contenu est exactement celui qu'elle allait écrire.
        Cible cible;
        if (!preparerRemplacement(chemin, cible, erreur) ||
            (partie.copierAvant && cible.existe &&
             !garderCopie(chemin, decrire(t).copie, r.copie, erreur)) ||
            !remplacerFichier(cible, partie.contenu, partie.longueur, erreur, &r.erreurRetour)) {
            echouer(r, Issue::Echoue, Raison::Systeme, erreur);
            return;
        }
        r.copieGardee = partie.copierAvant && cible.existe;
        r.issue = Issue::Ecrit;
        return;
    }
    if (!present) {
        echouer(r, Issue::Refuse, Raison::Systeme, ENOENT);
        return;
    }
    // Changé depuis par un autre moyen : le changement y est fusionné.
    tableDeReprise(t);
    Preparation<Table> p;
    if (preparer(t, 0, c, deduction, r, p)) {
        ecrire(t, p, r);
    }
    rendreTravail(p);
}

// La commande : déjà ajoutée, ou ajoutée maintenant (un bout coupé par une
// sauvegarde tuée retiré d'abord). La taille d'avant le dit : deux commandes
// peuvent avoir les mêmes octets (même client, même panier, même seconde).
void reprendreCommande(const Attente& a, ResultatFichier& r) {
    const char* chemin = a.ligneEtat ? CHEMIN_ETATS_COMMANDES : CHEMIN_COMMANDES;
    commencerResultat(r, Genre::Commandes, chemin);
    if (a.longueurLigne == 0) {
        return;
    }
    bool presente = false;
    int erreur = 0;
    off_t taille = 0;
    // Le fichier des états naît du premier changement : absent, rien n'y est encore.
    bool lu = commandeEnFin(a.ligne, a.longueurLigne, presente, erreur, chemin) &&
              tailleCommandes(taille, erreur, chemin);
    if (!lu && !(a.ligneEtat && erreur == ENOENT)) {
        echouer(r, Issue::Echoue, Raison::Systeme, erreur);
        return;
    }
    r.issue = Issue::Ecrit;
    const off_t avant = static_cast<off_t>(a.tailleCommandesAvant);
    const off_t apres = avant + static_cast<off_t>(a.longueurLigne);
    // Un saut de ligne a pu la précéder (ajouterCommande).
    bool ajoutee = presente && (taille == apres || taille == apres + 1);
    bool autreTaille = taille < avant || taille > apres + 1;
    if (ajoutee || (autreTaille && presente)) {
        return; // I3 : jamais deux fois
    }
    off_t tailleAvant = 0;
    bool coupee = taille > avant && !autreTaille;
    bool fait = false;
    if (a.ligneEtat) {
        AjoutEtat ajout{};
        std::snprintf(ajout.chemin, sizeof ajout.chemin, "%s", chemin);
        ajout.tailleAvant = avant;
        struct stat modele;
        fait = (!coupee || retirerEtat(ajout, erreur)) &&
               (::stat(CHEMIN_COMMANDES, &modele) == 0 || (erreur = errno, false)) &&
               ajouterEtat(a.ligne, a.longueurLigne, modele, ajout, erreur, r.erreurRetour);
    } else {
        fait = (!coupee || retirerCommande(avant, erreur)) &&
               ajouterLigneCommande(a.ligne, a.longueurLigne, tailleAvant, erreur, r.erreurRetour);
    }
    if (!fait) {
        echouer(r, Issue::Echoue, Raison::Systeme, erreur);
    }
}

// Les numéros des clients d'un changement, pour le message.
void nommerClients(const Changement& c, char (&texte)[256]) {
    std::int32_t vus[8];
    std::int32_t nb = 0;
    std::int32_t autres = 0;
    auto noter = [&](std::int32_t n) {
        for (std::int32_t i = 0; i < nb; ++i) {
            if (vus[i] == n) {
                return;
            }
        }
        if (nb < 8) {
            vus[nb++] = n;
        } else {
            ++autres;
        }
    };
    const ChangementsClients& k = c.clients;
    for (std::int32_t i = 0; i < k.nbAjouts; ++i) {
        noter(k.ajouts.numClient[i]);
    }
    for (std::int32_t i = 0; i < k.nbModifs; ++i) {
        noter(k.apres.numClient[i]);
    }
    for (std::int32_t i = 0; i < k.nbRetraits; ++i) {
        noter(k.retraits.numClient[i]);
    }
    if (c.sorte == SorteSauvegarde::Client) {
        noter(c.deduction.client);
    }
    if (c.sorte == SorteSauvegarde::EtatCommande && c.etat.client != 0) {
        noter(c.etat.client);
    }
    std::size_t l = 0;
    texte[0] = '\0';
    if (nb == 0 && c.sorte == SorteSauvegarde::EtatCommande) {
        // Gardé avant d'avoir lu la commande sur le serveur : son client ne se sait pas.
        ajouterTexte(texte, sizeof texte, l, "commande n° %lld",
                     static_cast<long long>(c.etat.numero));
        return;
    }
    if (nb == 0) {
        ajouterTexte(texte, sizeof texte, l, "catalogue");
        return;
    }
    ajouterTexte(texte, sizeof texte, l, "%s", nb + autres > 1 ? "clients " : "client ");
    for (std::int32_t i = 0; i < nb; ++i) {
        ajouterTexte(texte, sizeof texte, l, i == 0 ? "%d" : ", %d", vus[i]);
    }
    if (autres > 0) {
        ajouterTexte(texte, sizeof texte, l, " et %d autres", autres);
    }
}

// Un changement d'état gardé sur la caisse, envoyé au serveur : refusé s'il
// n'est plus permis, et dit.
void envoyerEtat(Reprises& z, Reprise& r, SourceDonnees* source) {
    const ChangementEtat& c = z.changement.etat;
    ResultatEtat& e = z.etat;
    bool refuse = false;
    r.terminee = envoyerEtatGarde(*source, c, z.attente.quand, z.attente.id, e, refuse);
    r.commande = e.etats;
    r.clients = e.clients;
    if (e.client != 0) {
        std::snprintf(r.clientsNommes, sizeof r.clientsNommes, "client %d", e.client);
    }
    EtatCommande vers = static_cast<EtatCommande>(c.etat);
    long long n = static_cast<long long>(c.numero);
    if (refuse) {
        r.commande.issue = Issue::NonDemandee;
        if (!e.connue) {
            std::snprintf(r.refus, sizeof r.refus,
                          "Attention : aucune commande ne porte le n° %lld : le changement gardé "
                          "(%s) n'est pas appliqué.\n",
                          n, nomEtat(vers));
        } else {
            std::snprintf(r.refus, sizeof r.refus,
                          "Attention : commande n° %lld : elle est déjà %s, le changement gardé "
                          "(%s) n'est pas appliqué.\n",
                          n, e.anterieure ? "antérieure à la numérotation" : nomEtat(e.avant),
                          nomEtat(vers));
        }
    }
    if (r.terminee) {
        retirerAttente(z.attente);
    } else {
        lacherAttente(z.attente);
    }
}

// Sous le verrou : termine l'enregistrement « chemin », la commande avant les
// clients (I2), et l'enlève si tout est fait.
void reprendre(Reprises& z, const char* chemin, Reprise& r, SourceDonnees* source) {
    std::snprintf(r.chemin, sizeof r.chemin, "%s", chemin);
    r.erreur = 0;
    r.terminee = false;
    r.refus[0] = '\0';
    r.lue = lireAttente(chemin, z.attente, z.changement, z.texte, r.erreur);
    // En route, ou finie entre-temps par sa propre sauvegarde : rien à en dire.
    r.absente = !r.lue && (r.erreur == EBUSY || r.erreur == ENOENT);
    if (!r.lue) {
        return;
    }
    const Changement& c = z.changement;
    r.quand = z.attente.quand;
    r.serveur = source != nullptr;
    r.numero = 0;
    r.ailleurs = z.attente.serveur != r.serveur;
    nommerClients(c, r.clientsNommes);
    commencerResultat(r.commande, Genre::Commandes, CHEMIN_COMMANDES);
    if (r.ailleurs) {
        lacherAttente(z.attente);
        return; // gardée pour l'autre demeure des données
    }
    if (r.serveur && c.sorte == SorteSauvegarde::EtatCommande) {
        envoyerEtat(z, r, source);
        return;
    }
    if (r.serveur) {
        r.terminee =
            envoyerSauvegardeGardee(*source, c, z.attente.id, r.articles, r.clients, r.numero);
        if (r.terminee) {
            retirerAttente(z.attente);
        } else {
            lacherAttente(z.attente);
        }
        return;
    }
    DeductionEnCours deduction{c.sorte == SorteSauvegarde::Client ? &c.deduction : nullptr, true};
    reprendreCommande(z.attente, r.commande);
    if (resultatComplet(r.commande)) {
        reprendrePartie(z.attente.articles, c, deduction, z.articles, r.articles);
        reprendrePartie(z.attente.clients, c, deduction, z.clients, r.clients);
    } else {
        commencerResultat(r.articles, Genre::Articles, CHEMIN_ARTICLES);
        commencerResultat(r.clients, Genre::Clients, CHEMIN_CLIENTS);
    }
    auto faite = [](const ResultatFichier& f) {
        return f.issue == Issue::NonDemandee || f.issue == Issue::Ecrit;
    };
    r.terminee = faite(r.commande) && faite(r.articles) && faite(r.clients);
    if (r.terminee) {
        retirerAttente(z.attente);
    } else {
        lacherAttente(z.attente);
    }
}

void annoncerReprise(const Reprise& r) {
    if (r.absente) {
        return;
    }
    if (!r.lue) {
        avertirf("Attention : %s ne se relit pas (%s) : cette sauvegarde gardée n'est pas "
                 "terminée.\n",
                 r.chemin, texteErreur(r.erreur));
        return;
    }
    char date[32];
    texteDateAttente(r.quand, date);
    if (r.ailleurs) {
        avertirf("Attention : %s a été gardée pour %s : elle n'est pas rejouée ici.\n", r.chemin,
                 r.serveur ? "les fichiers de donnee/" : "le serveur de donnee/base.conf");
        return;
    }
    if (r.terminee) {
        avertirf("Sauvegarde gardée du %s %s (%s).\n", date, r.serveur ? "envoyée" : "terminée",
                 r.clientsNommes);
        if (r.serveur && r.numero > 0) {
            avertirf("Sa commande gardée sur la caisse porte le n° %lld.\n",
                     static_cast<long long>(r.numero));
        }
        if (r.refus[0] != '\0') {
            avertir(r.refus);
        }
    } else {
        avertirf("Sauvegarde gardée du %s pas encore %s (%s) : elle sera reprise à la "
                 "prochaine sauvegarde.\n",
                 date, r.serveur ? "envoyée" : "terminée", r.clientsNommes);
    }
    annoncerResultat(r.commande);
    annoncerResultat(r.articles);
    annoncerResultat(r.clients);
}

// Sous le verrou, avant le travail de la sauvegarde : les enregistrements
// laissés, au plus une passe, sauf ceux qu'une passe précédente n'a pas pu
// terminer (« apres » : le dernier d'entre eux). Le nombre trouvé en tout.
std::int32_t reprendreSousVerrou(Reprises& z, const char* apres = "",
                                 SourceDonnees* source = nullptr) {
    z.nb = 0;
    if (!attentesPresentes()) {
        return 0;
    }
    // Sans verrou (le serveur), une autre caisse peut être en train d'écrire la sienne.
    nettoyerAttentesPartielles(source == nullptr);
    std::int32_t trouves = listerAttentes(z.noms, ATTENTES_PAR_PASSE);
    std::int32_t nb = trouves < ATTENTES_PAR_PASSE ? trouves : ATTENTES_PAR_PASSE;
    z.nb = 0;
    for (std::int32_t i = 0; i < nb; ++i) {
        if (apres[0] == '\0' || std::strcmp(z.noms[i], apres) > 0) {
            reprendre(z, z.noms[i], z.liste[z.nb], source);
            ++z.nb;
        }
    }
    return trouves;
}

// Une fois le verrou rendu.
void annoncerReprises(const Reprises& z) {
    for (std::int32_t i = 0; i < z.nb; ++i) {
        annoncerReprise(z.liste[i]);
    }
}

// Les reprises d'une sauvegarde, réservées avec elle.
Reprises* reserverReprises() {
    Reprises* z = reserver<Reprises>();
    if (z != nullptr) {
        z->nb = 0;
    }
    return z;
}

void finirReprises(Reprises* z) {
    if (z != nullptr) {
        annoncerReprises(*z);
        rendre(z);
    }
}

// Le fichier « chemin » tel qu'il est, et tel que « p » va l'écrire.
template <typename Table>
void noterPartie(Avance& v, PartieAttente Attente::*partie, const char* chemin,
                 const Preparation<Table>& p) {
    if (v.texte == nullptr) {
        return;
    }
    PartieAttente& e = v.attente->*partie;
    int erreur = 0;
    e.ecrite = true;
    empreinteActuelle(chemin, e.present, e.avant, erreur);
    e.apres = empreinteOctets(p.travail->contenu, p.longueur);
    e.copierAvant = p.copierAvant && p.cible.existe;
    e.contenu = p.travail->contenu;
    e.longueur = p.longueur;
}

// Toute sauvegarde sur les fichiers : sous le verrou, les sauvegardes
// laissées d'abord, puis la sienne écrite d'avance ; leurs messages une fois
// le verrou rendu.
struct EtapeFichiers {
    Reprises* reprises;
    Etape etape;
    Avance avance;
};

void commencerFichiers(EtapeFichiers& e, const Changement& changement) {
    e.reprises = reserverReprises();
    commencerEtape(e.etape);
    if (e.reprises != nullptr) {
        reprendreSousVerrou(*e.reprises);
    }
    commencerAvance(e.avance, changement, false);
}

EtatProtection finirFichiers(EtapeFichiers& e) {
    finirAvance(e.avance);
    finirEtape(e.etape);
    finirReprises(e.reprises);
    return e.avance.etat;
}

// La commande d'abord ; faux si elle n'a pas pu être enregistrée (résultat
// échoué), vrai aussi quand il n'y avait rien à enregistrer. Numérotée et
// formée, elle est écrite d'avance avec ce que deviendra le fichier des
// clients, puis ajoutée.
bool enregistrerCommande(const Commande& commande, long double deduit, ResultatFichier& r,
                         std::int64_t& numero, off_t& tailleAvant, Avance& avance) {
    if (commande.nbLignes <= 0) {
        return ecrireAvance(avance); // un panier vide n'est pas une commande
    }
    LigneCommande* ligne = reserver<LigneCommande>();
    if (ligne == nullptr) {
        echouer(r, Issue::Echoue, Raison::Systeme, ENOMEM);
        return false;
    }
    int erreur = 0;
    std::size_t longueur = 0;
    off_t taille = 0;
    bool prete = preparerCommande(commande, deduit, *ligne, longueur, numero, taille, erreur);
    if (prete && avance.texte != nullptr) {
        std::memcpy(avance.attente->ligne, ligne->octets, longueur);
        avance.attente->longueurLigne = longueur;
        avance.attente->tailleCommandesAvant = static_cast<std::uint64_t>(taille);
    }
    // Sans le fichier, le magasin n'a pas demandé l'enregistrement.
    if (!prete && erreur == ENOENT) {
        rendre(ligne);
        numero = 0;
        return ecrireAvance(avance);
    }
    if (prete && !ecrireAvance(avance)) {
        erreur = avance.etat.erreur;
        prete = false;
    }
    bool ajoutee =
        prete && ajouterLigneCommande(ligne->octets, longueur, tailleAvant, erreur, r.erreurRetour);
    rendre(ligne);
    if (ajoutee) {
        r.issue = Issue::Ecrit;
        return true;
    }
    numero = 0;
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
    DeductionEnCours deduction = deductionDe(changement);
    EtapeFichiers etape;
    commencerFichiers(etape, changement);
    Avance& avance = etape.avance;
    Preparation<TableClients> p;
    off_t tailleAvant = 0;
    bool demandee = commande.nbLignes > 0 && commandesDemandees();
    if (!preparer(clients, nbClients, changement, deduction, rc, p)) {
        if (demandee) {
            echouer(rk, Issue::Refuse, Raison::ClientsEchoue, 0);
        }
    } else if (demandee &&
               trouver_index_client(commande.numClient, p.aEcrire->numClient, p.nb) < 0) {
        // I2 : son client supprimé ailleurs, la commande n'est à personne.
        echouer(rk, Issue::Refuse, Raison::ClientSupprime, 0);
        rk.client = commande.numClient;
        noterPartie(avance, &Attente::clients, CHEMIN_CLIENTS, p);
        if (ecrireAvance(avance)) {
            ecrire(clients, p, rc);
        } else {
            echouer(rc, Issue::Echoue, Raison::Systeme, avance.etat.erreur);
        }
    } else {
        // I5 : la commande dit ce que la cagnotte a vraiment perdu.
        resultats.deduitEnregistre = deduction.appliquee ? deduction.centimes : 0.0L;
        noterPartie(avance, &Attente::clients, CHEMIN_CLIENTS, p);
        if (!enregistrerCommande(commande, resultats.deduitEnregistre, rk, resultats.numero,
                                 tailleAvant, avance)) {
            if (avance.etat.protection == Protection::Impossible) {
                echouer(rc, Issue::Echoue, Raison::Systeme, avance.etat.erreur);
            } else {
                echouer(rc, Issue::Refuse, Raison::CommandeEchouee, 0);
            }
        } else if (!ecrire(clients, p, rc) && rk.issue == Issue::Ecrit) {
            // I2 : la commande repart avec les clients.
            int erreur = 0;
            if (!retirerCommande(tailleAvant, erreur)) {
                rk.erreurRetour = erreur;
            }
            echouer(rk, Issue::Refuse, Raison::ClientsEchoue, 0);
        }
    }
    resultats.protection = finirFichiers(etape);
    rendreTravail(p);
}

// Sur les fichiers, sous le verrou : les deux fichiers préparés, la
// sauvegarde écrite d'avance, puis chacun remplacé.
void enregistrerResponsableFichiers(TableArticles& articles, std::int32_t nbArticles,
                                    TableClients& clients, std::int32_t nbClients,
                                    const Changement& c, ResultatsResponsable& resultats) {
    ResultatFichier& ra = resultats.articles;
    ResultatFichier& rc = resultats.clients;
    commencerResultat(ra, Genre::Articles, CHEMIN_ARTICLES);
    commencerResultat(rc, Genre::Clients, CHEMIN_CLIENTS);
    DeductionEnCours sansDeduction{nullptr, true};
    EtapeFichiers etape;
    commencerFichiers(etape, c);
    Avance& avance = etape.avance;
    Preparation<TableArticles> pa;
    Preparation<TableClients> pc;
    bool a = preparer(articles, nbArticles, c, sansDeduction, ra, pa);
    bool k = preparer(clients, nbClients, c, sansDeduction, rc, pc);
    if (a) {
        noterPartie(avance, &Attente::articles, CHEMIN_ARTICLES, pa);
    }
    if (k) {
        noterPartie(avance, &Attente::clients, CHEMIN_CLIENTS, pc);
    }
    if (!ecrireAvance(avance)) {
        // Rien n'est touché : chaque fichier dit pourquoi.
        if (a) {
            echouer(ra, Issue::Echoue, Raison::Systeme, avance.etat.erreur);
        }
        if (k) {
            echouer(rc, Issue::Echoue, Raison::Systeme, avance.etat.erreur);
        }
    } else {
        if (a) {
            ecrire(articles, pa, ra);
        }
        if (k) {
            ecrire(clients, pc, rc);
        }
    }
    resultats.protection = finirFichiers(etape);
    rendreTravail(pa);
    rendreTravail(pc);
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
    resultats.protection = EtatProtection{Protection::Aucune, 0};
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
            // Dans la base : ni verrou de donnee/, une transaction du serveur ;
            // ce que la caisse a gardé part d'abord.
            terminerSauvegardesGardees(source);
            enregistrerResponsableBase(source, *c, resultats);
        } else {
            enregistrerResponsableFichiers(articles, nbArticles, clients, nbClients, *c, resultats);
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
    resultats.deduitEnregistre = 0.0L;
    resultats.numero = 0;
    resultats.protection = EtatProtection{Protection::Aucune, 0};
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
    std::int32_t i = trouver_index_client(sortie.commande->numClient, clients.numClient, nbClients);
    const DeductionSortie deduction = {sortie.commande->numClient, sortie.deduit,
                                       sortie.cagnotteAvantDeduction,
                                       i >= 0 ? clients.cagnotte[i] : 0.0f};
    calculerChangement(nullptr, 0, clients, nbClients, &deduction, sortie.commande, *p.changement,
                       *p.index);
    if (source.enBase) {
        terminerSauvegardesGardees(source);
        enregistrerClientBase(source, *p.changement, resultats);
    } else {
        enregistrerClientFichiers(clients, nbClients, *p.changement, resultats);
    }
    rendreChangement(p);
    if (rc.issue != Issue::Ecrit) {
        resultats.deduitEnregistre = 0.0L;
    }
    if (rk.issue != Issue::Ecrit) {
        resultats.numero = 0;
    }
}

void terminerSauvegardesGardees(SourceDonnees& source) {
    if (!attentesPresentes()) {
        return;
    }
    Reprises* z = reserverReprises();
    if (z == nullptr) {
        signalerReserveImpossible();
        return;
    }
    // Par passes : chacune sous le verrou, ses messages une fois le verrou
    // rendu ; ce qui n'a pas pu être terminé n'est pas repris deux fois.
    char dernierGarde[TAILLE_CHEMIN] = "";
    for (bool encore = true; encore;) {
        std::int32_t trouves = 0;
        if (source.enBase) {
            // Sur le serveur, l'identifiant suffit : jamais appliquée deux fois.
            trouves = reprendreSousVerrou(*z, dernierGarde, &source);
        } else {
            Etape etape;
            commencerEtape(etape);
            trouves = reprendreSousVerrou(*z, dernierGarde);
            finirEtape(etape);
        }
        annoncerReprises(*z);
        for (std::int32_t i = 0; i < z->nb; ++i) {
            if (!z->liste[i].terminee && !z->liste[i].absente) {
                std::snprintf(dernierGarde, sizeof dernierGarde, "%s", z->liste[i].chemin);
            }
        }
        encore = z->nb > 0 && trouves > ATTENTES_PAR_PASSE;
    }
    rendre(z);
    // Les envois ont pris la connexion de l'ouverture : une neuve pour la suite.
    if (source.enBase && source.ouverte == nullptr) {
        char serveur[512], raison[TAILLE_RAISON];
        source.ouverte = connecter(source, serveur, raison);
    }
}

void sauvegarderSousVerrou(void (*travail)(void* contexte), void* contexte) {
    Reprises* z = reserverReprises();
    Etape etape;
    commencerEtape(etape);
    if (z != nullptr) {
        reprendreSousVerrou(*z);
    }
    travail(contexte);
    finirEtape(etape);
    finirReprises(z);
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
