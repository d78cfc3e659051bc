#include "store/fusion.h"

#include "shell/texte/centimes.h"
#include "store/tables/lignes.h"
#include "store/tables/reserve.h"

#include <cmath>
#include <limits>

namespace {

// Ce que la règle Cumul reçoit pour la ligne en cours.
struct Cumul {
    std::int32_t cle;
    Remarques* remarques;
    DeductionEnCours* deduction; // nullptr hors de la ligne du client
};

float cumulerCagnotte(float leurs, float base, float nos, void* contexte) {
    Cumul& c = *static_cast<Cumul*>(contexte);
    return cagnotteFusionnee(leurs, base, nos, c.cle, *c.remarques, c.deduction);
}

template <typename Table> bool changee(const Table& table, std::int32_t nb) {
    const auto& base = table.origine;
    if (nb != base.nb) {
        return true;
    }
    for (std::int32_t i = 0; i < nb; ++i) {
        if (cles(table)[i] != cles(base)[i] || !memesValeurs(table, i, base, i)) {
            return true;
        }
    }
    return false;
}

// Les changements, le temps d'un appel, hors de la pile.
template <typename Changements, typename Table>
std::int32_t fusionnerTables(const Table& nos, std::int32_t nbNos, const Table& leurs,
                             std::int32_t nbLeurs, Table& resultat, Remarques& remarques,
                             const DeductionSortie* deduction, IndexFusion& index) {
    Changements* c = reserver<Changements>();
    if (c == nullptr) {
        return -1;
    }
    const DescriptionTable& d = decrire(nos);
    calculerChangements(d, octetsLignes(nos.origine), nos.origine.nb, octetsLignes(nos), nbNos,
                        vueChangements(*c), index);
    DeductionEnCours enCours{deduction, true};
    std::int32_t n = fusionnerChangements(vueChangements(*c), octetsLignes(leurs), nbLeurs,
                                          octetsLignes(resultat), remarques, enCours, index);
    rendre(c);
    return n;
}

} // namespace

// La déduction de la session ne passe que si la cagnotte fusionnée ne tombe
// pas sous zéro, ni sous ce que le fichier tient déjà quand c'est négatif :
// une autre caisse a pu dépenser la même cagnotte entre-temps (I5).
float cagnotteFusionnee(float leurs, float base, float nos, std::int32_t cle, Remarques& remarques,
                        DeductionEnCours* deduction) {
    float avec = fusionnerCagnotte(leurs, base, nos);
    if (deduction == nullptr || deduction->sortie->montant <= 0.0f) {
        return avec;
    }
    double plancher = leurs < 0.0f ? static_cast<double>(leurs) : 0.0;
    if (centimesAffiches(avec) >= centimesAffiches(plancher)) {
        // Ce que la cagnotte enregistrée perd vraiment : rien quand le float ne
        // bouge pas (une cagnotte énorme), jamais le montant demandé par principe.
        float avant = fusionnerCagnotte(leurs, base, deduction->sortie->cagnotteAvant);
        deduction->centimes = centimesAffiches(avant) - centimesAffiches(avec);
        return avec;
    }
    deduction->appliquee = false;
    ajouterRemarque(remarques, SorteRemarque::CagnotteDepensee, cle, deduction->sortie->montant);
    return fusionnerCagnotte(leurs, base, deduction->sortie->cagnotteAvant);
}

DeductionEnCours deductionDe(const Changement& changement) {
    DeductionEnCours d{nullptr, true};
    if (changement.sorte != SorteSauvegarde::Client) {
        return d;
    }
    d.sortie = &changement.deduction;
    // Même quand crédits et déduction s'annulent (la ligne n'a pas changé),
    // la cagnotte a perdu ce que la déduction lui a pris.
    if (d.sortie->montant > 0.0f) {
        d.centimes =
            centimesAffiches(d.sortie->cagnotteAvant) - centimesAffiches(d.sortie->cagnotteApres);
    }
    return d;
}

bool deductionSur(const DeductionEnCours& deduction, std::int32_t cle) {
    return deduction.sortie != nullptr && deduction.sortie->client == cle;
}

void fusionnerLigneChangee(VueChangements ch, std::int32_t m, const void* leurs, std::int32_t t,
                           void* resultat, std::int32_t j, Remarques& remarques,
                           DeductionEnCours& deduction) {
    const DescriptionTable& d = *ch.d;
    std::int32_t cle = clesDecrites(d, ch.avant)[m];
    // Une colonne Cumul est la cagnotte.
    Cumul cumul{cle, &remarques, deductionSur(deduction, cle) ? &deduction : nullptr};
    fusionnerLigneDecrite(d, leurs, t, ch.avant, m, ch.apres, m, resultat, j, cumulerCagnotte,
                          &cumul);
}

