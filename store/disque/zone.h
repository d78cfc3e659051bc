// Une zone de mémoire prise au système d'un bloc, hors de la pile : à zéro,
// et une page ne compte dans la mémoire du programme qu'une fois écrite.
// Les tables d'une session (store/tables/reserve.h) et les anciens octets
// d'une réécriture sur place s'en servent.
#pragma once

#include <cstddef>

// Une zone de « taille » octets (au moins un), à zéro ; nullptr (errno posé)
// si le système la refuse.
void* reserverZone(std::size_t taille);
void rendreZone(void* zone, std::size_t taille);
