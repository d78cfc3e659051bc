#include "store/comptoir.h"

#include "shell/texte/chemins.h"
#include "store/attente.h"
#include "store/reprise_base.h"
#include "store/serveur/base_sql.h"
#include "store/tables/commande.h"
#include "store/tables/reserve.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// Ce qu'un essai lit et décide : le dernier essai fini fait le résultat.
struct EssaiEtat {
    const DemandeEtat& demande;
    ResultatEtat& resultat;
    char numero[24];
    char date[TAILLE_DATE_COMMANDE];
    char locale[32];
    char ecart[16];
    bool tranche; // refusé sans rien écrire par le dernier essai
};

// Des centimes que le serveur rend entiers (round(x * 100)), au plus près
// au-delà de 2^64 comme l'analyse de la ligne du fichier.
bool lireCentimes(const char* texte, long double& centimes) {
    const char* fin = texte + std::strlen(texte);
    auto [lu, ec] = std::from_chars(texte, fin, centimes, std::chars_format::fixed);
    return ec == std::errc() && lu == fin && lu != texte;
}

void effacer(ResultatEtat& r) {
    r.connue = r.anterieure = r.fait = r.clientExiste = false;
    r.avant = EtatCommande::APreparer;
    r.client = 0;
    r.cagnotteAvant = r.cagnotteApres = 0.0f;
    r.etats.issue = Issue::NonDemandee;
    r.clients.issue = Issue::NonDemandee;
}

// L'état de la commande : son point de départ, puis chacun de ses changements
// permis depuis l'état d'alors, comme les lecteurs du fichier les rejouent.
EtatCommande rejouer(const PGresult* r, EtatCommande depart) {
    EtatCommande etat = depart;
    for (int i = 0; i < PQntuples(r); ++i) {
        const char* mot = PQgetvalue(r, i, 0);
        EtatCommande vers = EtatCommande::APreparer;
        if (lireMotEtat(mot, mot + std::strlen(mot), vers) && transitionPermise(etat, vers)) {
            etat = vers;
        }
    }
    return etat;
}

// La cagnotte du client reprend ce que la commande avait déduit, moins ce que
// sa session avait crédité : calculée ici, envoyée telle que le fichier
// l'écrirait. Un client supprimé depuis ne change rien.
bool rendreCagnotte(PGconn* c, ResultatEtat& r, long double deduit, long double credit,
                    PGresult** erreur) {
    char client[16];
    std::snprintf(client, sizeof client, "%d", r.client);
    const char* p[] = {client, nullptr};
    PGresult* k =
        requete(c, "SELECT cagnotte FROM clients WHERE num = $1 FOR UPDATE", 1, p, erreur);
    if (k == nullptr) {
        return false;
    }
    r.clientExiste = PQntuples(k) > 0;
    bool lue = !r.clientExiste || lireDecimalTexte(PQgetvalue(k, 0, 0), r.cagnotteAvant);
    PQclear(k);
    if (!lue || !r.clientExiste) {
        return lue;
    }
    r.cagnotteApres = cagnotteAnnulee(r.cagnotteAvant, deduit, credit);
    char vaut[64];
    texteDecimal(r.cagnotteApres, vaut);
    p[1] = vaut;
    return commande(c, "UPDATE clients SET cagnotte = $2 WHERE num = $1", 2, p, erreur);
}

// Un essai : la commande verrouillée, son état relu, puis le changement (et
// la cagnotte d'une annulation) dans la même transaction, ou rien.
Essai essayerChangement(PGconn* c, const char* id, bool incertaine, void* contexte,
                        char (&raison)[TAILLE_RAISON]) {
    EssaiEtat& x = *static_cast<EssaiEtat*>(contexte);
    ResultatEtat& r = x.resultat;
    effacer(r);
    x.tranche = false;
    PGresult* erreur = nullptr;
    const char* pId[] = {id};
    const char* pNumero[] = {x.numero};
    bool fait = commande(c, "BEGIN ISOLATION LEVEL READ COMMITTED", 0, nullptr, &erreur) &&
                commande(c, DELAI_VERROU, 0, nullptr, &erreur) &&
                commande(c, "INSERT INTO sauvegardes (id) VALUES ($1)", 1, pId, &erreur);
    // Une seconde caisse sur la même commande attend ici, puis lit ce que la
    // première a fait.
    PGresult* k = fait ? requete(c,
                                 "SELECT client, anterieure, round(deduit * 100), "
                                 "round(credit * 100) FROM commandes WHERE id = $1 FOR UPDATE",
                                 1, pNumero, &erreur)
                       : nullptr;
    bool recue = k != nullptr;
    r.connue = recue && PQntuples(k) > 0;
    long double deduit = 0.0L, credit = 0.0L;
    bool lue = !r.connue || (lireEntierTexte(PQgetvalue(k, 0, 0), r.client) &&
                             lireCentimes(PQgetvalue(k, 0, 2), deduit) &&
                             lireCentimes(PQgetvalue(k, 0, 3), credit));
    r.anterieure = r.connue && std::strcmp(PQgetvalue(k, 0, 1), "t") == 0;
    PQclear(k);
    fait = recue;
    PGresult* etats = fait && r.connue ? requete(c,
                                                 "SELECT etat FROM etats_commandes WHERE "
                                                 "commande = $1 ORDER BY id",
                                                 1, pNumero, &erreur)
                                       : nullptr;
    if (etats != nullptr) {
        // Antérieure à la numérotation : comptée retirée, sans histoire.
        r.avant = rejouer(etats, r.anterieure ? EtatCommande::Retiree : EtatCommande::APreparer);
        PQclear(etats);
    }
    fait = fait && (!r.connue || etats != nullptr);
    if (fait && !lue) {
        std::snprintf(raison, sizeof raison, "commande n° %s illisible dans la base", x.numero);
        commande(c, "ROLLBACK");
        return Essai::Echec;
    }
    const DemandeEtat& d = x.demande;
    if (fait && (!r.connue || r.anterieure || !transitionPermise(r.avant, d.vers))) {
        // Tranché sans rien écrire.
        commande(c, "ROLLBACK");
        r.etats.issue = r.connue ? Issue::RefuseEtat : Issue::NonDemandee;
        x.tranche = true;
        return Essai::Fait;
    }
    const char* p[] = {x.numero, motEtat(d.vers), x.date, x.locale, x.ecart, id};
    fait = fait &&
           commande(c,
                    "INSERT INTO etats_commandes (commande, etat, date_texte, date, sauvegarde) "
                    "VALUES ($1, $2, $3, ($4::timestamp - make_interval(mins => $5::integer)) AT "
                    "TIME ZONE 'UTC', $6)",
                    6, p, &erreur) &&
           (d.vers != EtatCommande::Annulee || rendreCagnotte(c, r, deduit, credit, &erreur));
    // Ce que l'essai aura fait s'il est validé, ou confirmé après coup.
    r.fait = true;
    r.etats.issue = Issue::Ecrit;
    r.clients.issue = r.clientExiste ? Issue::Ecrit : Issue::NonDemandee;
    return validerEssai(c, fait, erreur, incertaine, raison);
}

