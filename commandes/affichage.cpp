#include "commandes/affichage.h"

#include "customer/ligne_panier.h"
#include "shell/deux_decimales.h"
#include "shell/sortie.h"

#include <cstdio>

namespace {

constexpr int ECART = 2; // blancs entre deux colonnes

int plusGrand(int a, int b) {
    return a > b ? a : b;
}

int largeurEntier(std::int32_t v) {
    return std::snprintf(nullptr, 0, "%d", v);
}

int largeurDecimal(float v) {
    return std::snprintf(nullptr, 0, "%.2f", deuxDecimales(v));
}

// Un libellé aligné à droite ; « affiche » compte les caractères à l'écran
// (une lettre accentuée prend deux octets, une seule colonne).
void ecrireLibelle(const char* libelle, int affiche, int largeur) {
    ecriref("%*s%s", ECART + largeur - affiche, "", libelle);
}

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
    std::int32_t connues;
};

ValeursLigne valeursDe(const Commande& c, std::int32_t i, const TableArticles& articles,
                       std::int32_t nbArticles, bool& connue) {
    std::int32_t index = trouver_index_article(c.panier.ref[i], articles.ref, nbArticles);
    connue = index >= 0;
    return valeursLigne(articles, index, c.panier.qte[i]);
}

// Additionnés dans l'ordre des lignes, en float, comme le récapitulatif.
Totaux totaliser(const Commande& c, const TableArticles& articles, std::int32_t nbArticles) {
    Totaux t{0.0f, 0.0f, 0.0f, 0};
    for (std::int32_t i = 0; i < c.nbLignes; ++i) {
        bool connue = false;
        ValeursLigne v = valeursDe(c, i, articles, nbArticles, connue);
        if (connue) {
            t.prix += v.prix;
            t.poids += v.poids;
            t.volume += v.volume;
            ++t.connues;
        }
    }
    return t;
}

Largeurs mesurer(const Commande& c, const TableArticles& articles, std::int32_t nbArticles,
                 const Totaux& t) {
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
        bool connue = false;
        ValeursLigne v = valeursDe(c, i, articles, nbArticles, connue);
        if (connue) {
            l.prixUnitaire = plusGrand(l.prixUnitaire, largeurDecimal(v.prixUnitaire));
            l.prix = plusGrand(l.prix, largeurDecimal(v.prix));
            l.poids = plusGrand(l.poids, largeurDecimal(v.poids));
            l.volume = plusGrand(l.volume, largeurDecimal(v.volume));
        }
    }
    return l;
}

void ecrireEnTeteTableau(const Largeurs& l) {
    ecrireLibelle("Réf", 3, l.ref);
    ecrireLibelle("Qté", 3, l.qte);
    ecrireLibelle("Prix unit.", 10, l.prixUnitaire);
    ecrireLibelle("Prix", 4, l.prix);
    ecrireLibelle("Poids (kg)", 10, l.poids);
    ecrireLibelle("Volume (l)", 10, l.volume);
    ecrire("\n");
}

void ecrireLigne(const Commande& c, std::int32_t i, const TableArticles& articles,
                 std::int32_t nbArticles, const Largeurs& l) {
    bool connue = false;
    ValeursLigne v = valeursDe(c, i, articles, nbArticles, connue);
    ecriref("%*s%*d%*s%*d", ECART, "", l.ref, c.panier.ref[i], ECART, "", l.qte, c.panier.qte[i]);
    if (!connue) {
        ecriref("%*sréférence absente du catalogue\n", ECART, "");
        return;
    }
    ecriref("%*s%*.2f%*s%*.2f%*s%*.2f%*s%*.2f\n", ECART, "", l.prixUnitaire,
            deuxDecimales(v.prixUnitaire), ECART, "", l.prix, deuxDecimales(v.prix), ECART, "",
            l.poids, deuxDecimales(v.poids), ECART, "", l.volume, deuxDecimales(v.volume));
}

void ecrireTotaux(const Commande& c, const Totaux& t, const Largeurs& l) {
    if (t.connues == 0) {
        ecriref("%*sAucune référence de la commande n'est au catalogue : ni prix, ni poids, "
                "ni volume.\n",
                ECART, "");
        return;
    }
    ecriref("%*s%-*s%*s%*.2f%*s%*.2f%*s%*.2f\n", ECART, "",
            l.ref + ECART + l.qte + ECART + l.prixUnitaire, "Total au catalogue", ECART, "", l.prix,
            deuxDecimales(t.prix), ECART, "", l.poids, deuxDecimales(t.poids), ECART, "", l.volume,
            deuxDecimales(t.volume));
    if (t.connues < c.nbLignes) {
        ecriref("%*s(sans les références absentes du catalogue)\n", ECART, "");
    }
}

