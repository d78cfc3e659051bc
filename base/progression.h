// L'avancement d'un long passage entre les fichiers et la base : sur un
// terminal seulement (isatty(2)) et passé une seconde, une ligne
// « magasin-base : 12000 / 300000 lignes » sur l'erreur standard, récrite sur
// place, effacée avant un message et à la fin. Rien quand l'erreur standard
// n'est pas un terminal : un journal ou un test n'en voit rien.
#pragma once

#include <cstddef>
#include <cstdint>

struct Progression {
    bool terminal;
    long long total; // toutes les lignes du passage
    long long faites;
    std::int64_t debut;     // en nanosecondes, horloge monotone
    std::int64_t prochaine; // pas de nouvelle ligne avant
    std::size_t largeur;    // de la ligne montrée ; 0 : rien n'est montré
};

// Le passage commence ; « terminal » dit s'il faut compter son total.
void commencerProgression(Progression& p);

// « n » lignes de plus sont passées.
void avancerProgression(Progression& p, long long n = 1);

// Rien de plus n'est passé, mais le serveur travaille encore : la ligne se
// montre quand même, passé la seconde.
void rafraichirProgression(Progression& p);

// Avant un message sur l'erreur standard, et à la fin : la ligne s'efface.
void effacerProgression(Progression& p);
