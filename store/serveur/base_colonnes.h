// Les tables de la base de données vues par leurs colonnes (store/tables/tables.h) :
// les textes SQL qui les nomment, composés à la compilation, la lecture d'une
// ligne de résultat et les paramètres d'une ligne. Une colonne ajoutée à une
// table y est donc lue, écrite et fusionnée sans rien changer ici.
#pragma once

#include "store/fichiers/format_lignes.h"
#include "store/serveur/base_sql.h"
#include "store/tables/lignes.h"
#include "store/tables/tables.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <type_traits>

// Le nom de chaque table dans la base.
constexpr const char* nomTable(const LignesArticles*) {
    return "articles";
}
constexpr const char* nomTable(const LignesClients*) {
    return "clients";
}

// Un texte SQL composé à la compilation : un texte trop long pour lui
// arrête la compilation.
struct TexteSql {
    char texte[512];
    std::size_t longueur;
};

namespace composition {

constexpr void ajouter(TexteSql& s, const char* morceau) {
    for (; *morceau != '\0'; ++morceau) {
        s.texte[s.longueur++] = *morceau;
    }
    s.texte[s.longueur] = '\0';
}

constexpr void ajouterParametre(TexteSql& s, std::size_t numero) {
    char chiffres[8] = {};
    std::size_t n = 0;
    do {
        chiffres[n++] = static_cast<char>('0' + numero % 10);
        numero /= 10;
    } while (numero > 0);
    ajouter(s, "$");
    while (n > 0) {
        const char chiffre[2] = {chiffres[--n], '\0'};
        ajouter(s, chiffre);
    }
}

template <typename Lignes> constexpr const char* nomCle() {
    return std::tuple_element_t<0, ListeColonnes<Lignes>>::nom;
}

// Le morceau que remplace « {x} » dans un modèle.
template <typename Lignes> constexpr void morceau(TexteSql& s, char x) {
    bool premiere = true;
    pourChaqueColonneRang<Lignes>([&](auto colonne, auto rang) {
        using C = decltype(colonne);
        constexpr std::size_t numero = decltype(rang)::value + 1;
        constexpr bool entier = std::is_same_v<ValeurColonne<Lignes, C>, std::int32_t>;
        bool cle = C::regle == RegleFusion::Cle;
        if (x == 'a' && cle) {
            return; // la clé désigne la ligne, elle ne se récrit pas
        }
        if (!premiere) {
            ajouter(s, ", ");
        }
        premiere = false;
        if (x == 'c') {
            ajouter(s, C::nom);
        } else if (x == 'p') {
            ajouterParametre(s, numero);
        } else if (x == 'a') {
            ajouter(s, C::nom);
            ajouter(s, " = ");
            ajouterParametre(s, numero);
        } else {
            ajouter(s, C::nom);
            ajouter(s, entier ? " integer NOT NULL" : " numeric NOT NULL");
            if (cle) {
                ajouter(s, " UNIQUE");
            }
        }
    });
}

} // namespace composition

// Le modèle avec, à la place de :
//   {t} le nom de la table, {k} celui de sa clé,
//   {c} ses colonnes « ref, poids, … », {p} leurs paramètres « $1, $2, … »,
//   {a} les affectations des colonnes hors clé « poids = $2, … » (la clé en $1),
//   {d} leurs définitions pour CREATE TABLE « ref integer NOT NULL UNIQUE, … ».
template <typename Lignes> consteval TexteSql composerSql(const char* modele) {
    TexteSql s{};
    for (; *modele != '\0'; ++modele) {
        if (*modele == '{') {
            char x = modele[1];
            if (x == 't') {
                composition::ajouter(s, nomTable(static_cast<const Lignes*>(nullptr)));
            } else if (x == 'k') {
                composition::ajouter(s, composition::nomCle<Lignes>());
            } else {
                composition::morceau<Lignes>(s, x);
            }
            modele += 2; // le « } »
        } else {
            const char c[2] = {*modele, '\0'};
            composition::ajouter(s, c);
        }
    }
    return s;
}

