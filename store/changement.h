// Le point de départ de toute sauvegarde : ce que la session a changé depuis
// son chargement, calculé une fois, en temps linéaire, par une seule fonction
// (calculerChangement), puis appliqué par l'une ou l'autre demeure des
// données (store/sauvegarde.h). C'est une valeur ordinaire, qui ne montre
// aucune table de la session : les lignes ajoutées, les lignes changées
// (avant, après), les lignes supprimées (telles que chargées), la déduction
// du client et sa commande. Sa forme écrite (ecrireChangement) se relit en la
// même valeur (lireChangement).
#pragma once

#include "store/tables/commande.h"
#include "store/tables/description.h"
#include "store/tables/tables.h"

#include <cstddef>
#include <cstdint>

// --- L'index des clés -------------------------------------------------------

// Assez de cases pour une table pleine, à moitié vides au plus : une
// puissance de deux d'au moins deux fois le nombre de lignes.
constexpr std::size_t casesPourLignes(std::size_t lignes) {
    std::size_t cases = 1;
    while (cases < 2 * lignes) {
        cases *= 2;
    }
    return cases;
}
constexpr std::size_t CASES_INDEX = casesPourLignes(TAILLE_MAX);

// Les lignes répondent les unes aux autres par leur clé et leur rang (0 pour
// la première ligne d'une clé, 1 pour la deuxième…) : la k-ième ligne d'une
// clé dans une table répond à la k-ième de cette clé dans l'autre. Trouvées
// par hachage : construire l'index et y chercher coûtent un temps constant
// par ligne en moyenne ; seules les cases utiles à « n » lignes sont écrites.
struct IndexCles {
    const std::int32_t* cles;
    std::int32_t n;
    std::size_t masque;
    std::int32_t rangs[TAILLE_MAX];
    std::int32_t cases[CASES_INDEX];     // une ligne, -1 pour une case libre
    std::int32_t dernieres[CASES_INDEX]; // la dernière ligne vue de chaque clé
};

// Indexe les « n » premières clés de « cles » (qui doit rester en place) ;
// leurs rangs viennent de leur ordre, ou de « rangs » quand il est donné.
void indexerCles(IndexCles& index, const std::int32_t cles[], std::int32_t n,
                 const std::int32_t* rangs = nullptr);

// La ligne de rang « rang » parmi celles de clé « cle », sinon -1.
std::int32_t ligneDeCle(const IndexCles& index, std::int32_t cle, std::int32_t rang);

// Les index d'une fusion ou d'un calcul de changements ; ils ne servent que
// pendant l'appel.
struct IndexFusion {
    IndexCles un;
    IndexCles autre;
    IndexCles leurs;
};

// --- Les changements d'une table ----------------------------------------------

// Ce qui ne dépend pas des colonnes : les nombres et les rangs (celui de la
// ligne parmi celles de sa clé, dans la session pour un ajout, au
// chargement sinon).
struct EnTeteChangements {
    std::int32_t nbAjouts;
    std::int32_t nbModifs;
    std::int32_t nbRetraits;
    std::int32_t rangAjout[TAILLE_MAX];
    std::int32_t rangModif[TAILLE_MAX];
    std::int32_t rangRetrait[TAILLE_MAX];
};

// Les lignes, dans l'ordre de la session pour les ajouts, du chargement
// sinon : « avant » telle que chargée, « apres » telle que la session la laisse.
struct ChangementsArticles : EnTeteChangements {
    LignesArticles ajouts, avant, apres, retraits;
};
struct ChangementsClients : EnTeteChangements {
    LignesClients ajouts, avant, apres, retraits;
};

// Les changements d'une table vus par la description de ses colonnes.
struct VueChangements {
    const DescriptionTable* d;
    EnTeteChangements* e;
    void* ajouts;
    void* avant;
    void* apres;
    void* retraits;
};
VueChangements vueChangements(ChangementsArticles& c);
VueChangements vueChangements(ChangementsClients& c);
VueChangements vueChangements(const ChangementsArticles& c);
VueChangements vueChangements(const ChangementsClients& c);

// --- Le changement d'une session ----------------------------------------------

enum class SorteSauvegarde : std::uint8_t {
    Responsable,  // le catalogue et les clients
    Client,       // la cagnotte du client et sa commande
    EtatCommande, // une commande qui change d'état au comptoir (à venir)
};

// La déduction faite à la caisse : elle ne vaut que sur la ligne de ce
// client, et ne passe que si la cagnotte ne tombe pas trop bas (I5).
struct DeductionSortie {
    std::int32_t client;
    float montant;       // retiré de la cagnotte (0 : aucune déduction)
    float cagnotteAvant; // la cagnotte juste avant la déduction
    float cagnotteApres; // et juste après : ce qu'elle a perdu s'enregistre
};

// Une commande qui change d'état, avec ce que la cagnotte de son client y
// gagne ou y perd : la place est prise, rien ne l'écrit encore.
struct ChangementEtat {
    std::int64_t numero;
    std::int32_t client;
    std::uint8_t etat;
    float ecartCagnotte;
};

struct Changement {
    SorteSauvegarde sorte;
    ChangementsArticles articles; // vides pour un client
    ChangementsClients clients;
    DeductionSortie deduction;
    Commande commande; // nbLignes 0 : aucune
    ChangementEtat etat;
};

// Les changements de la table « nos » (nbNos lignes) depuis ses lignes
// chargées « base » (nbBase), en temps linéaire.
void calculerChangements(const DescriptionTable& d, const void* base, std::int32_t nbBase,
                         const void* nos, std::int32_t nbNos, VueChangements vue,
                         IndexFusion& index);

// Ceux d'une session : les deux tables pour le responsable (articles nul pour
// un client), la déduction et la commande pour un client (sortie nulle pour le
// responsable).
void calculerChangement(const TableArticles* articles, std::int32_t nbArticles,
                        const TableClients& clients, std::int32_t nbClients,
                        const DeductionSortie* deduction, const Commande* commande,
                        Changement& changement, IndexFusion& index);

// Vrai s'il n'y a rien à enregistrer.
bool changementVide(const Changement& changement);

// --- Sa forme écrite ------------------------------------------------------------

// Un texte de lignes, versionné (« magasin-changement 2 » en tête) : chaque
// décimal s'écrit avec assez de chiffres pour se relire au même float, le
// numéro et le crédit de la commande en entiers.
// « capacite » octets au plus ; faux s'il n'y tient pas.
bool ecrireChangement(const Changement& changement, char* texte, std::size_t capacite,
                      std::size_t& longueur);
// Faux si le texte n'est pas celui d'un changement de cette version.
bool lireChangement(const char* texte, std::size_t longueur, Changement& changement);
