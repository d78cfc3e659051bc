// Les montants comptés en centimes tels que « %.2f » les écrit : ce que le
// client voit est ce qui se compare, se retranche et s'enregistre. Un long
// double tient exactement les centimes jusqu'à 2^64, au plus près au-delà.
#pragma once

#include <cstddef>

// Les centimes que « %.2f » écrit pour « euros » (un négatif qui s'écrirait
// -0.00 compte 0) : 0.125 en float compte 12, 0.425 compte 43.
long double centimesAffiches(double euros);

// Assez pour les centimes de tout long double fini, signe et point compris.
constexpr std::size_t TAILLE_TEXTE_CENTIMES = 4960;

// Les euros de ces centimes entiers, à deux décimales (« -12.05 », « 0.00 ») :
// les chiffres de l'entier, puis le point inséré, sans division.
void texteCentimes(long double centimes, char (&texte)[TAILLE_TEXTE_CENTIMES]);
