// Cible de fuzzing de la lecture d'une ligne de donnee/commandes.txt (numérotée
// ou d'avant la numérotation) : les
// octets du fuzzer sont la ligne, dans un tampon à leur taille exacte (une
// lecture au-delà est vue par ASan). Une ligne admise a des valeurs dans
// leurs bornes, et sa forme canonique, réécrite comme la session l'écrit, se
// relit en exactement la même commande.
#include "store/fichiers/ligne_commande.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Aborting is what makes libFuzzer record the input as a failure.
[[noreturn]] void echec(const char* quoi) {
    std::fprintf(stderr, "ÉCHEC : %s\n", quoi);
    std::abort();
}

// Des centimes entiers en « euros.centimes », signe d'un zéro négatif compris
// (-0.00 se relit en un zéro, comme 0.00).
std::string montant(long double centimes) {
    // At least three digits are printed, so one always stands before the point: 5 gives 005, then
    // 0.05, and -250 gives 250, then -2.50. The buffer leaves room for the thousands of digits a
    // long double can have, and resize drops what was not used.
    std::string chiffres(6000, '\0');
    int n = std::snprintf(chiffres.data(), chiffres.size(), "%03.0Lf", std::fabs(centimes));
    chiffres.resize(static_cast<std::size_t>(n));
    return (centimes < 0 ? "-" : "") + chiffres.substr(0, chiffres.size() - 2) + "." +
           chiffres.substr(chiffres.size() - 2);
}

// Fields are separated by tabs, with no line end. For a numbered command 7 of client 3, total
// 1250, nothing deducted or credited, and two of article 4 at 6.25, the text is 7, the date, 3,
// 12.50, 0.00, 0.00 and 4:2:6.25.
std::string canonique(const CommandeEnregistree& c) {
    const Horodatage& d = c.date;
    char date[64];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d%02d", d.jour.annee,
                  d.jour.mois, d.jour.jour, d.heure, d.minute, d.seconde, d.signeEcart,
                  d.heuresEcart, d.minutesEcart);
    // Une ligne numérotée commence par son numéro et porte son crédit.
    std::string s = c.numerotee ? std::to_string(c.numero) + "\t" : std::string();
    s += std::string(date) + "\t" + std::to_string(c.client) + "\t" + montant(c.total) + "\t" +
         montant(c.deduit);
    if (c.numerotee) {
        s += "\t" + montant(c.credit);
    }
    for (std::int32_t i = 0; i < c.nbLignes; ++i) {
        s += "\t" + std::to_string(c.panier.ref[i]) + ":" + std::to_string(c.panier.qte[i]);
        // A price that was not recorded is left out, not written as zero, so that the second
        // reading finds prixEnregistre false again.
        if (c.prixEnregistre[i]) {
            char prix[64];
            std::snprintf(prix, sizeof prix, ":%.2f", static_cast<double>(c.prixUnitaire[i]));
            s += prix;
        }
    }
    return s;
}

