/*
 * Writes an order-state line and reads it back, as number, date and word separated by tabs. Both
 * readers cut fields with the same helper and parse the number the same way, so they agree on it.
 * The full parse goes left to right and stops at the first bad field, returning its reason.
 */
#include "store/fichiers/ligne_etat.h"

#include "shell/texte/ajout_texte.h"

#include <cstring>

namespace {

// La fin du champ qui commence en « debut » : la tabulation suivante ou la fin.
const char* finDeChamp(const char* debut, const char* fin) {
    const void* tab = std::memchr(debut, '\t', static_cast<std::size_t>(fin - debut));
    return tab == nullptr ? fin : static_cast<const char*>(tab);
}

} // namespace

bool ecrireLigneEtat(std::int64_t numero, std::time_t quand, EtatCommande etat,
                     char (&ligne)[TAILLE_LIGNE_ETAT], std::size_t& longueur) {
    longueur = 0;
    char date[TAILLE_DATE_COMMANDE];
    // A state without a word gives nullptr and fails here, before any date is formatted.
    const char* mot = motEtat(etat);
    return mot != nullptr && texteDateCommande(quand, date) &&
           ajouterTexte(ligne, sizeof ligne, longueur, "%lld\t%s\t%s\n",
                        static_cast<long long>(numero), date, mot);
}

bool numeroDeLigneEtat(const char* ligne, std::size_t longueur, std::int64_t& numero) {
    const char* fin = ligne + longueur;
    return analyserNumeroCommande(ligne, finDeChamp(ligne, fin), numero);
}

const char* analyserLigneEtat(const char* ligne, std::size_t longueur, LigneEtat& lue) {
    if (longueur == 0) {
        return "ligne vide";
    }
    const char* fin = ligne + longueur;
    const char* finNumero = finDeChamp(ligne, fin);
    if (!analyserNumeroCommande(ligne, finNumero, lue.numero)) {
        return "numéro de commande illisible (attendu : un entier positif)";
    }
    // Tested before stepping over the tab: "12" alone lacks its date, while "12" and a tab has an
    // empty one, reported as unreadable. The number is already parsed into lue, so use lue only
    // when nullptr comes back.
    if (finNumero == fin) {
        return "date manquante";
    }
    const char* date = finNumero + 1;
    const char* finDate = finDeChamp(date, fin);
    if (!analyserHorodatage(date, finDate, lue.date)) {
        return "date illisible (attendu : AAAA-MM-JJTHH:MM:SS+HHMM)";
    }
    if (finDate == fin) {
        return "état manquant";
    }
    // Le mot va jusqu'au bout de la ligne : un champ de plus le rend illisible.
    if (!lireMotEtat(finDate + 1, fin, lue.etat)) {
        return "état illisible (attendu : prete, retiree ou annulee)";
    }
    return nullptr;
}
