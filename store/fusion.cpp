#include "store/fusion.h"

#include "store/tables/lignes.h"

#include <cmath>
#include <limits>

namespace {

std::size_t caseDe(std::int32_t cle, std::int32_t rang, std::size_t masque) {
    // Mélange de 64 bits : des clés qui se suivent ne tombent pas dans des
    // cases voisines.
    std::uint64_t x = static_cast<std::uint32_t>(cle) |
                      static_cast<std::uint64_t>(static_cast<std::uint32_t>(rang)) << 32;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x) & masque;
}

std::size_t suivante(std::size_t c, std::size_t masque) {
    return (c + 1) & masque;
}

// La ligne de « de » qui répond à la ligne i de « depuis » (même clé, même
// rang), sinon -1.
std::int32_t correspondant(const IndexCles& depuis, std::int32_t i, const IndexCles& de) {
    return ligneDeCle(de, depuis.cles[i], depuis.rangs[i]);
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
                       Deduction* deduction, IndexFusion& index) {
    const auto& base = nos.origine;
    indexerCles(index.base, cles(base), base.nb);
    indexerCles(index.leurs, cles(leurs), nbLeurs);
    indexerCles(index.nos, cles(nos), nbNos);
    std::int32_t n = 0;
    // Le fichier du moment, dans son ordre, avec les changements de la session.
    for (std::int32_t t = 0; t < index.leurs.n; ++t) {
        std::int32_t b = correspondant(index.leurs, t, index.base);
        if (b < 0) {
            copierLigne(leurs, t, resultat, n++); // venue d'ailleurs
            continue;
        }
        std::int32_t o = correspondant(index.base, b, index.nos);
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
    for (std::int32_t b = 0; b < index.base.n; ++b) {
        if (correspondant(index.base, b, index.leurs) >= 0) {
            continue;
        }
        std::int32_t o = correspondant(index.base, b, index.nos);
        if (o >= 0 && !memesValeurs(nos, o, base, b)) {
            ajouterRemarque(remarques, SorteRemarque::SupprimeAilleurs, cles(base)[b]);
        }
        if (o >= 0 && deduction != nullptr && deduction->ligne == o) {
            deduction->appliquee = false;
        }
    }
    // Les ajouts de la session, à la suite, dans l'ordre où ils ont été faits.
    for (std::int32_t o = 0; o < index.nos.n; ++o) {
        if (correspondant(index.nos, o, index.base) >= 0) {
            continue;
        }
        std::int32_t t = correspondant(index.nos, o, index.leurs);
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

void indexerCles(IndexCles& index, const std::int32_t cles[], std::int32_t n) {
    n = n < 0 ? 0 : n > TAILLE_MAX ? TAILLE_MAX : n;
    std::size_t cases = casesPourLignes(static_cast<std::size_t>(n));
    index.cles = cles;
    index.n = n;
    index.masque = cases - 1;
    for (std::size_t c = 0; c < cases; ++c) {
        index.cases[c] = -1;
        index.dernieres[c] = -1;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        // Le rang : un de plus que la dernière ligne de la même clé.
        std::size_t c = caseDe(cles[i], 0, index.masque);
        while (index.dernieres[c] >= 0 && cles[index.dernieres[c]] != cles[i]) {
            c = suivante(c, index.masque);
        }
        index.rangs[i] = index.dernieres[c] < 0 ? 0 : index.rangs[index.dernieres[c]] + 1;
        index.dernieres[c] = i;
        // Chaque paire (clé, rang) n'apparaît qu'une fois : la première case libre.
        c = caseDe(cles[i], index.rangs[i], index.masque);
        while (index.cases[c] >= 0) {
            c = suivante(c, index.masque);
        }
        index.cases[c] = i;
    }
}

std::int32_t ligneDeCle(const IndexCles& index, std::int32_t cle, std::int32_t rang) {
    for (std::size_t c = caseDe(cle, rang, index.masque); index.cases[c] >= 0;
         c = suivante(c, index.masque)) {
        std::int32_t i = index.cases[c];
        if (index.cles[i] == cle && index.rangs[i] == rang) {
            return i;
        }
    }
    return -1;
}

std::int32_t fusionnerArticles(const TableArticles& nos, std::int32_t nbNos,
                               const TableArticles& leurs, std::int32_t nbLeurs,
                               TableArticles& resultat, Remarques& remarques, IndexFusion& index) {
    return fusionner(nos, nbNos, leurs, nbLeurs, resultat, remarques, nullptr, index);
}

std::int32_t fusionnerClients(const TableClients& nos, std::int32_t nbNos,
                              const TableClients& leurs, std::int32_t nbLeurs,
                              TableClients& resultat, Remarques& remarques, Deduction* deduction,
                              IndexFusion& index) {
    return fusionner(nos, nbNos, leurs, nbLeurs, resultat, remarques, deduction, index);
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
