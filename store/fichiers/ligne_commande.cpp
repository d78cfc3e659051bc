/*
 * Turns an order into one tab-separated text line and parses such a line back, giving the reason
 * when it is refused. analyserCommande cuts the line with a Champs cursor and hands each field to
 * a small reader that must consume it entirely. The readers work on pointer ranges, not
 * zero-terminated strings, and write their results as they go, so the output is meaningful only on
 * success. Amounts become whole cents in a long double, while unit prices stay float. The date
 * readers are also offered on their own, with an ordering of days.
 */
#include "store/fichiers/ligne_commande.h"

#include "shell/texte/ajout_texte.h"
#include "shell/texte/analyse.h"
#include "shell/texte/deux_decimales.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

constexpr std::size_t LONGUEUR_DATE = 24; // AAAA-MM-JJTHH:MM:SS+HHMM

// ---------------------------------------------------------------- écriture

// ---------------------------------------------------------------- lecture

// Exactement n chiffres, sans signe.
bool lireChiffres(const char* p, std::size_t n, std::int32_t& valeur) {
    // Checking the characters first refuses a sign, whatever analyserEntier would accept. Callers
    // pass at most nine digits, which fit in 32 bits.
    for (std::size_t i = 0; i < n; ++i) {
        if (!estChiffre(p[i])) {
            return false;
        }
    }
    return analyserEntier(p, p + n, valeur) == n;
}

// Un entier qui occupe tout le champ.
bool lireEntierSeul(const char* debut, const char* fin, std::int32_t& valeur) {
    // An empty field is refused, and so is one with anything left after the number, such as "12x".
    return debut < fin &&
           analyserEntier(debut, fin, valeur) == static_cast<std::size_t>(fin - debut);
}

bool estBissextile(std::int32_t annee) {
    // 2024 and 2000 are leap years, 1900 is not.
    return (annee % 4 == 0 && annee % 100 != 0) || annee % 400 == 0;
}

bool jourExiste(const Jour& j) {
    static constexpr std::int32_t JOURS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes JOURS, where month 1 is entry 0.
    if (j.mois < 1 || j.mois > 12 || j.jour < 1) {
        return false;
    }
    std::int32_t nb = JOURS[j.mois - 1] + (j.mois == 2 && estBissextile(j.annee) ? 1 : 0);
    return j.jour <= nb;
}

// AAAA-MM-JJ en tête de p (10 octets déjà présents).
bool lireJour(const char* p, Jour& j) {
    // jourExiste comes last because it needs all three numbers; it turns down 2023-02-29 although
    // its form is right.
    return lireChiffres(p, 4, j.annee) && p[4] == '-' && lireChiffres(p + 5, 2, j.mois) &&
           p[7] == '-' && lireChiffres(p + 8, 2, j.jour) && jourExiste(j);
}

// Ce que strftime("%Y-%m-%dT%H:%M:%S%z") écrit ; la seconde 60 (seconde
// intercalaire) est admise comme par strftime, et un écart jusqu'à 24:59
// comme les fuseaux de TZ.
bool lireHorodatage(const char* debut, const char* fin, Horodatage& h) {
    // The exact length is settled first, which makes every fixed offset below fall inside the
    // field.
    if (static_cast<std::size_t>(fin - debut) != LONGUEUR_DATE) {
        return false;
    }
    const char* p = debut;
    bool jourEtHeure = lireJour(p, h.jour) && p[10] == 'T' && lireChiffres(p + 11, 2, h.heure) &&
                       h.heure <= 23 && p[13] == ':' && lireChiffres(p + 14, 2, h.minute) &&
                       h.minute <= 59 && p[16] == ':' && lireChiffres(p + 17, 2, h.seconde) &&
                       h.seconde <= 60;
    if (!jourEtHeure || (p[19] != '+' && p[19] != '-')) {
        return false;
    }
    h.signeEcart = p[19];
    return lireChiffres(p + 20, 2, h.heuresEcart) && h.heuresEcart <= 24 &&
           lireChiffres(p + 22, 2, h.minutesEcart) && h.minutesEcart <= 59;
}

// Keeps a malformed amount apart from a well-formed one too large to represent, so each gets its
// own message.
enum class Montant { Lu, Illisible, TropGrand };

