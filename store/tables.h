// Tables du magasin : colonnes parallèles de capacité fixe. Le nombre de
// lignes de chaque table est une variable à part, tenue par la session.
#pragma once

#include "store/empreinte.h"

#include <cstdint>

constexpr std::int32_t TAILLE_MAX = 100;

// Le fichier tel que le chargement l'a trouvé. Plusieurs caisses partagent
// donnee/ : la sauvegarde compare le fichier du moment à son empreinte pour
// savoir si une autre session l'a changé entre-temps.
struct FichierCharge {
    bool chargee; // un chargement a eu lieu (sinon, la table est écrite telle quelle)
    bool present; // le fichier existait
    int erreur;   // présent mais pas lu (0 sinon) : jamais remplacé, c'est la raison dite
    Empreinte empreinte;
};

// Les lignes d'articles telles que chargées : le point de départ commun de
// cette session et des autres, pour n'appliquer que ses propres changements.
struct OrigineArticles {
    std::int32_t nb;
    std::int32_t ref[TAILLE_MAX];
    float poids[TAILLE_MAX];
    float volume[TAILLE_MAX];
    float prix[TAILLE_MAX];
    FichierCharge fichier;
};

struct TableArticles {
    std::int32_t ref[TAILLE_MAX];
    float poids[TAILLE_MAX];  // kg
    float volume[TAILLE_MAX]; // litres
    float prix[TAILLE_MAX];   // euros
    // Le chargement s'est arrêté avant la fin du fichier : la prochaine
    // sauvegarde en garde d'abord une copie.
    bool suiteNonChargee;
    OrigineArticles origine;
};

struct OrigineClients {
    std::int32_t nb;
    std::int32_t numClient[TAILLE_MAX];
    float cagnotte[TAILLE_MAX];
    std::int32_t etat[TAILLE_MAX];
    FichierCharge fichier;
};

struct TableClients {
    std::int32_t numClient[TAILLE_MAX];
    float cagnotte[TAILLE_MAX];    // euros
    std::int32_t etat[TAILLE_MAX]; // 0 actif, autre : suspendu
    bool suiteNonChargee;
    OrigineClients origine;
};

// L'état d'un client : le programme n'écrit que ces deux valeurs.
constexpr std::int32_t ETAT_ACTIF = 0;
constexpr std::int32_t ETAT_SUSPENDU = 1;

// Deux lectures de l'état, qui ne diffèrent que pour une valeur écrite à la
// main (2, -1…) : un tel client entre encore à l'accueil, mais le
// responsable voit sa cagnotte suspendue et peut la réactiver.
constexpr bool estRefuseALAccueil(std::int32_t etat) {
    return etat == ETAT_SUSPENDU;
}
constexpr bool estVuSuspendu(std::int32_t etat) {
    return etat != ETAT_ACTIF;
}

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

// Retire la ligne i (0 <= i < nb) : les lignes suivantes descendent d'une
// place, dans leur ordre, et « nb » diminue de un.
void retirerArticle(TableArticles& articles, std::int32_t& nbArticles, std::int32_t i);
void retirerClient(TableClients& clients, std::int32_t& nbClients, std::int32_t i);
void retirerLignePanier(Panier& panier, std::int32_t& nbLignes, std::int32_t i);
