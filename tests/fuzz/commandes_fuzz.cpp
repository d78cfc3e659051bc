// Cible de fuzzing de la lecture d'une ligne de donnee/commandes.txt : les
// octets du fuzzer sont la ligne, dans un tampon à leur taille exacte (une
// lecture au-delà est vue par ASan). Une ligne admise a des valeurs dans
// leurs bornes, et sa forme canonique, réécrite comme la session l'écrit, se
// relit en exactement la même commande.
#include "commandes/commande.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

[[noreturn]] void echec(const char* quoi) {
    std::fprintf(stderr, "ÉCHEC : %s\n", quoi);
    std::abort();
}

std::string montant(std::int64_t centimes) {
    std::uint64_t absolu = centimes < 0 ? 0 - static_cast<std::uint64_t>(centimes)
                                        : static_cast<std::uint64_t>(centimes);
    char texte[64];
    std::snprintf(texte, sizeof texte, "%s%llu.%02llu", centimes < 0 ? "-" : "",
                  static_cast<unsigned long long>(absolu / 100),
                  static_cast<unsigned long long>(absolu % 100));
    return texte;
}

std::string canonique(const Commande& c) {
    const Horodatage& d = c.date;
    char date[64];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d%02d", d.jour.annee,
                  d.jour.mois, d.jour.jour, d.heure, d.minute, d.seconde, d.signeEcart,
                  d.heuresEcart, d.minutesEcart);
    std::string s = std::string(date) + "\t" + std::to_string(c.client) + "\t" + montant(c.total) +
                    "\t" + montant(c.deduit);
    for (std::int32_t i = 0; i < c.nbLignes; ++i) {
        s += "\t" + std::to_string(c.panier.ref[i]) + ":" + std::to_string(c.panier.qte[i]);
    }
    return s;
}

void verifierBornes(const Commande& c) {
    const Horodatage& d = c.date;
    const std::int64_t plafond = 100000000000000000LL; // 10^15 euros, en centimes
    bool bornes =
        d.jour.annee >= 0 && d.jour.annee <= 9999 && d.jour.mois >= 1 && d.jour.mois <= 12 &&
        d.jour.jour >= 1 && d.jour.jour <= 31 && d.heure >= 0 && d.heure <= 23 && d.minute >= 0 &&
        d.minute <= 59 && d.seconde >= 0 && d.seconde <= 60 &&
        (d.signeEcart == '+' || d.signeEcart == '-') && d.heuresEcart >= 0 && d.heuresEcart <= 23 &&
        d.minutesEcart >= 0 && d.minutesEcart <= 59 && c.total > -plafond && c.total < plafond &&
        c.deduit > -plafond && c.deduit < plafond && c.nbLignes >= 1 && c.nbLignes <= TAILLE_MAX;
    if (!bornes) {
        echec("valeur hors de ses bornes dans une ligne admise");
    }
    for (std::int32_t i = 0; i < c.nbLignes; ++i) {
        if (c.panier.qte[i] < 1) {
            echec("quantité de moins d'un exemplaire admise");
        }
    }
}

bool memeCommande(const Commande& a, const Commande& b) {
    const Horodatage& x = a.date;
    const Horodatage& y = b.date;
    bool memeDate = x.jour.annee == y.jour.annee && x.jour.mois == y.jour.mois &&
                    x.jour.jour == y.jour.jour && x.heure == y.heure && x.minute == y.minute &&
                    x.seconde == y.seconde && x.signeEcart == y.signeEcart &&
                    x.heuresEcart == y.heuresEcart && x.minutesEcart == y.minutesEcart;
    if (!memeDate || a.client != b.client || a.total != b.total || a.deduit != b.deduit ||
        a.nbLignes != b.nbLignes) {
        return false;
    }
    for (std::int32_t i = 0; i < a.nbLignes; ++i) {
        if (a.panier.ref[i] != b.panier.ref[i] || a.panier.qte[i] != b.panier.qte[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    std::unique_ptr<char[]> ligne(new char[taille]);
    std::memcpy(ligne.get(), donnees, taille);
    std::unique_ptr<Commande> c(new Commande{});
    Defaut d = analyserCommande(ligne.get(), taille, *c);
    if (d.raison != nullptr) {
        if (d.article < 0 || d.article > TAILLE_MAX) {
            echec("numéro d'article en cause hors du panier");
        }
        return 0;
    }
    verifierBornes(*c);
    std::string texte = canonique(*c);
    std::unique_ptr<Commande> relue(new Commande{});
    if (analyserCommande(texte.data(), texte.size(), *relue).raison != nullptr) {
        echec("la forme canonique d'une ligne admise ne se relit pas");
    }
    if (!memeCommande(*c, *relue)) {
        echec("la forme canonique se relit en une autre commande");
    }
    return 0;
}