// Toutes les requêtes qui nomment les colonnes d'une table, en un seul endroit.
template <typename Lignes> struct Requetes {
    // Chargement d'une session et export (dans l'ordre des fichiers).
    static constexpr TexteSql charger =
        composerSql<Lignes>("SELECT {c} FROM {t} ORDER BY rang LIMIT $1");
    static constexpr TexteSql toutLire = composerSql<Lignes>("SELECT {c} FROM {t} ORDER BY rang");
    // Sauvegarde d'une session.
    static constexpr TexteSql compter = composerSql<Lignes>("SELECT count(*) FROM {t}");
    static constexpr TexteSql verrouillerLignes = composerSql<Lignes>(
        "SELECT {c} FROM {t} WHERE {k} = ANY($1::integer[]) ORDER BY {k} FOR UPDATE");
    static constexpr TexteSql modifier = composerSql<Lignes>("UPDATE {t} SET {a} WHERE {k} = $1");
    static constexpr TexteSql supprimer =
        composerSql<Lignes>("DELETE FROM {t} WHERE {k} = ANY($1::integer[])");
    static constexpr TexteSql verrouillerTable =
        composerSql<Lignes>("LOCK TABLE {t} IN SHARE ROW EXCLUSIVE MODE");
    static constexpr TexteSql existants =
        composerSql<Lignes>("SELECT {c} FROM {t} WHERE {k} = ANY($1::integer[])");
    static constexpr TexteSql ajouter = composerSql<Lignes>("INSERT INTO {t} ({c}) VALUES ({p})");
    // Import : une clé déjà vue plus haut dans le fichier est sautée.
    static constexpr TexteSql importer =
        composerSql<Lignes>("INSERT INTO {t} ({c}) VALUES ({p}) ON CONFLICT ({k}) DO NOTHING");
    // Schéma : l'ordre des lignes (rang) est celui des fichiers, puis des ajouts.
    static constexpr TexteSql creer = composerSql<Lignes>(
        "CREATE TABLE IF NOT EXISTS {t} ( rang bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY "
        "KEY, {d})");
};

// Une valeur relue du texte que le serveur rend, par l'analyseur des fichiers.
inline bool lireValeurTexte(const char* texte, std::int32_t& valeur) {
    return lireEntierTexte(texte, valeur);
}
inline bool lireValeurTexte(const char* texte, float& valeur) {
    return lireDecimalTexte(texte, valeur);
}

// La ligne i d'un résultat, colonnes dans l'ordre de la liste, rangée à la
// ligne j ; faux si une valeur ne se relit pas comme dans un fichier.
template <typename Lignes>
bool lireLigneBase(const PGresult* r, int i, Lignes& lignes, std::int32_t j) {
    bool lue = true;
    pourChaqueColonneRang<LignesDe<Lignes>>([&](auto colonne, auto rang) {
        lue = lue && lireValeurTexte(PQgetvalue(r, i, static_cast<int>(decltype(rang)::value)),
                                     (lignes.*colonne.membre)[j]);
    });
    return lue;
}

// Les paramètres d'une ligne, dans l'ordre des colonnes.
template <typename Lignes> struct Parametres {
    char texte[NOMBRE_COLONNES<Lignes>][64];
    const char* valeurs[NOMBRE_COLONNES<Lignes>];
};

inline void texteValeur(std::int32_t valeur, char (&texte)[64]) {
    std::snprintf(texte, sizeof texte, "%d", valeur);
}
inline void texteValeur(float valeur, char (&texte)[64]) {
    texteDecimal(valeur, texte);
}

// Ceux de la ligne j d'une table.
template <typename Table>
void parametresLigne(const Table& t, std::int32_t j, Parametres<LignesDe<Table>>& p) {
    pourChaqueColonneRang<LignesDe<Table>>([&](auto colonne, auto rang) {
        constexpr std::size_t k = decltype(rang)::value;
        texteValeur((t.*colonne.membre)[j], p.texte[k]);
        p.valeurs[k] = p.texte[k];
    });
}

// Ceux d'un enregistrement lu dans un fichier.
template <typename Lignes> void parametresLus(const LigneLue<Lignes>& lue, Parametres<Lignes>& p) {
    pourChaqueColonneRang<Lignes>([&](auto, auto rang) {
        constexpr std::size_t k = decltype(rang)::value;
        texteValeur(std::get<k>(lue), p.texte[k]);
        p.valeurs[k] = p.texte[k];
    });
}
