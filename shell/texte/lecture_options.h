// Lecture des options de la ligne de commande, commune aux programmes, à la
// manière GNU (getopt_long) : « --nom=valeur » ou « --nom valeur », « -- »
// termine les options, et la première valeur qui n'est pas une option aussi
// (rien n'est réordonné). Seul le nom exact compte : une abréviation que
// getopt_long accepterait (--cl pour --client) est une option inconnue.
// Options longues seulement. Rien n'est imprimé : chaque programme dit un
// refus avec ses propres mots.
#pragma once

#include <getopt.h>

struct OptionLue {
    enum Sorte {
        Fin,          // plus d'option : les autres arguments commencent à « suite »
        Option,       // l'option « code », avec sa « valeur » si elle en prend une
        Inconnue,     // « texte » n'est aucune des options
        SansValeur,   // l'option « code », qui attend une valeur, finit la ligne
        ValeurEnTrop, // l'option « code » reçoit « =valeur » mais n'en prend pas
    } sorte;
    int code;           // le « val » de la ligne de la table
    const char* nom;    // son nom, sans « -- » (nullptr pour Fin et Inconnue)
    const char* valeur; // Option : la valeur, nullptr pour une option sans valeur
    const char* texte;  // l'argument tel qu'il a été tapé (pour les messages)
    int suite;          // Fin : l'indice du premier argument qui n'est pas une option
};

// Avant la première lecture d'une ligne de commande.
void commencerOptions();

// L'option suivante de argv ; « options » : la table de getopt_long, chaque
// « val » non nul et distinct, terminée par une ligne toute nulle.
OptionLue lireOption(int argc, char** argv, const option options[]);
