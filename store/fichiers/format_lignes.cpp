/*
 * Reads and writes one table row as text, driven by the table's column description instead of
 * separate code for each table. lireEnregistrement fills a record column by column from a stream;
 * ecrireLigne walks the description's format string and puts one column's value in place of each
 * conversion. Both rely on the columns being described in file order.
 */
#include "store/fichiers/format_lignes.h"

#include "shell/texte/ajout_texte.h"
#include "shell/texte/deux_decimales.h"

#include <cstring>

bool lireEnregistrement(Flux& flux, const DescriptionTable& d, Enregistrement& e) {
    for (int k = 0; k < d.nbColonnes; ++k) {
        Lecture lu = d.colonnes[k].sorte == SorteColonne::Entier
                         ? lireEntier(flux, e.valeurs[k].entier)
                         : lireDecimal(flux, e.valeurs[k].decimal);
        // Stops at the first bad field; values already read stay in e, so a false return can leave
        // it partly filled.
        if (lu != Lecture::Ok) {
            return false;
        }
    }
    return true;
}

bool ecrireLigne(const DescriptionTable& d, const void* lignes, std::int32_t i, char* texte,
                 std::size_t capacite, std::size_t& longueur) {
    // Le texte du format tel quel, chaque conversion remplacée par son champ.
    std::size_t debut = longueur;
    int k = 0;
    bool tient = true;
    for (const char* f = d.format; tient && *f != '\0';) {
        if (*f != '%') {
            // Le texte jusqu'à la conversion suivante, d'un bloc.
            std::size_t n = 0;
            while (f[n] != '\0' && f[n] != '%') {
                ++n;
            }
            // Strictly less, because the terminating zero needs a byte too: 10 bytes used and 5 to
            // add need a capacity of 16.
            tient = longueur + n < capacite;
            if (tient) {
                std::memcpy(texte + longueur, f, n);
                longueur += n;
                texte[longueur] = '\0';
            }
            f += n;
            continue;
        }
        Valeur v = lireChamp(d, lignes, k, i);
        if (d.colonnes[k].sorte == SorteColonne::Entier) {
            tient = ajouterTexte(texte, capacite, longueur, "%d", v.entier);
            f += 2; // « %d »
        } else {
            tient = ajouterTexte(texte, capacite, longueur, "%.2f", deuxDecimales(v.decimal));
            f += 4; // « %.2f »
        }
        ++k;
    }
    if (!tient) {
        longueur = debut;
        if (capacite > debut) {
            texte[debut] = '\0';
        }
    }
    return tient;
}