std::int32_t fusionnerChangements(VueChangements ch, const void* leurs, std::int32_t nbLeurs,
                                  void* resultat, Remarques& remarques, DeductionEnCours& deduction,
                                  IndexFusion& index) {
    const DescriptionTable& d = *ch.d;
    const EnTeteChangements& e = *ch.e;
    IndexCles& modifs = index.un;
    IndexCles& retraits = index.autre;
    indexerCles(modifs, clesDecrites(d, ch.avant), e.nbModifs, e.rangModif);
    indexerCles(retraits, clesDecrites(d, ch.retraits), e.nbRetraits, e.rangRetrait);
    // Les lignes du fichier du moment, rangées par clé à mesure.
    const std::int32_t* clesLeurs = clesDecrites(d, leurs);
    std::int32_t n = 0;
    IndexCles* rangs = &index.leurs;
    indexerCles(*rangs, clesLeurs, nbLeurs);
    for (std::int32_t t = 0; t < rangs->n; ++t) {
        std::int32_t cle = clesLeurs[t];
        std::int32_t rang = rangs->rangs[t];
        std::int32_t m = ligneDeCle(modifs, cle, rang);
        std::int32_t r = m < 0 ? ligneDeCle(retraits, cle, rang) : -1;
        if (m >= 0) {
            fusionnerLigneChangee(ch, m, leurs, t, resultat, n++, remarques, deduction);
        } else if (r >= 0) {
            // Supprimée ici : elle l'est, mais le changement d'ailleurs se perd.
            if (!memesValeursDecrites(d, leurs, t, ch.retraits, r)) {
                ajouterRemarque(remarques, SorteRemarque::ChangeAilleursSupprime, cle);
            }
        } else {
            copierLigneDecrite(d, leurs, t, resultat, n++); // inchangée ici, ou venue d'ailleurs
        }
    }
    // Supprimée ailleurs : elle le reste, mais un changement d'ici est perdu.
    const std::int32_t* clesModifs = clesDecrites(d, ch.avant);
    for (std::int32_t m = 0; m < e.nbModifs; ++m) {
        if (ligneDeCle(*rangs, clesModifs[m], e.rangModif[m]) >= 0) {
            continue;
        }
        ajouterRemarque(remarques, SorteRemarque::SupprimeAilleurs, clesModifs[m]);
    }
    // Sans la ligne de son client, la déduction n'est nulle part.
    if (deduction.sortie != nullptr && ligneDeCle(*rangs, deduction.sortie->client, 0) < 0) {
        deduction.appliquee = false;
    }
    // Les ajouts de la session, à la suite, dans l'ordre où ils ont été faits.
    const std::int32_t* clesAjouts = clesDecrites(d, ch.ajouts);
    for (std::int32_t a = 0; a < e.nbAjouts; ++a) {
        std::int32_t t = ligneDeCle(*rangs, clesAjouts[a], e.rangAjout[a]);
        if (t >= 0) {
            // Le même ajout des deux côtés n'a rien perdu.
            if (!memesValeursDecrites(d, ch.ajouts, a, leurs, t)) {
                ajouterRemarque(remarques, SorteRemarque::AjouteAilleurs, clesAjouts[a]);
            }
        } else if (n >= TAILLE_MAX) {
            ajouterRemarque(remarques, SorteRemarque::TablePleine, clesAjouts[a]);
        } else {
            copierLigneDecrite(d, ch.ajouts, a, resultat, n++);
        }
    }
    return n;
}

bool changeeDepuisChargement(const TableArticles& table, std::int32_t nb) {
    return changee(table, nb);
}

bool changeeDepuisChargement(const TableClients& table, std::int32_t nb) {
    return changee(table, nb);
}

std::int32_t fusionnerArticles(const TableArticles& nos, std::int32_t nbNos,
                               const TableArticles& leurs, std::int32_t nbLeurs,
                               TableArticles& resultat, Remarques& remarques, IndexFusion& index) {
    return fusionnerTables<ChangementsArticles>(nos, nbNos, leurs, nbLeurs, resultat, remarques,
                                                nullptr, index);
}

std::int32_t fusionnerClients(const TableClients& nos, std::int32_t nbNos,
                              const TableClients& leurs, std::int32_t nbLeurs,
                              TableClients& resultat, Remarques& remarques,
                              const DeductionSortie* deduction, IndexFusion& index) {
    return fusionnerTables<ChangementsClients>(nos, nbNos, leurs, nbLeurs, resultat, remarques,
                                               deduction, index);
}

float fusionnerCagnotte(float leurs, float base, float nos) {
    if (leurs == base) {
        return nos;
    }
    float somme = static_cast<float>(static_cast<double>(leurs) +
                                     (static_cast<double>(nos) - static_cast<double>(base)));
    if (std::isinf(somme)) {
        const float plusGrand = std::numeric_limits<float>::max();
        return somme > 0.0f ? plusGrand : -plusGrand;
    }
    return somme;
}