// Jusqu'à ce nombre de chiffres d'euros, les centimes tiennent exactement
// dans 64 bits (et donc dans la mantisse d'un long double).
constexpr std::size_t CHIFFRES_EXACTS = 16;

// « %.2f » : signe moins facultatif, chiffres, point, deux chiffres ; la fin
// des euros dans « point ».
bool formeMontant(const char* debut, const char* fin, const char*& point) {
    const char* p = debut < fin && *debut == '-' ? debut + 1 : debut;
    const char* chiffres = p;
    while (p < fin && estChiffre(*p)) {
        ++p;
    }
    point = p;
    // The length test precedes the reads of p[0] to p[2], so they cannot pass fin. "12.5" and
    // ".50" are refused, "-12.50" is accepted.
    return p > chiffres && fin - p == 3 && p[0] == '.' && estChiffre(p[1]) && estChiffre(p[2]);
}

// Les euros se lisent par tranches de neuf chiffres (les entiers du lecteur
// ont 32 bits) tant qu'ils sont exacts, au plus près en long double au-delà.
Montant lireMontant(const char* debut, const char* fin, long double& centimes) {
    const char* point = nullptr;
    if (!formeMontant(debut, fin, point)) {
        return Montant::Illisible;
    }
    bool negatif = *debut == '-';
    const char* chiffres = negatif ? debut + 1 : debut;
    // Sixteen digits of euros give at most 999999999999999999 cents, below the 64-bit limit of
    // about 9.22e18. Longer amounts take the rounded path.
    if (static_cast<std::size_t>(point - chiffres) > CHIFFRES_EXACTS) {
        long double euros = 0.0L;
        auto [fini, ec] = std::from_chars(chiffres, fin, euros, std::chars_format::fixed);
        // Finiteness is tested after multiplying by 100, since a finite number of euros may still
        // overflow once in cents.
        if (ec != std::errc() || fini != fin || !std::isfinite(euros * 100.0L)) {
            return Montant::TropGrand;
        }
        centimes = negatif ? -std::round(euros * 100.0L) : std::round(euros * 100.0L);
        return Montant::Lu;
    }
    std::int64_t euros = 0;
    for (const char* q = chiffres; q < point;) {
        // For "12345678901.25" the first slice is 123456789 and the second "01", so euros becomes
        // 123456789 * 100 + 1 = 12345678901, and the result is 1234567890125 cents.
        std::size_t n = point - q < 9 ? static_cast<std::size_t>(point - q) : 9;
        std::int32_t tranche = 0;
        // The result can be ignored: formeMontant has already checked that these are digits, and
        // nine of them fit in tranche.
        lireChiffres(q, n, tranche);
        std::int64_t puissance = 1;
        for (std::size_t i = 0; i < n; ++i) {
            puissance *= 10;
        }
        euros = euros * puissance + tranche;
        q += n;
    }
    std::int32_t decimales = 0;
    lireChiffres(point + 1, 2, decimales);
    std::int64_t valeur = euros * 100 + decimales;
    // The sign is applied to the whole amount, so "-0.05" gives -5 even though its euros are zero.
    centimes = static_cast<long double>(negatif ? -valeur : valeur);
    return Montant::Lu;
}

// Découpe la ligne aux tabulations : un champ de plus tant qu'il en reste.
struct Champs {
    const char* suite;
    const char* fin;
    // Tells a last empty field from no field left: "a" followed by a tab yields "a", then an empty
    // field, then false.
    bool epuises;
};

bool champSuivant(Champs& c, const char*& debut, const char*& fin) {
    if (c.epuises) {
        return false;
    }
    debut = c.suite;
    const void* tab = std::memchr(c.suite, '\t', static_cast<std::size_t>(c.fin - c.suite));
    if (tab == nullptr) {
        fin = c.fin;
        c.epuises = true;
    } else {
        fin = static_cast<const char*>(tab);
        c.suite = fin + 1;
    }
    return true;
}

// For a fault not tied to one article, hence the 0; a null text means there is no fault.
Defaut raison(const char* texte) {
    return Defaut{texte, 0};
}

