/*
 * Prints orders to standard output as aligned tables, with a heading before them and a balance
 * after. An order's lines are walked three times: to add them up, to measure the columns, then to
 * write them. All three passes take their figures from ligneDe, so what is added, measured and
 * printed agrees. The totals come before the widths because the total row shares the columns.
 * Order and balance amounts follow another path: they stay in centimes and become text in
 * formaterMontant. The balance is filled by compterCommande, one order at a time, before
 * afficherBilan reads it.
 */
#include "commandes/affichage.h"

#include "shell/texte/deux_decimales.h"
#include "shell/texte/sortie.h"
#include "store/tables/valeurs_ligne.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

int plusGrand(int a, int b) {
    return a > b ? a : b;
}

// With a null buffer of size 0, snprintf writes nothing and returns the length the text would
// have, sign included: -12 measures 3.
int largeurEntier(long long v) {
    return std::snprintf(nullptr, 0, "%lld", v);
}

// Goes through the same deuxDecimales and "%.2f" as the printing, so the width measured is the
// width written. A value printed 1234.50 measures 7.
int largeurDecimal(double v) {
    return std::snprintf(nullptr, 0, "%.2f", deuxDecimales(v));
}

void ecrireLibelle(const char* libelle, int affiche, int largeur) {
    // The padding is applied to an empty string because printf counts bytes, not screen columns,
    // and an accented label would come out short. "Réf" (3) in a column of 5 gets 2 + 5 - 3 = 4
    // blanks, then its 3 letters: 7 columns, gap included. The difference must not be negative:
    // printf would read it as left alignment and still write blanks.
    ecriref("%*s%s", ECART + largeur - affiche, "", libelle);
}

void ecrireEnTetes(const Colonne* colonnes, int n) {
    for (int i = 0; i < n; ++i) {
        ecrireLibelle(colonnes[i].libelle, colonnes[i].affiche, colonnes[i].largeur);
    }
    ecrire("\n");
}

void ecrireDate(const Horodatage& d) {
    ecriref("%02d/%02d/%04d à %02d:%02d:%02d (UTC%c%02d:%02d)", d.jour.jour, d.jour.mois,
            d.jour.annee, d.heure, d.minute, d.seconde, d.signeEcart, d.heuresEcart,
            d.minutesEcart);
}

void ecrireJour(const Jour& j) {
    ecriref("%02d/%02d/%04d", j.jour, j.mois, j.annee);
}

void formaterMontant(long double centimes, char (&texte)[TAILLE_MONTANT]) {
    char chiffres[TAILLE_MONTANT];
    // At least three digits, so that n - 2 leaves one or more before the point: 5 gives "005",
    // then "0.05"; 123456 gives "1234.56". The sign is taken off first and put back in front,
    // otherwise it would count among the three characters. The value must be finite, since the
    // text is cut by position.
    int n = std::snprintf(chiffres, sizeof chiffres, "%03.0Lf", std::fabs(centimes));
    // Un zéro négatif s'écrit sans signe.
    std::snprintf(texte, sizeof texte, "%s%.*s.%s", centimes < 0 ? "-" : "", n - 2, chiffres,
                  chiffres + n - 2);
}

void ecrireMontants(const char* const* libelles, const long double* centimes, int n) {
    // One row per amount, without a check on n: it must not exceed TAILLE_MAX_MONTANTS.
    char textes[TAILLE_MAX_MONTANTS][TAILLE_MONTANT];
    int largeur = 0;
    // A first pass formats everything, because the common width must be known before the first
    // amount is written.
    for (int i = 0; i < n; ++i) {
        formaterMontant(centimes[i], textes[i]);
        largeur = plusGrand(largeur, std::snprintf(nullptr, 0, "%s", textes[i]));
    }
    for (int i = 0; i < n; ++i) {
        ecriref("%*s%s : %*s euros\n", ECART, "", libelles[i], largeur, textes[i]);
    }
}

