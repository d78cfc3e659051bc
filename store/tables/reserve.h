// La mémoire des tables d'une session : réservée d'un bloc à son ouverture,
// rendue à sa fin, jamais sur la pile (une table d'un million de lignes ne
// tient pas sur une pile ordinaire). Le bloc vient du système à zéro et
// sans être touché : une page ne compte dans la mémoire du programme qu'une
// fois écrite, si bien qu'une grande capacité ne coûte que les lignes
// réellement chargées.
#pragma once

#include "store/disque/zone.h"

#include <cstddef>
#include <new>

// Un objet T (tables à colonnes fixes, sans constructeur) dans une zone
// réservée : ses octets valent zéro, sauf ce que T initialise lui-même.
// « Attention : … » sur l'erreur standard, avec la raison (errno).
void signalerReserveImpossible();

template <typename T> T* reserver() {
    void* zone = reserverZone(sizeof(T));
    return zone == nullptr ? nullptr : new (zone) T;
}

template <typename T> void rendre(T* objet) {
    if (objet != nullptr) {
        objet->~T();
        rendreZone(objet, sizeof(T));
    }
}