// Takes the next field and picks one of the three texts to match what went wrong; a null reason
// means centimes was set.
Defaut lireMontantChamp(Champs& champs, long double& centimes, const char* manquant,
                        const char* illisible, const char* tropGrand) {
    const char* debut = nullptr;
    const char* fin = nullptr;
    if (!champSuivant(champs, debut, fin)) {
        return raison(manquant);
    }
    switch (lireMontant(debut, fin, centimes)) {
    case Montant::Lu:
        return raison(nullptr);
    case Montant::TropGrand:
        return raison(tropGrand);
    case Montant::Illisible:
        break;
    }
    return raison(illisible);
}

const char* const ARTICLE_ILLISIBLE = "illisible (attendu : référence:quantité:prix unitaire)";

// <réf>:<qté>[:<prix unitaire>], une quantité d'au moins un exemplaire comme
// dans un panier, un prix unitaire « %.2f » dont la ligne a un prix fini.
Defaut lireArticle(const char* debut, const char* fin, std::int32_t numero, CommandeEnregistree& c,
                   std::int32_t i) {
    // "12:3:4.50" gives reference 12, quantity 3 and unit price 4.5; "12:3" is accepted with no
    // recorded price. The numero argument counts from 1 for messages, while i is the array slot.
    const void* deuxPoints = std::memchr(debut, ':', static_cast<std::size_t>(fin - debut));
    if (deuxPoints == nullptr) {
        return Defaut{ARTICLE_ILLISIBLE, numero};
    }
    const char* separation = static_cast<const char*>(deuxPoints);
    // Only the second colon is looked for; a third would land in the price text, which
    // formeMontant then refuses.
    const void* autres =
        std::memchr(separation + 1, ':', static_cast<std::size_t>(fin - (separation + 1)));
    const char* finQte = autres == nullptr ? fin : static_cast<const char*>(autres);
    if (!lireEntierSeul(debut, separation, c.panier.ref[i]) ||
        !lireEntierSeul(separation + 1, finQte, c.panier.qte[i])) {
        return Defaut{ARTICLE_ILLISIBLE, numero};
    }
    if (c.panier.qte[i] < 1) {
        return Defaut{"de quantité nulle ou négative", numero};
    }
    // Records whether a price was present, since the 0 stored below could otherwise pass for a
    // real price.
    c.prixEnregistre[i] = finQte != fin;
    c.prixUnitaire[i] = 0.0f;
    if (c.prixEnregistre[i]) {
        const char* prix = finQte + 1;
        const char* point = nullptr;
        // The form check demands exactly two decimals; analyserDecimal then has to consume the
        // same text to its end.
        if (!formeMontant(prix, fin, point) ||
            analyserDecimal(prix, fin, c.prixUnitaire[i]) != static_cast<std::size_t>(fin - prix)) {
            return Defaut{ARTICLE_ILLISIBLE, numero};
        }
        // A finite unit price may still overflow once multiplied by the quantity, so the line
        // price is what gets tested.
        if (!std::isfinite(prixDeLigne(c.prixUnitaire[i], c.panier.qte[i]))) {
            return Defaut{"de prix trop grand pour sa quantité", numero};
        }
    }
    return raison(nullptr);
}

} // namespace

bool ecrireLigneCommande(const Commande& commande, float deduit, char* ligne, std::size_t capacite,
                         std::size_t& longueur) {
    // Starts again from 0, so ligne is overwritten from its first byte, unlike ecrireLigne, which
    // appends.
    longueur = 0;
    char date[TAILLE_DATE_COMMANDE];
    if (!texteDateCommande(commande.quand, date)) {
        return false;
    }
    bool forme =
        ajouterTexte(ligne, capacite, longueur, "%s\t%d\t%.2f\t%.2f", date, commande.numClient,
                     deuxDecimales(commande.total), deuxDecimales(deduit));
    // The first append that fails ends the loop and skips the final newline.
    for (std::int32_t i = 0; forme && i < commande.nbLignes; ++i) {
        forme = ajouterTexte(ligne, capacite, longueur, "\t%d:%d:%.2f", commande.ref[i],
                             commande.qte[i], deuxDecimales(commande.prixUnitaire[i]));
    }
    return forme && ajouterTexte(ligne, capacite, longueur, "\n");
}