// Le changement « x », envoyé sous l'identifiant « id » (« dejaTentee » :
// peut-être déjà validé) ; faux s'il n'est pas fait, « sansReponse » si c'est
// faute de réponse du serveur.
bool envoyerChangement(SourceDonnees& source, EssaiEtat& x, const char* id, bool dejaTentee,
                       bool& sansReponse) {
    ResultatEtat& r = x.resultat;
    commencerResultat(r.etats, Genre::Commandes, CHEMIN_ETATS_COMMANDES);
    commencerResultat(r.clients, Genre::Clients, CHEMIN_CLIENTS);
    effacer(r);
    x.tranche = false;
    std::snprintf(x.numero, sizeof x.numero, "%lld", static_cast<long long>(x.demande.numero));
    if (!texteDateCommande(x.demande.quand, x.date) || !decouperDate(x.date, x.locale, x.ecart)) {
        r.etats.issue = Issue::Echoue;
        r.etats.erreur = EOVERFLOW; // une heure que le système ne sait pas écrire
        sansReponse = false;
        return false;
    }
    Envoi* e = reserver<Envoi>();
    if (e == nullptr) {
        r.etats.issue = Issue::Echoue;
        r.etats.erreur = ENOMEM;
        sansReponse = false;
        return false;
    }
    // La connexion reste à la source : une commande du comptoir en change
    // plusieurs, une transaction chacune.
    *e = Envoi{id, dejaTentee, essayerChangement, nullptr, &x, nullptr, true, "", false, ""};
    bool fait = !x.demande.sansEssai && envoyerAvecReprises(source, *e);
    sansReponse = x.demande.sansEssai || e->sansReponse;
    if (!fait) {
        effacer(r);
        conclureResultat(r.etats, false, sansReponse, e->explication);
        if (x.demande.vers == EtatCommande::Annulee) {
            conclureResultat(r.clients, false, sansReponse, "");
        }
    }
    rendre(e);
    return fait;
}

} // namespace

void changerEtatCommandeBase(SourceDonnees& source, const DemandeEtat& demande,
                             ResultatEtat& resultat) {
    // Écrit d'avance : ce que le comptoir demande, avant toute requête. Le
    // client de la commande ne se sait qu'une fois lue sur le serveur.
    Changement* c = reserver<Changement>();
    Avance avance{nullptr, nullptr, EtatProtection{Protection::Impossible, ENOMEM}};
    if (c != nullptr) {
        c->sorte = SorteSauvegarde::EtatCommande;
        c->etat = ChangementEtat{demande.numero, 0, static_cast<std::uint8_t>(demande.vers), 0.0f};
        commencerAvance(avance, *c, true);
        if (avance.texte != nullptr) {
            avance.attente->quand = demande.quand; // la date du changement, envoyé plus tard
        }
        // Une caisse où rien ne s'écrit envoie quand même : sans serveur, c'est dit.
        ecrireAvance(avance);
    }
    char neuf[TAILLE_IDENTIFIANT];
    const char* id = avance.texte != nullptr ? avance.attente->id : neuf;
    if (avance.texte == nullptr) {
        identifiantSauvegarde(neuf);
    }
    EssaiEtat x = {demande, resultat, "", "", "", "", false};
    bool sansReponse = false;
    bool fait = envoyerChangement(source, x, id, false, sansReponse);
    bool garder = !fait && sansReponse;
    if (garder) {
        garderOuPerdre(avance.etat, resultat.etats);
    }
    resultat.protection = avance.etat;
    finirAvance(avance, garder);
    rendre(c);
}

bool envoyerEtatGarde(SourceDonnees& source, const ChangementEtat& etat, std::time_t quand,
                      const char* id, ResultatEtat& resultat, bool& refuse) {
    const DemandeEtat demande{etat.numero, static_cast<EtatCommande>(etat.etat), quand, false};
    EssaiEtat x = {demande, resultat, "", "", "", "", false};
    bool sansReponse = false;
    bool fait = envoyerChangement(source, x, id, true, sansReponse);
    refuse = fait && x.tranche;
    return fait;
}
