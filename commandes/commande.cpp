/*
 * Reads one recorded order line into a Commande, field by field from left to right.
 * analyserCommande walks the tab-separated fields with a Champs cursor and hands each to a reader
 * that must account for the whole field. The first failure stops the reading and comes back as a
 * Defaut. The output is filled along the way, so it means something only when the returned reason
 * is null. The calendar readers also serve analyserJour, so a date typed by the user obeys the
 * same rules as a recorded one.
 */
#include "commandes/commande.h"

#include "shell/analyse.h"

#include <cstring>

namespace {

// Ten characters of date, the T, eight of time and five of offset: 10 + 1 + 8 + 5 = 24.
constexpr std::size_t LONGUEUR_DATE = 24; // AAAA-MM-JJTHH:MM:SS+HHMM

bool estChiffre(char c) {
    return c >= '0' && c <= '9';
}

// Exactement n chiffres, sans signe.
bool lireChiffres(const char* p, std::size_t n, std::int32_t& valeur) {
    // Every byte is checked first, so a sign never reaches analyserEntier. Callers keep n at nine
    // or less, which fits 32 bits.
    for (std::size_t i = 0; i < n; ++i) {
        if (!estChiffre(p[i])) {
            return false;
        }
    }
    return analyserEntier(p, p + n, valeur) == n;
}

// Un entier qui occupe tout le champ.
bool lireEntierSeul(const char* debut, const char* fin, std::int32_t& valeur) {
    // An empty field fails at once. The count returned must equal the field's length, so a number
    // followed by anything else is refused.
    return debut < fin &&
           analyserEntier(debut, fin, valeur) == static_cast<std::size_t>(fin - debut);
}

bool estBissextile(std::int32_t annee) {
    return (annee % 4 == 0 && annee % 100 != 0) || annee % 400 == 0;
}

bool jourExiste(const Jour& j) {
    // February holds its ordinary 28 here and gains its leap day below: 2024-02-29 passes,
    // 1900-02-29 does not. The month must be checked before it serves as an index.
    static constexpr std::int32_t JOURS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (j.mois < 1 || j.mois > 12 || j.jour < 1) {
        return false;
    }
    std::int32_t nb = JOURS[j.mois - 1] + (j.mois == 2 && estBissextile(j.annee) ? 1 : 0);
    return j.jour <= nb;
}

// AAAA-MM-JJ en tête de p (10 octets déjà présents).
bool lireJour(const char* p, Jour& j) {
    return lireChiffres(p, 4, j.annee) && p[4] == '-' && lireChiffres(p + 5, 2, j.mois) &&
           p[7] == '-' && lireChiffres(p + 8, 2, j.jour) && jourExiste(j);
}

// Ce que strftime("%Y-%m-%dT%H:%M:%S%z") écrit ; la seconde 60 (seconde
// intercalaire) est admise comme par strftime.
bool lireHorodatage(const char* debut, const char* fin, Horodatage& h) {
    // This check covers the fixed positions read below, up to p[23].
    if (static_cast<std::size_t>(fin - debut) != LONGUEUR_DATE) {
        return false;
    }
    const char* p = debut;
    // Only upper bounds are tested, because lireChiffres accepts no sign and so cannot give a
    // negative value.
    bool jourEtHeure = lireJour(p, h.jour) && p[10] == 'T' && lireChiffres(p + 11, 2, h.heure) &&
                       h.heure <= 23 && p[13] == ':' && lireChiffres(p + 14, 2, h.minute) &&
                       h.minute <= 59 && p[16] == ':' && lireChiffres(p + 17, 2, h.seconde) &&
                       h.seconde <= 60;
    if (!jourEtHeure || (p[19] != '+' && p[19] != '-')) {
        return false;
    }
    // Kept apart from the hours, since -0030 has zero hours and would otherwise lose its sign.
    h.signeEcart = p[19];
    return lireChiffres(p + 20, 2, h.heuresEcart) && h.heuresEcart <= 23 &&
           lireChiffres(p + 22, 2, h.minutesEcart) && h.minutesEcart <= 59;
}

enum class Montant { Lu, Illisible, TropGrand };

// « %.2f » : signe moins facultatif, chiffres, point, deux chiffres. Les
// euros se lisent par tranches de neuf chiffres (les entiers du lecteur ont
// 32 bits).
Montant lireMontant(const char* debut, const char* fin, std::int64_t& centimes) {
    const char* p = debut;
    bool negatif = p < fin && *p == '-';
    if (negatif) {
        ++p;
    }
    const char* chiffres = p;
    while (p < fin && estChiffre(*p)) {
        ++p;
    }
    std::size_t nbChiffres = static_cast<std::size_t>(p - chiffres);
    // The length is compared before p[0] is read, so a field that ends after its digits is refused
    // without reading past it.
    if (nbChiffres == 0 || fin - p != 3 || p[0] != '.') {
        return Montant::Illisible;
    }
    std::int32_t decimales = 0;
    if (!lireChiffres(p + 1, 2, decimales)) {
        return Montant::Illisible;
    }
    // Tested after the form, so a malformed amount is called unreadable however long it is.
    // Leading zeros count as digits.
    if (nbChiffres > static_cast<std::size_t>(CHIFFRES_MAX_EUROS)) {
        return Montant::TropGrand;
    }
    std::int64_t euros = 0;
    // Each slice shifts the sum by its own length. For 12345678901, the first slice gives
    // 123456789, then "01" multiplies by 100 and adds 1. The result of lireChiffres can be
    // ignored: these bytes are already known to be digits.
    for (const char* q = chiffres; q < p;) {
        std::size_t n = p - q < 9 ? static_cast<std::size_t>(p - q) : 9;
        std::int32_t tranche = 0;
        lireChiffres(q, n, tranche);
        std::int64_t puissance = 1;
        for (std::size_t i = 0; i < n; ++i) {
            puissance *= 10;
        }
        euros = euros * puissance + tranche;
        q += n;
    }
    std::int64_t valeur = euros * 100 + decimales;
    // The sign is applied to the full amount in centimes: -0.50 has zero euros, yet must give -50.
    centimes = negatif ? -valeur : valeur;
    return Montant::Lu;
}

// Découpe la ligne aux tabulations : un champ de plus tant qu'il en reste.
struct Champs {
    const char* suite;
    const char* fin;
    // Needed besides the pointers: after a final tab, suite equals fin but one empty field is
    // still due. That empty field then fails as an article, so a trailing tab is not silently
    // accepted.
    bool epuises;
};

// The bounds returned point into the line itself, with nothing copied, and the tab belongs to
// neither field.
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

Defaut raison(const char* texte) {
    return Defaut{texte, 0};
}

// The caller supplies the three messages, so the total and the deducted amount share the same
// checks but are named separately.
Defaut lireMontantChamp(Champs& champs, std::int64_t& centimes, const char* manquant,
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

// <réf>:<qté>, une quantité d'au moins un exemplaire comme dans un panier.
Defaut lireArticle(const char* debut, const char* fin, std::int32_t numero, std::int32_t& ref,
                   std::int32_t& qte) {
    // The split is at the first colon. In 12:3:4 the quantity is therefore 3:4, which is not an
    // integer to its end.
    const void* deuxPoints = std::memchr(debut, ':', static_cast<std::size_t>(fin - debut));
    if (deuxPoints == nullptr) {
        return Defaut{"illisible (attendu : référence:quantité)", numero};
    }
    const char* separation = static_cast<const char*>(deuxPoints);
    if (!lireEntierSeul(debut, separation, ref) || !lireEntierSeul(separation + 1, fin, qte)) {
        return Defaut{"illisible (attendu : référence:quantité)", numero};
    }
    if (qte < 1) {
        return Defaut{"de quantité nulle ou négative", numero};
    }
    return raison(nullptr);
}

} // namespace

Defaut analyserCommande(const char* ligne, std::size_t longueur, Commande& commande) {
    if (longueur == 0) {
        return raison("ligne vide");
    }
    Champs champs{ligne, ligne + longueur, false};
    const char* debut = nullptr;
    const char* fin = nullptr;
    // The result needs no check: epuises starts false, so the first call yields a field, possibly
    // empty.
    champSuivant(champs, debut, fin);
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
    if (d.raison != nullptr) {
        return d;
    }
    commande.nbLignes = 0;
    while (champSuivant(champs, debut, fin)) {
        // Tested only once another field has been found, so exactly TAILLE_MAX articles are
        // accepted and the index below stays within the basket.
        if (commande.nbLignes == TAILLE_MAX) {
            return raison("plus d'articles qu'un panier n'en tient (100)");
        }
        std::int32_t i = commande.nbLignes;
        d = lireArticle(debut, fin, i + 1, commande.panier.ref[i], commande.panier.qte[i]);
        if (d.raison != nullptr) {
            return d;
        }
        // Counted only after a successful read, so nbLignes never includes a faulty article.
        ++commande.nbLignes;
    }
    if (commande.nbLignes == 0) {
        return raison("aucun article");
    }
    return raison(nullptr);
}

bool analyserJour(const char* debut, const char* fin, Jour& jour) {
    // The length is tested first because lireJour reads ten bytes without checking for them.
    return fin - debut == 10 && lireJour(debut, jour);
}

// The first differing part decides, from year to day: 2024-01-31 precedes 2024-02-01 on the month
// alone. Equal days give false.
bool estAvant(const Jour& a, const Jour& b) {
    if (a.annee != b.annee) {
        return a.annee < b.annee;
    }
    if (a.mois != b.mois) {
        return a.mois < b.mois;
    }
    return a.jour < b.jour;
}
