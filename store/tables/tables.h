// Tables du magasin : colonnes parallèles de capacité fixe. Le nombre de
// lignes de chaque table est une variable à part, tenue par la session.
#pragma once

#include "store/disque/empreinte.h"

#include <cstddef>
#include <cstdint>

// La capacité vient de la construction (MAGASIN_CAPACITE, 100 par défaut).
#ifndef MAGASIN_CAPACITE
#error "MAGASIN_CAPACITE doit être défini par la construction"
#endif
constexpr std::int32_t TAILLE_MAX = MAGASIN_CAPACITE;

// La même capacité en texte, pour les messages écrits d'avance.
#define MAGASIN_EN_TEXTE_(x) #x
#define MAGASIN_EN_TEXTE(x) MAGASIN_EN_TEXTE_(x)
#define TAILLE_MAX_TEXTE MAGASIN_EN_TEXTE(MAGASIN_CAPACITE)

// Ce que la sauvegarde d'une table remplit (store/sauvegarde.h).
template <typename Table> struct TravailSauvegarde;

// Le fichier tel que le chargement l'a trouvé. Plusieurs caisses partagent
// donnee/ : la sauvegarde compare le fichier du moment à son empreinte pour
// savoir si une autre session l'a changé entre-temps.
struct FichierCharge {
    bool chargee; // un chargement a eu lieu (sinon, la table est écrite telle quelle)
    bool present; // le fichier existait
    int erreur;   // présent mais pas lu (0 sinon) : jamais remplacé, c'est la raison dite
    Empreinte empreinte;
};

// Ce que la fusion (store/fusion.h) fait d'un champ ; chaque colonne a la
// sienne dans la description de sa table (store/tables/description.h).
enum class RegleFusion : std::uint8_t {
    Cle,    // la clé de la ligne : elle apparie les lignes, celle du fichier reste
    Valeur, // la valeur de cette session si elle l'a changée, sinon celle du fichier
    Cumul,  // un changement : ce que la session y a ajouté s'ajoute au fichier
};

// Les lignes de chaque table en colonnes parallèles de 4 octets par ligne ;
// leur description (store/tables/description.h) dit le reste : noms, règles,
// format du fichier, textes SQL.
struct LignesArticles {
    std::int32_t ref[TAILLE_MAX];
    float poids[TAILLE_MAX];  // kg
    float volume[TAILLE_MAX]; // litres
    float prix[TAILLE_MAX];   // euros
};
// Les lignes telles que chargées : le point de départ commun de cette
// session et des autres, pour n'appliquer que ses propres changements.
struct OrigineArticles : LignesArticles {
    std::int32_t nb;
    FichierCharge fichier;
};

struct TableArticles : LignesArticles {
    // Le chargement s'est arrêté avant la fin du fichier : la prochaine
    // sauvegarde en garde d'abord une copie.
    bool suiteNonChargee;
    OrigineArticles origine;
    // Réservé avec la table par la session qui la sauvegardera ; sinon la
    // sauvegarde le réserve elle-même le temps d'un appel.
    TravailSauvegarde<TableArticles>* travail = nullptr;
};

struct LignesClients {
    std::int32_t numClient[TAILLE_MAX];
    float cagnotte[TAILLE_MAX];    // euros
    std::int32_t etat[TAILLE_MAX]; // 0 actif, autre : suspendu
};
struct OrigineClients : LignesClients {
    std::int32_t nb;
    FichierCharge fichier;
};

struct TableClients : LignesClients {
    bool suiteNonChargee;
    OrigineClients origine;
    TravailSauvegarde<TableClients>* travail = nullptr;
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