namespace {

// Largeurs des colonnes d'une commande : celle de son plus long contenu,
// total compris, et au moins celle du libellé.
struct Largeurs {
    int ref;
    int qte;
    int prixUnitaire;
    int prix;
    int poids;
    int volume;
};

struct Totaux {
    float prix;
    float poids;
    float volume;
    std::int32_t chiffrees; // lignes qui ont un prix
    std::int32_t connues;   // lignes dont l'article est au catalogue
};

// Les valeurs d'une ligne : poids et volume du catalogue, prix enregistré
// (celui du catalogue pour une ligne ancienne).
struct Ligne {
    ValeursLigne valeurs;
    // True when the reference has an index in the catalogue. Such a line is also chiffree, so a
    // line may have a price without a weight, but not the reverse.
    bool connue;
    bool chiffree;
};

// Builds the values of line i from the catalogue, then puts the recorded price over them.
// valeursLigne is called even with a negative index, so callers must test chiffree before reading
// the prices and connue before reading weight or volume.
Ligne ligneDe(const CommandeEnregistree& c, std::int32_t i, const TableArticles& articles,
              std::int32_t nbArticles) {
    std::int32_t index = trouver_index_article(c.panier.ref[i], articles.ref, nbArticles);
    Ligne l{valeursLigne(articles, index, c.panier.qte[i]), index >= 0,
            index >= 0 || c.prixEnregistre[i]};
    // The unit price and the line price are replaced together, even when the article is still in
    // the catalogue. Recorded at 2.50 and now sold at 3.00, a quantity of 4 shows 2.50 and
    // prixDeLigne(2.50, 4).
    if (c.prixEnregistre[i]) {
        l.valeurs.prixUnitaire = c.prixUnitaire[i];
        l.valeurs.prix = prixDeLigne(c.prixUnitaire[i], c.panier.qte[i]);
    }
    return l;
}

// Additionnés dans l'ordre des lignes, en float, comme le récapitulatif.
Totaux totaliser(const CommandeEnregistree& c, const TableArticles& articles,
                 std::int32_t nbArticles) {
    Totaux t{0.0f, 0.0f, 0.0f, 0, 0};
    for (std::int32_t i = 0; i < c.nbLignes; ++i) {
        Ligne l = ligneDe(c, i, articles, nbArticles);
        // Two separate counts, because a line with a recorded price but no catalogue entry adds to
        // the price and not to weight or volume. ecrireTotaux compares both counts with nbLignes
        // to choose its remark.
        if (l.chiffree) {
            t.prix += l.valeurs.prix;
            ++t.chiffrees;
        }
        if (l.connue) {
            t.poids += l.valeurs.poids;
            t.volume += l.valeurs.volume;
            ++t.connues;
        }
    }
    return t;
}

// Starts from minimum widths that are no smaller than the labels, then widens them. The totals
// take part because their row uses the same columns: a total printed 1234567.89 takes the price
// column from 9 to 10.
Largeurs mesurer(const CommandeEnregistree& c, const TableArticles& articles,
                 std::int32_t nbArticles, const Totaux& t) {
    // Au moins la place des valeurs ordinaires : d'une commande à l'autre,
    // les colonnes restent les mêmes tant qu'aucune ne déborde.
    Largeurs l{5,
               5,
               10,
               plusGrand(9, largeurDecimal(t.prix)),
               plusGrand(10, largeurDecimal(t.poids)),
               plusGrand(10, largeurDecimal(t.volume))};
    for (std::int32_t i = 0; i < c.nbLignes; ++i) {
        l.ref = plusGrand(l.ref, largeurEntier(c.panier.ref[i]));
        l.qte = plusGrand(l.qte, largeurEntier(c.panier.qte[i]));
        Ligne ligne = ligneDe(c, i, articles, nbArticles);
        // Values that ecrireLigne will not print are not measured, so they cannot widen a column.
        if (ligne.chiffree) {
            l.prixUnitaire = plusGrand(l.prixUnitaire, largeurDecimal(ligne.valeurs.prixUnitaire));
            l.prix = plusGrand(l.prix, largeurDecimal(ligne.valeurs.prix));
        }
        if (ligne.connue) {
            l.poids = plusGrand(l.poids, largeurDecimal(ligne.valeurs.poids));
            l.volume = plusGrand(l.volume, largeurDecimal(ligne.valeurs.volume));
        }
    }
    return l;
}

void ecrireEnTeteTableau(const Largeurs& l) {
    // The order of the columns must stay that of ecrireLigne and ecrireTotaux, and the count
    // passed below must match the array.
    const Colonne colonnes[] = {
        {"Réf", 3, l.ref},   {"Qté", 3, l.qte},           {"Prix unit.", 10, l.prixUnitaire},
        {"Prix", 4, l.prix}, {"Poids (kg)", 10, l.poids}, {"Volume (l)", 10, l.volume}};
    ecrireEnTetes(colonnes, 6);
}

void ecrireLigne(const CommandeEnregistree& c, std::int32_t i, const TableArticles& articles,
                 std::int32_t nbArticles, const Largeurs& l) {
    Ligne ligne = ligneDe(c, i, articles, nbArticles);
    const ValeursLigne& v = ligne.valeurs;
    ecriref("%*s%*d%*s%*d", ECART, "", l.ref, c.panier.ref[i], ECART, "", l.qte, c.panier.qte[i]);
    // Neither priced nor known, a line shows its reference and quantity, then the remark. Priced
    // but gone from the catalogue, it shows its prices before the remark.
    if (ligne.chiffree) {
        ecriref("%*s%*.2f%*s%*.2f", ECART, "", l.prixUnitaire, deuxDecimales(v.prixUnitaire), ECART,
                "", l.prix, deuxDecimales(v.prix));
    }
    if (!ligne.connue) {
        ecriref("%*sréférence absente du catalogue\n", ECART, "");
        return;
    }
    // Here the line is known, so a price that was not recorded can only be the catalogue's, and
    // the end of the line says so.
    ecriref("%*s%*.2f%*s%*.2f%s\n", ECART, "", l.poids, deuxDecimales(v.poids), ECART, "", l.volume,
            deuxDecimales(v.volume), c.prixEnregistre[i] ? "" : "  (prix du catalogue)");
}

void ecrireTotaux(const CommandeEnregistree& c, const Totaux& t, const Largeurs& l) {
    // A known line is also priced, so no priced line means no weight or volume either: one message
    // covers all three.
    if (t.chiffrees == 0) {
        ecriref("%*sAucune référence de la commande n'est au catalogue : ni prix, ni poids, "
                "ni volume.\n",
                ECART, "");
        return;
    }
    // The text spans the first three columns and the two gaps between them, 5 + 2 + 5 + 2 + 10 =
    // 24 at the minimum widths, so the price total falls under the prices. It has no accent, so
    // printf may pad it itself.
    ecriref("%*s%-*s%*s%*.2f%*s%*.2f%*s%*.2f\n", ECART, "",
            l.ref + ECART + l.qte + ECART + l.prixUnitaire, "Total des lignes", ECART, "", l.prix,
            deuxDecimales(t.prix), ECART, "", l.poids, deuxDecimales(t.poids), ECART, "", l.volume,
            deuxDecimales(t.volume));
    // The second remark is for orders whose prices are complete but whose weights are not: 3
    // lines, 3 priced, 2 known.
    if (t.chiffrees < c.nbLignes) {
        ecriref("%*s(sans les références absentes du catalogue)\n", ECART, "");
    } else if (t.connues < c.nbLignes) {
        ecriref("%*s(poids et volumes sans les références absentes du catalogue)\n", ECART, "");
    }
}

} // namespace

