// Tables du magasin : colonnes parallèles de capacité fixe. Le nombre de
// lignes de chaque table est une variable à part, tenue par la session.
#pragma once

#include <cstdint>

constexpr std::int32_t TAILLE_MAX = 100;

struct TableArticles {
    std::int32_t ref[TAILLE_MAX];
    float poids[TAILLE_MAX];  // kg
    float volume[TAILLE_MAX]; // litres
    float prix[TAILLE_MAX];   // euros
    // Le chargement s'est arrêté avant la fin du fichier : la prochaine
    // sauvegarde en garde d'abord une copie.
    bool suiteNonChargee;
};

struct TableClients {
    std::int32_t numClient[TAILLE_MAX];
    float cagnotte[TAILLE_MAX];    // euros
    std::int32_t etat[TAILLE_MAX]; // 0 actif, autre : suspendu
    bool suiteNonChargee;
};

struct Panier {
    std::int32_t ref[TAILLE_MAX];
    std::int32_t qte[TAILLE_MAX];
};

struct SessionClient {
    std::int32_t numClient;
    float budget; // -1 : aucun budget
    float volumeDisponible;
    float chargeMax;
};

// Plus petit indice i < n tel que refs[i] == ref, sinon -1.
std::int32_t trouver_index_article(std::int32_t ref, const std::int32_t refs[], std::int32_t n);
std::int32_t trouver_index_client(std::int32_t numClient, const std::int32_t numeros[],
                                  std::int32_t n);
