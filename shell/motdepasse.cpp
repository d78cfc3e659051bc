#include "shell/motdepasse.h"

// Provisoire : le contrôle n'est pas encore écrit.
std::int32_t affichageConnexion() {
    return 0;
}
std::int32_t decodageMDP(char*) {
    return -2;
}
void dechiffrerCesar(char*, std::int32_t) {}