// Builds one sentence piece by piece: each active criterion adds its own part, and the line break
// comes only with the catalogue line at the end.
void afficherEntete(const Filtre& filtre, const char* commandesOu, const char* catalogueOu,
                    const char* quoi) {
    ecriref("Commandes enregistrées dans %s", commandesOu);
    if (filtre.parClient) {
        ecriref(", client %d", filtre.client);
    }
    if (filtre.parJour) {
        ecrire(", depuis le ");
        ecrireJour(filtre.depuis);
    }
    if (filtre.parJourFin) {
        ecrire(", jusqu'au ");
        ecrireJour(filtre.jusquAu);
    }
    if (filtre.parEtat) {
        ecriref(", état %s", nomEtat(filtre.etat));
    }
    if (filtre.parNumero) {
        ecriref(", commande n° %lld", static_cast<long long>(filtre.numero));
    }
    ecriref("\n%sPoids et volumes : catalogue d'aujourd'hui (%s).\n\n", quoi, catalogueOu);
}

// The state is a parameter because it comes from the history of changes, not from the order's own
// line.
void ecrireEnTeteCommande(const CommandeEnregistree& c, EtatCommande etat) {
    ecriref("Commande n° %lld du ", static_cast<long long>(c.numero));
    ecrireDate(c.date);
    ecriref(", client %d, %s%s :\n", c.client, nomEtat(etat),
            c.numerotee ? "" : " (antérieure à la numérotation)");
}

