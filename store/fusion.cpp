#include "store/fusion.h"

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

// --- Articles : la référence, puis trois champs ---------------------------

const std::int32_t* cles(const TableArticles& t) {
    return t.ref;
}
const std::int32_t* cles(const OrigineArticles& o) {
    return o.ref;
}

void copierLigne(const TableArticles& de, std::int32_t i, TableArticles& vers, std::int32_t j) {
    vers.ref[j] = de.ref[i];
    vers.poids[j] = de.poids[i];
    vers.volume[j] = de.volume[i];
    vers.prix[j] = de.prix[i];
}

bool ligneChangee(const TableArticles& t, std::int32_t o, const OrigineArticles& base,
                  std::int32_t b) {
    return t.poids[o] != base.poids[b] || t.volume[o] != base.volume[b] ||
           t.prix[o] != base.prix[b];
}

bool memesValeurs(const TableArticles& a, std::int32_t i, const TableArticles& b, std::int32_t j) {
    return a.poids[i] == b.poids[j] && a.volume[i] == b.volume[j] && a.prix[i] == b.prix[j];
}

// Un champ que cette session n'a pas touché garde la valeur du fichier.
float champ(float leurs, float base, float nos) {
    return nos != base ? nos : leurs;
}

void fusionnerLigne(const TableArticles& leurs, std::int32_t t, const OrigineArticles& base,
                    std::int32_t b, const TableArticles& nos, std::int32_t o,
                    TableArticles& resultat, std::int32_t j, Remarques&, Deduction*) {
    resultat.ref[j] = leurs.ref[t];
    resultat.poids[j] = champ(leurs.poids[t], base.poids[b], nos.poids[o]);
    resultat.volume[j] = champ(leurs.volume[t], base.volume[b], nos.volume[o]);
    resultat.prix[j] = champ(leurs.prix[t], base.prix[b], nos.prix[o]);
}

// --- Clients : le numéro, la cagnotte (un changement), l'état -------------

const std::int32_t* cles(const TableClients& t) {
    return t.numClient;
}
const std::int32_t* cles(const OrigineClients& o) {
    return o.numClient;
}

void copierLigne(const TableClients& de, std::int32_t i, TableClients& vers, std::int32_t j) {
    vers.numClient[j] = de.numClient[i];
    vers.cagnotte[j] = de.cagnotte[i];
    vers.etat[j] = de.etat[i];
}

bool ligneChangee(const TableClients& t, std::int32_t o, const OrigineClients& base,
                  std::int32_t b) {
    return t.cagnotte[o] != base.cagnotte[b] || t.etat[o] != base.etat[b];
}

bool memesValeurs(const TableClients& a, std::int32_t i, const TableClients& b, std::int32_t j) {
    return a.cagnotte[i] == b.cagnotte[j] && a.etat[i] == b.etat[j];
}

// Des euros aux centimes, tels que le fichier les écrira.
long long centimes(double euros) {
    return std::llround(euros * 100.0);
}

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

void fusionnerLigne(const TableClients& leurs, std::int32_t t, const OrigineClients& base,
                    std::int32_t b, const TableClients& nos, std::int32_t o, TableClients& resultat,
                    std::int32_t j, Remarques& remarques, Deduction* deduction) {
    resultat.numClient[j] = leurs.numClient[t];
    bool deduite = deduction != nullptr && deduction->ligne == o;
    resultat.cagnotte[j] =
        cagnotteFusionnee(leurs.cagnotte[t], base.cagnotte[b], nos.cagnotte[o], leurs.numClient[t],
                          remarques, deduite ? deduction : nullptr);
    resultat.etat[j] = nos.etat[o] != base.etat[b] ? nos.etat[o] : leurs.etat[t];
}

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
            fusionnerLigne(leurs, t, base, b, nos, o, resultat, n++, remarques, deduction);
        } else if (ligneChangee(leurs, t, base, b)) {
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
        if (o >= 0 && ligneChangee(nos, o, base, b)) {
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

} // namespace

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
