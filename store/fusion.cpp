#include "store/fusion.h"

#include "store/lignes.h"

#include <cmath>
#include <limits>

namespace {

// Rang de la ligne i parmi les lignes de même clé (0 pour la première).
std::int32_t rang(const std::int32_t cles[], std::int32_t i) {
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < i; ++j) {
        k += cles[j] == cles[i];
    }
    return k;
}

// La ligne de « autres » qui répond à la ligne i de « cles », sinon -1.
std::int32_t correspondant(const std::int32_t cles[], std::int32_t i, const std::int32_t autres[],
                           std::int32_t nbAutres) {
    std::int32_t k = rang(cles, i);
    for (std::int32_t j = 0; j < nbAutres; ++j) {
        if (autres[j] == cles[i] && k-- == 0) {
            return j;
        }
    }
    return -1;
}

// --- Les règles de la cagnotte -------------------------------------------

// Des euros aux centimes, tels que le fichier les écrira.
long long centimes(double euros) {
    return std::llround(euros * 100.0);
}

} // namespace

// La déduction de la session ne passe que si la cagnotte fusionnée ne tombe
// pas sous zéro, ni sous ce que le fichier tient déjà quand c'est négatif :
// une autre caisse a pu dépenser la même cagnotte entre-temps.
float cagnotteFusionnee(float leurs, float base, float nos, std::int32_t cle, Remarques& remarques,
                        Deduction* deduction) {
    float avec = fusionnerCagnotte(leurs, base, nos);
    if (deduction == nullptr || deduction->montant <= 0.0f) {
        return avec;
    }
    double plancher = leurs < 0.0f ? static_cast<double>(leurs) : 0.0;
    if (centimes(static_cast<double>(avec)) >= centimes(plancher)) {
        return avec;
    }
    deduction->appliquee = false;
    ajouterRemarque(remarques, SorteRemarque::CagnotteDepensee, cle, deduction->montant);
    return fusionnerCagnotte(leurs, base, deduction->cagnotteAvant);
}

namespace {

// --- La fusion, commune aux deux tables ------------------------------------

template <typename Table>
std::int32_t fusionner(const Table& nos, std::int32_t nbNos, const Table& leurs,
                       std::int32_t nbLeurs, Table& resultat, Remarques& remarques,
                       Deduction* deduction) {
    const auto& base = nos.origine;
    std::int32_t n = 0;
    // Le fichier du moment, dans son ordre, avec les changements de la session.
    for (std::int32_t t = 0; t < nbLeurs; ++t) {
        std::int32_t b = correspondant(cles(leurs), t, cles(base), base.nb);
        if (b < 0) {
            copierLigne(leurs, t, resultat, n++); // venue d'ailleurs
            continue;
        }
        std::int32_t o = correspondant(cles(base), b, cles(nos), nbNos);
        if (o >= 0) {
            // Une colonne Cumul est la cagnotte ; la déduction ne vaut que sur sa ligne.
            Deduction* sienne = deduction != nullptr && deduction->ligne == o ? deduction : nullptr;
            auto cumuler = [&](float l, float ba, float nv) {
                return cagnotteFusionnee(l, ba, nv, cles(leurs)[t], remarques, sienne);
            };
            fusionnerLigne(leurs, t, base, b, nos, o, resultat, n++, cumuler);
        } else if (!memesValeurs(leurs, t, base, b)) {
            // Supprimée ici : elle l'est, mais le changement d'ailleurs se perd.
            ajouterRemarque(remarques, SorteRemarque::ChangeAilleursSupprime, cles(leurs)[t]);
        }
    }
    // Supprimée ailleurs : elle le reste, mais un changement d'ici est perdu.
    for (std::int32_t b = 0; b < base.nb; ++b) {
        if (correspondant(cles(base), b, cles(leurs), nbLeurs) >= 0) {
            continue;
        }
        std::int32_t o = correspondant(cles(base), b, cles(nos), nbNos);
        if (o >= 0 && !memesValeurs(nos, o, base, b)) {
            ajouterRemarque(remarques, SorteRemarque::SupprimeAilleurs, cles(base)[b]);
        }
        if (o >= 0 && deduction != nullptr && deduction->ligne == o) {
            deduction->appliquee = false;
        }
    }
    // Les ajouts de la session, à la suite, dans l'ordre où ils ont été faits.
    for (std::int32_t o = 0; o < nbNos; ++o) {
        if (correspondant(cles(nos), o, cles(base), base.nb) >= 0) {
            continue;
        }
        std::int32_t t = correspondant(cles(nos), o, cles(leurs), nbLeurs);
        if (t >= 0) {
            // Le même ajout des deux côtés n'a rien perdu.
            if (!memesValeurs(nos, o, leurs, t)) {
                ajouterRemarque(remarques, SorteRemarque::AjouteAilleurs, cles(nos)[o]);
            }
        } else if (n >= TAILLE_MAX) {
            ajouterRemarque(remarques, SorteRemarque::TablePleine, cles(nos)[o]);
        } else {
            copierLigne(nos, o, resultat, n++);
        }
    }
    return n;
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

} // namespace

bool changeeDepuisChargement(const TableArticles& table, std::int32_t nb) {
    return changee(table, nb);
}

bool changeeDepuisChargement(const TableClients& table, std::int32_t nb) {
    return changee(table, nb);
}

std::int32_t fusionnerArticles(const TableArticles& nos, std::int32_t nbNos,
                               const TableArticles& leurs, std::int32_t nbLeurs,
                               TableArticles& resultat, Remarques& remarques) {
    return fusionner(nos, nbNos, leurs, nbLeurs, resultat, remarques, nullptr);
}

std::int32_t fusionnerClients(const TableClients& nos, std::int32_t nbNos,
                              const TableClients& leurs, std::int32_t nbLeurs,
                              TableClients& resultat, Remarques& remarques, Deduction* deduction) {
    return fusionner(nos, nbNos, leurs, nbLeurs, resultat, remarques, deduction);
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