void afficherCommande(const CommandeEnregistree& c, EtatCommande etat,
                      const TableArticles& articles, std::int32_t nbArticles) {
    ecrireEnTeteCommande(c, etat);
    afficherLignesCommande(c, articles, nbArticles);
}

void afficherLignesCommande(const CommandeEnregistree& c, const TableArticles& articles,
                            std::int32_t nbArticles) {
    Totaux t = totaliser(c, articles, nbArticles);
    Largeurs l = mesurer(c, articles, nbArticles, t);
    ecrireEnTeteTableau(l);
    for (std::int32_t i = 0; i < c.nbLignes; ++i) {
        ecrireLigne(c, i, articles, nbArticles, l);
    }
    ecrireTotaux(c, t, l);
    // The labels carry their own trailing blanks, 23 screen columns each, since ecrireMontants
    // writes them as they are. A changed label must be padded again by hand.
    static constexpr const char* LIBELLES[3] = {
        "Total annoncé au client", "Déduit de la cagnotte  ", "Reste à payer          "};
    // These are the recorded amounts, not the sum of the lines above. The remainder is taken in
    // centimes: 1250 less 200 gives 1050, written 10.50.
    const long double centimes[3] = {c.total, c.deduit, c.total - c.deduit};
    ecrireMontants(LIBELLES, centimes, 3);
    ecrire("\n");
}

// Adds without any test: the caller chooses which orders count and must start from a zeroed Bilan.
void compterCommande(Bilan& bilan, const CommandeEnregistree& commande) {
    ++bilan.nombre;
    bilan.total += commande.total;
    bilan.deduit += commande.deduit;
}

void afficherBilan(const Bilan& bilan) {
    // An empty balance changes only this first line; the three amounts still follow.
    if (bilan.nombre == 0) {
        ecrire("Bilan : aucune commande\n");
    } else {
        ecriref("Bilan : %lld commande%s\n", static_cast<long long>(bilan.nombre),
                bilan.nombre > 1 ? "s" : "");
    }
    long double reste = bilan.total - bilan.deduit;
    // One test is enough for both sums: if either is infinite or not a number, so is the
    // difference. It also keeps such values away from formaterMontant, which would split "inf" as
    // if it were digits.
    if (!std::isfinite(reste)) {
        ecriref("%*sMontants trop grands pour être additionnés.\n", ECART, "");
        return;
    }
    static constexpr const char* LIBELLES[3] = {
        "Total annoncé aux clients", "Déduit des cagnottes     ", "Reste à payer            "};
    const long double centimes[3] = {bilan.total, bilan.deduit, reste};
    ecrireMontants(LIBELLES, centimes, 3);
}