// Un montant en centimes, écrit comme « %.2f » l'écrirait.
constexpr std::size_t TAILLE_MONTANT = 32;

void formaterMontant(std::int64_t centimes, char (&texte)[TAILLE_MONTANT]) {
    std::uint64_t absolu = centimes < 0 ? 0 - static_cast<std::uint64_t>(centimes)
                                        : static_cast<std::uint64_t>(centimes);
    std::snprintf(texte, sizeof texte, "%s%llu.%02llu", centimes < 0 ? "-" : "",
                  static_cast<unsigned long long>(absolu / 100),
                  static_cast<unsigned long long>(absolu % 100));
}

// Trois libellés déjà alignés, puis les montants alignés à droite entre eux.
void ecrireMontants(const char* const (&libelles)[3], const std::int64_t (&centimes)[3]) {
    char textes[3][TAILLE_MONTANT];
    int largeur = 0;
    for (int i = 0; i < 3; ++i) {
        formaterMontant(centimes[i], textes[i]);
        largeur = plusGrand(largeur, std::snprintf(nullptr, 0, "%s", textes[i]));
    }
    for (int i = 0; i < 3; ++i) {
        ecriref("%*s%s : %*s euros\n", ECART, "", libelles[i], largeur, textes[i]);
    }
}

} // namespace

void afficherEntete(const Filtre& filtre) {
    ecrire("Commandes enregistrées dans donnee/commandes.txt");
    if (filtre.parClient) {
        ecriref(", client %d", filtre.client);
    }
    if (filtre.parJour) {
        ecriref(", depuis le %02d/%02d/%04d", filtre.depuis.jour, filtre.depuis.mois,
                filtre.depuis.annee);
    }
    ecrire("\nPrix, poids et volumes : catalogue d'aujourd'hui (donnee/articles.txt).\n\n");
}

void afficherCommande(const Commande& c, const TableArticles& articles, std::int32_t nbArticles) {
    const Horodatage& d = c.date;
    ecriref("Commande du %02d/%02d/%04d à %02d:%02d:%02d (UTC%c%02d:%02d), client %d :\n",
            d.jour.jour, d.jour.mois, d.jour.annee, d.heure, d.minute, d.seconde, d.signeEcart,
            d.heuresEcart, d.minutesEcart, c.client);
    Totaux t = totaliser(c, articles, nbArticles);
    Largeurs l = mesurer(c, articles, nbArticles, t);
    ecrireEnTeteTableau(l);
    for (std::int32_t i = 0; i < c.nbLignes; ++i) {
        ecrireLigne(c, i, articles, nbArticles, l);
    }
    ecrireTotaux(c, t, l);
    static constexpr const char* LIBELLES[3] = {
        "Total annoncé au client", "Déduit de la cagnotte  ", "Reste à payer          "};
    const std::int64_t centimes[3] = {c.total, c.deduit, c.total - c.deduit};
    ecrireMontants(LIBELLES, centimes);
    ecrire("\n");
}

void compterCommande(Bilan& bilan, const Commande& commande) {
    ++bilan.nombre;
    bilan.debordement = bilan.debordement ||
                        __builtin_add_overflow(bilan.total, commande.total, &bilan.total) ||
                        __builtin_add_overflow(bilan.deduit, commande.deduit, &bilan.deduit);
}

void afficherBilan(const Bilan& bilan) {
    if (bilan.nombre == 0) {
        ecrire("Bilan : aucune commande\n");
    } else {
        ecriref("Bilan : %lld commande%s\n", static_cast<long long>(bilan.nombre),
                bilan.nombre > 1 ? "s" : "");
    }
    std::int64_t reste = 0;
    if (bilan.debordement || __builtin_sub_overflow(bilan.total, bilan.deduit, &reste)) {
        ecriref("%*sMontants trop grands pour être additionnés.\n", ECART, "");
        return;
    }
    static constexpr const char* LIBELLES[3] = {
        "Total annoncé aux clients", "Déduit des cagnottes     ", "Reste à payer            "};
    const std::int64_t centimes[3] = {bilan.total, bilan.deduit, reste};
    ecrireMontants(LIBELLES, centimes);
}
