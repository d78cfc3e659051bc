// Les nombres que « %.2f » imprime ou écrit dans un fichier.
#pragma once

#include <cmath>

// La valeur à donner à « %.2f » : un négatif qui s'arrondirait à zéro (une
// cagnotte revenue à zéro après un crédit et sa reprise, un -0) donne 0.00,
// jamais -0.00.
inline double deuxDecimales(double valeur) {
    return std::signbit(valeur) && valeur > -0.005 ? 0.0 : valeur;
}
