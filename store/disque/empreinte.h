// L'empreinte d'un fichier : sa taille et un hachage de tous ses octets. La
// sauvegarde compare celle du fichier du moment à celle du chargement pour
// savoir si une autre caisse l'a changé entre-temps.
#pragma once

#include <cstddef>
#include <cstdint>

struct Empreinte {
    std::uint64_t taille;
    std::uint64_t hachage;
};

// L'empreinte du fichier ouvert « fd », lu en entier depuis le début ; faux
// avec « erreur » (errno) si une lecture échoue.
bool prendreEmpreinte(int fd, Empreinte& empreinte, int& erreur);

// Celle d'un fichier qui tiendrait ces « longueur » octets.
Empreinte empreinteOctets(const char* octets, std::size_t longueur);
