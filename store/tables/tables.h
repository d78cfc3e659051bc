// Tables du magasin : colonnes parallèles de capacité fixe. Le nombre de
// lignes de chaque table est une variable à part, tenue par la session.
#pragma once

#include "store/disque/empreinte.h"

#include <cstddef>
#include <cstdint>
#include <tuple>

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

// Chaque ligne de table est décrite une seule fois : ses colonnes parallèles
// (une struct « Lignes… »), puis la liste de ces colonnes (« Colonnes… »), la
// clé en tête, chacune avec la règle que la fusion lui applique. La copie d'une
// ligne, la comparaison de deux lignes, les lignes chargées gardées, le retrait
// d'une ligne et la fusion champ par champ en dérivent (store/tables/lignes.h).
// Ajouter une colonne : un membre et son entrée dans la liste, puis sa place
// dans le format du fichier (store/format_lignes.cpp) ; pour une base déjà
// créée, une nouvelle version du schéma (base/schema.cpp).

// Ce que la fusion (store/fusion.h) fait d'un champ.
enum class RegleFusion {
    Cle,    // la clé de la ligne : elle apparie les lignes, celle du fichier reste
    Valeur, // la valeur de cette session si elle l'a changée, sinon celle du fichier
    Cumul,  // un changement : ce que la session y a ajouté s'ajoute au fichier
};

// Le nom d'une colonne, en paramètre de modèle.
template <std::size_t N> struct NomColonne {
    char texte[N];
    constexpr NomColonne(const char (&nom)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            texte[i] = nom[i];
        }
    }
};

// Une colonne : le membre d'une struct de lignes, sa règle, et son nom dans
// une base de données (des bases déjà remplies en dépendent : il ne change
// pas avec le membre).
template <auto Membre, RegleFusion Regle, NomColonne Nom> struct Colonne {
    static constexpr auto membre = Membre;
    static constexpr RegleFusion regle = Regle;
    static constexpr const char* nom = Nom.texte;
};

struct LignesArticles {
    std::int32_t ref[TAILLE_MAX];
    float poids[TAILLE_MAX];  // kg
    float volume[TAILLE_MAX]; // litres
    float prix[TAILLE_MAX];   // euros
};
using ColonnesArticles = std::tuple<Colonne<&LignesArticles::ref, RegleFusion::Cle, "ref">,
                                    Colonne<&LignesArticles::poids, RegleFusion::Valeur, "poids">,
                                    Colonne<&LignesArticles::volume, RegleFusion::Valeur, "volume">,
                                    Colonne<&LignesArticles::prix, RegleFusion::Valeur, "prix">>;
constexpr ColonnesArticles colonnes(const LignesArticles&) {
    return {};
}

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
// Deux caisses qui créditent le même client comptent toutes les deux.
using ColonnesClients =
    std::tuple<Colonne<&LignesClients::numClient, RegleFusion::Cle, "num">,
               Colonne<&LignesClients::cagnotte, RegleFusion::Cumul, "cagnotte">,
               Colonne<&LignesClients::etat, RegleFusion::Valeur, "etat">>;
constexpr ColonnesClients colonnes(const LignesClients&) {
    return {};
}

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

// Le panier n'est pas fusionné : ses règles ne servent pas.
struct Panier {
    std::int32_t ref[TAILLE_MAX];
    std::int32_t qte[TAILLE_MAX];
};
using ColonnesPanier = std::tuple<Colonne<&Panier::ref, RegleFusion::Cle, "ref">,
                                  Colonne<&Panier::qte, RegleFusion::Valeur, "qte">>;
constexpr ColonnesPanier colonnes(const Panier&) {
    return {};
}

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