void verifierBornes(const CommandeEnregistree& c) {
    const Horodatage& d = c.date;
    // Amounts are counted in whole centimes, hence the comparisons with their rounded value. A
    // second of 60, as in a leap second, is within bounds. A command without a number must have
    // numero and credit at zero.
    bool bornes = d.jour.annee >= 0 && d.jour.annee <= 9999 && d.jour.mois >= 1 &&
                  d.jour.mois <= 12 && d.jour.jour >= 1 && d.jour.jour <= 31 && d.heure >= 0 &&
                  d.heure <= 23 && d.minute >= 0 && d.minute <= 59 && d.seconde >= 0 &&
                  d.seconde <= 60 && (d.signeEcart == '+' || d.signeEcart == '-') &&
                  d.heuresEcart >= 0 && d.heuresEcart <= 24 && d.minutesEcart >= 0 &&
                  d.minutesEcart <= 59 && std::isfinite(c.total) &&
                  c.total == std::round(c.total) && std::isfinite(c.deduit) &&
                  c.deduit == std::round(c.deduit) && std::isfinite(c.credit) &&
                  c.credit == std::round(c.credit) && (c.numerotee || c.credit == 0) &&
                  (c.numerotee ? c.numero >= 1 : c.numero == 0) && c.nbLignes >= 1 &&
                  c.nbLignes <= TAILLE_MAX;
    // Must come before the loop, which trusts nbLignes to index the arrays.
    if (!bornes) {
        echec("valeur hors de ses bornes dans une ligne admise");
    }
    for (std::int32_t i = 0; i < c.nbLignes; ++i) {
        if (c.panier.qte[i] < 1) {
            echec("quantité de moins d'un exemplaire admise");
        }
        // A finite unit price is not enough: multiplied by the quantity it can still overflow, so
        // the price of the whole line is tested.
        if (c.prixEnregistre[i] &&
            !std::isfinite(prixDeLigne(c.prixUnitaire[i], c.panier.qte[i]))) {
            echec("ligne de prix infini admise");
        }
    }
}

// Amounts are compared with ==, which takes -0.0 and 0.0 as equal; montant writes both as 0.00, so
// the sign of a zero does not survive the trip.
bool memeCommande(const CommandeEnregistree& a, const CommandeEnregistree& b) {
    const Horodatage& x = a.date;
    const Horodatage& y = b.date;
    bool memeDate = x.jour.annee == y.jour.annee && x.jour.mois == y.jour.mois &&
                    x.jour.jour == y.jour.jour && x.heure == y.heure && x.minute == y.minute &&
                    x.seconde == y.seconde && x.signeEcart == y.signeEcart &&
                    x.heuresEcart == y.heuresEcart && x.minutesEcart == y.minutesEcart;
    if (!memeDate || a.numerotee != b.numerotee || a.numero != b.numero || a.credit != b.credit ||
        a.client != b.client || a.total != b.total || a.deduit != b.deduit ||
        a.nbLignes != b.nbLignes) {
        return false;
    }
    // nbLignes is already known to be equal, so one index serves both commands. A unit price
    // counts only where it was recorded; elsewhere its value is ignored.
    for (std::int32_t i = 0; i < a.nbLignes; ++i) {
        if (a.panier.ref[i] != b.panier.ref[i] || a.panier.qte[i] != b.panier.qte[i] ||
            a.prixEnregistre[i] != b.prixEnregistre[i] ||
            (a.prixEnregistre[i] && a.prixUnitaire[i] != b.prixUnitaire[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    std::unique_ptr<char[]> ligne(new char[taille]);
    std::memcpy(ligne.get(), donnees, taille);
    // The braces initialise the command, so fields the analysis does not set still hold defined
    // values when they are checked.
    std::unique_ptr<CommandeEnregistree> c(new CommandeEnregistree{});
    Defaut d = analyserCommande(ligne.get(), taille, *c);
    // A null raison means the line was admitted. A refusal is a normal outcome and ends the run,
    // once the article number it reports is known to lie between 0 and TAILLE_MAX.
    if (d.raison != nullptr) {
        if (d.article < 0 || d.article > TAILLE_MAX) {
            echec("numéro d'article en cause hors du panier");
        }
        return 0;
    }
    verifierBornes(*c);
    std::string texte = canonique(*c);
    std::unique_ptr<CommandeEnregistree> relue(new CommandeEnregistree{});
    // The canonical text goes through the same analysis as the input, into a fresh command, so
    // nothing from the first reading can hide a field lost in the second.
    if (analyserCommande(texte.data(), texte.size(), *relue).raison != nullptr) {
        echec("la forme canonique d'une ligne admise ne se relit pas");
    }
    if (!memeCommande(*c, *relue)) {
        echec("la forme canonique se relit en une autre commande");
    }
    return 0;
}