// Fields are read strictly in order: optional number, date, client, total, deducted amount, credit
// if numbered, then articles to the end of the line. The first fault ends the parse.
Defaut analyserCommande(const char* ligne, std::size_t longueur, CommandeEnregistree& commande) {
    if (longueur == 0) {
        return raison("ligne vide");
    }
    Champs champs{ligne, ligne + longueur, false};
    const char* debut = nullptr;
    const char* fin = nullptr;
    // The result can be ignored: a fresh cursor yields at least one field, possibly empty.
    champSuivant(champs, debut, fin);
    // Une ligne numérotée commence par son numéro, une ancienne par sa date.
    commande.numerotee = debut < fin && estChiffre(*debut) && fin - debut < 24 &&
                         std::memchr(debut, '-', static_cast<std::size_t>(fin - debut)) == nullptr;
    commande.numero = 0;
    commande.credit = 0.0L;
    // "57" has no dash and is shorter than 24 characters, so it is taken as a number;
    // "2024-05-06T10:00:00+0200" goes straight to the date check.
    if (commande.numerotee) {
        auto [lu, ec] = std::from_chars(debut, fin, commande.numero);
        // champSuivant comes last so that the cursor moves on to the date only after the number is
        // accepted. A leading zero, an overflow or a number with nothing after it all give this
        // same fault.
        if (ec != std::errc() || lu != fin || *debut == '0' || !champSuivant(champs, debut, fin)) {
            return raison("numéro de commande illisible");
        }
    }
    if (!lireHorodatage(debut, fin, commande.date)) {
        return raison("date illisible (attendu : AAAA-MM-JJTHH:MM:SS+HHMM)");
    }
    if (!champSuivant(champs, debut, fin)) {
        return raison("numéro de client manquant");
    }
    if (!lireEntierSeul(debut, fin, commande.client)) {
        return raison("numéro de client illisible");
    }
    Defaut d = lireMontantChamp(champs, commande.total, "total manquant",
                                "total illisible (attendu : euros.centimes)", "total trop grand");
    if (d.raison != nullptr) {
        return d;
    }
    d = lireMontantChamp(champs, commande.deduit, "montant déduit manquant",
                         "montant déduit illisible (attendu : euros.centimes)",
                         "montant déduit trop grand");
    // Unnumbered lines have no credit field; theirs keeps the 0 set above, and the next field is
    // already an article.
    if (d.raison == nullptr && commande.numerotee) {
        d = lireMontantChamp(champs, commande.credit, "crédit manquant",
                             "crédit illisible (attendu : euros.centimes)", "crédit trop grand");
    }
    // Catches a fault from either the deducted amount or the credit, as the credit is read only if
    // the former was good.
    if (d.raison != nullptr) {
        return d;
    }
    commande.nbLignes = 0;
    while (champSuivant(champs, debut, fin)) {
        // Tested before lireArticle writes slot i, which keeps i below TAILLE_MAX.
        if (commande.nbLignes == TAILLE_MAX) {
            return raison("plus d'articles qu'un panier n'en tient (" TAILLE_MAX_TEXTE ")");
        }
        std::int32_t i = commande.nbLignes;
        d = lireArticle(debut, fin, i + 1, commande, i);
        if (d.raison != nullptr) {
            return d;
        }
        // Raised only once the article is accepted. A trailing tab yields an empty field, which
        // lireArticle refuses with its position.
        ++commande.nbLignes;
    }
    if (commande.nbLignes == 0) {
        return raison("aucun article");
    }
    return raison(nullptr);
}

bool analyserHorodatage(const char* debut, const char* fin, Horodatage& horodatage) {
    return lireHorodatage(debut, fin, horodatage);
}

bool analyserJour(const char* debut, const char* fin, Jour& jour) {
    // The length comes first because lireJour reads ten bytes without checking a bound.
    return fin - debut == 10 && lireJour(debut, jour);
}

// Strict order: two equal days give false whichever way round they are passed.
bool estAvant(const Jour& a, const Jour& b) {
    if (a.annee != b.annee) {
        return a.annee < b.annee;
    }
    if (a.mois != b.mois) {
        return a.mois < b.mois;
    }
    return a.jour < b.jour;
}
