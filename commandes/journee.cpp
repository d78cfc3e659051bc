// Le bilan d'un jour au comptoir, d'après les jours enregistrés (rien n'est
// converti d'un fuseau à l'autre) : les commandes retirées ce jour-là et ce
// qu'elles ont rapporté, celles annulées et ce qui est revenu aux cagnottes,
// celles qui restent à préparer ou prêtes le soir.
#include "commandes/affichage.h"
#include "commandes/donnees.h"
#include "commandes/liste.h"
#include "shell/texte/sortie.h"

#include <cmath>

namespace {

struct Journee {
    std::int32_t jour; // AAAAMMJJ
    std::int64_t retirees;
    long double total;  // centimes des commandes retirées
    long double deduit; //
    std::int64_t annulees;
    long double rendu; // centimes rendus aux cagnottes : déduit - crédit
    std::int64_t aPreparer;
    std::int64_t pretes;
    long double reste; // centimes à encaisser des commandes en cours
};

void compter(const CommandeEnregistree& k, EtatCommande etat, const SuiviEtat* s, void* ctx) {
    Journee& j = *static_cast<Journee*>(ctx);
    if (!k.numerotee) {
        return; // retirée avant la numérotation, sans date de retrait
    }
    if (s != nullptr && s->jourFin == j.jour && etat == EtatCommande::Retiree) {
        ++j.retirees;
        j.total += k.total;
        j.deduit += k.deduit;
    } else if (s != nullptr && s->jourFin == j.jour && etat == EtatCommande::Annulee) {
        ++j.annulees;
        j.rendu += k.deduit - k.credit;
    }
    if (cleDuJour(k.date.jour) > j.jour) {
        return; // pas encore laissée ce jour-là
    }
    EtatCommande soir = s == nullptr ? EtatCommande::APreparer : etatFinDuJour(*s, j.jour);
    if (soir == EtatCommande::APreparer || soir == EtatCommande::Prete) {
        ++(soir == EtatCommande::Prete ? j.pretes : j.aPreparer);
        j.reste += k.total - k.deduit;
    }
}

// « N commande(s) » ou « aucune commande ».
void ecrireNombre(const char* titre, std::int64_t n) {
    if (n == 0) {
        ecriref("%s : aucune commande\n", titre);
    } else {
        ecriref("%s : %lld commande%s\n", titre, static_cast<long long>(n), n > 1 ? "s" : "");
    }
}

bool ecrireSommes(const char* const* libelles, const long double* centimes, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(centimes[i])) {
            ecriref("%*sMontants trop grands pour être additionnés.\n", ECART, "");
            return false;
        }
    }
    ecrireMontants(libelles, centimes, n);
    return true;
}

void afficherJournee(const Journee& j) {
    ecrireNombre("Retirées ce jour", j.retirees);
    if (j.retirees > 0) {
        static constexpr const char* LIBELLES[3] = {
            "Total annoncé aux clients", "Déduit des cagnottes     ", "Encaissé au retrait      "};
        const long double centimes[3] = {j.total, j.deduit, j.total - j.deduit};
        ecrireSommes(LIBELLES, centimes, 3);
    }
    ecrireNombre("Annulées ce jour", j.annulees);
    if (j.annulees > 0) {
        static constexpr const char* LIBELLES[1] = {"Rendu aux cagnottes (déduit - crédit)"};
        ecrireSommes(LIBELLES, &j.rendu, 1);
    }
    std::int64_t enCours = j.aPreparer + j.pretes;
    if (enCours == 0) {
        ecrire("En cours le soir : aucune commande\n");
        return;
    }
    ecriref("En cours le soir : %lld commande%s (%lld à préparer, %lld prête%s)\n",
            static_cast<long long>(enCours), enCours > 1 ? "s" : "",
            static_cast<long long>(j.aPreparer), static_cast<long long>(j.pretes),
            j.pretes > 1 ? "s" : "");
    static constexpr const char* LIBELLES[1] = {"Reste à encaisser"};
    ecrireSommes(LIBELLES, &j.reste, 1);
}

} // namespace

StatutCommandes faireBilan(const Jour& jour) {
    StatutCommandes echec = COMMANDES_ILLISIBLES;
    Donnees* d = ouvrirLecture(false, echec);
    if (d == nullptr) {
        return echec;
    }
    ecriref("Commandes enregistrées dans %s\nBilan du ", d->commandesOu);
    ecrireJour(jour);
    ecrire("\n\n");
    Journee j = {cleDuJour(jour), 0, 0.0L, 0.0L, 0, 0.0L, 0, 0, 0.0L};
    bool lu = lireEtats(*d) && parcourirCommandes(*d, compter, &j);
    if (lu) {
        signalerEtatsSansCommande(*d);
        afficherJournee(j);
    }
    fermerLecture(d);
    return lu ? COMMANDES_LISTEES : COMMANDES_ILLISIBLES;
}
