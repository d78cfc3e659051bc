#include "base/operations.h"

#include "base/progression.h"

#include "shell/texte/chemins.h"
#include "shell/texte/sortie.h"
#include "store/disque/remplacement.h"
#include "store/fichiers/fichiers.h"
#include "store/serveur/base.h"
#include "store/serveur/base_commandes.h"
#include "store/serveur/base_sql.h"
#include "store/serveur/lignes_base.h"
#include "store/tables/reserve.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Le contenu d'un fichier exporté, sans limite de taille : la base peut
// tenir plus de lignes qu'une session n'en charge.
struct Contenu {
    std::string octets;
    long long lignes;
};

// Les commandes, ou leurs changements d'état, chacun sa ligne entière.
struct ExportCommandes {
    Contenu& contenu;
    Progression& progression;
};

void ajouterCommande(const char* ligne, std::size_t longueur, void* contexte) {
    ExportCommandes& e = *static_cast<ExportCommandes*>(contexte);
    e.contenu.octets.append(ligne, longueur);
    e.contenu.octets += '\n';
    ++e.contenu.lignes;
    avancerProgression(e.progression);
}

// One reservation holds the rows and their text, so a single null test and a single rendre cover
// both.
template <typename Table> struct Paquet {
    Table table;
    char texte[TAILLE_CONTENU];
};

// Une table en cours de copie : ses lignes par paquets d'une table
// (TAILLE_MAX lignes), chaque paquet écrit par le format des fichiers.
template <typename Table> struct ExportTable {
    const DescriptionTable& d;
    bool (*formater)(const Table&, std::int32_t, char*, std::size_t&);
    Paquet<Table>& paquet;
    std::int32_t n;
    Contenu& contenu;
    Progression& progression;
};

template <typename Table> bool viderPaquet(ExportTable<Table>& e) {
    std::size_t longueur = 0;
    if (!e.formater(e.paquet.table, e.n, e.paquet.texte, longueur)) {
        return false;
    }
    e.contenu.octets.append(e.paquet.texte, longueur);
    e.contenu.lignes += e.n;
    e.n = 0;
    return true;
}

// Une ligne de la copie, ses valeurs relues par l'analyseur des fichiers.
template <typename Table> bool ligneCopiee(char* ligne, std::size_t longueur, void* contexte) {
    ExportTable<Table>& e = *static_cast<ExportTable<Table>*>(contexte);
    char* champs[COLONNES_MAX];
    int n = champsCopie(ligne, longueur, champs, COLONNES_MAX);
    bool lue = n == e.d.nbColonnes;
    for (int k = 0; lue && k < n; ++k) {
        Valeur v;
        lue = e.d.colonnes[k].sorte == SorteColonne::Entier
                  ? lireEntierTexte(champs[k], v.entier)
                  : lireDecimalTexte(champs[k], v.decimal);
        if (lue) {
            ecrireChamp(e.d, octetsLignes(e.paquet.table), k, e.n, v);
        }
    }
    if (!lue) {
        effacerProgression(e.progression);
        avertirProgramme("%s %s de la base : valeur illisible, rien n'est exporté.\n", e.d.sorte,
                         champs[0]);
        return false;
    }
    ++e.n;
    avancerProgression(e.progression);
    return e.n < TAILLE_MAX || viderPaquet(e);
}

// Les lignes de la base par COPY, dans l'ordre des fichiers : exactement ce
// qu'une sauvegarde écrirait.
template <typename Table>
bool exporterTable(PGconn* c, const DescriptionTable& d,
                   bool (*formater)(const Table&, std::int32_t, char*, std::size_t&),
                   Contenu& contenu, Progression& progression, PGresult** erreur) {
    // Le paquet et son texte suivent la capacité : hors de la pile.
    Paquet<Table>* z = reserver<Paquet<Table>>();
    if (z == nullptr) {
        effacerProgression(progression);
        avertirProgramme("la mémoire d'un paquet de %ss n'a pas pu être réservée (%s) : "
                         "rien n'est exporté.\n",
                         d.sorte, std::strerror(errno));
        return false;
    }
    char sql[512];
    std::snprintf(sql, sizeof sql, "COPY (%s) TO STDOUT", d.sql.toutLire);
    ExportTable<Table> e = {d, formater, *z, 0, contenu, progression};
    bool lu =
        parcourirCopie(c, sql, ligneCopiee<Table>, &e, erreur) && (e.n == 0 || viderPaquet(e));
    rendre(z);
    return lu;
}

bool exporterArticles(PGconn* c, Contenu& contenu, Progression& p, PGresult** erreur) {
    return exporterTable<TableArticles>(c, DESCRIPTION_ARTICLES, formaterArticles, contenu, p,
                                        erreur);
}

bool exporterClients(PGconn* c, Contenu& contenu, Progression& p, PGresult** erreur) {
    return exporterTable<TableClients>(c, DESCRIPTION_CLIENTS, formaterClients, contenu, p, erreur);
}

// Sur un terminal seulement : toutes les lignes à passer, du même instantané.
bool compterLignes(PGconn* c, Progression& p, PGresult** erreur) {
    if (!p.terminal) {
        return true;
    }
    PGresult* r = requete(c,
                          "SELECT (SELECT count(*) FROM articles) + (SELECT count(*) FROM "
                          "clients) + (SELECT count(*) FROM commandes) + (SELECT count(*) FROM "
                          "etats_commandes)",
                          0, nullptr, erreur);
    if (r == nullptr) {
        return false;
    }
    const char* texte = PQgetvalue(r, 0, 0);
    std::from_chars(texte, texte + std::strlen(texte), p.total);
    PQclear(r);
    return true;
}

// Les fichiers, remplacés dans cet ordre, ensemble ou pas du tout.
// Celui des états, comme sur une caisse, n'est créé que par un premier
// changement : sans changement dans la base, il n'est écrit que s'il est
// déjà dans le dossier (vidé, pour ne pas mêler deux exports).
constexpr int NOMBRE_FICHIERS = 4;

struct Fichier {
    char chemin[TAILLE_CHEMIN]; // DOSSIER/NOM, tel que les messages le nomment
    bool nomme;                 // le chemin tient dans TAILLE_CHEMIN
    bool ecrit;                 // faux : ni écrit, ni dit
    const Contenu* contenu;
    Prepare p;
};

// Avant toute préparation, l'existence vue du chemin : un fichier qu'on n'a
// pas pu préparer est dit tel qu'il est.
void nommer(Fichier& f, const char* dossier, const char* nom, const Contenu& contenu,
            bool facultatif = false) {
    f.contenu = &contenu;
    f.p.temporaire[0] = '\0';
    f.p.ancien[0] = '\0';
    struct stat etat;
    int n = std::snprintf(f.chemin, sizeof f.chemin, "%s/%s", dossier, nom);
    f.nomme = n > 0 && static_cast<std::size_t>(n) < sizeof f.chemin;
    f.p.cible.existe = ::lstat(f.chemin, &etat) == 0;
    f.ecrit = !facultatif || contenu.lignes > 0 || f.p.cible.existe;
}

// Après un échec : les « installes » premiers fichiers reprennent leur ancien
// contenu (celui qui n'existait pas est enlevé), temporaires et anciens
// gardés sont enlevés, et chaque fichier est dit, une ligne chacun.
void defaire(Fichier (&f)[NOMBRE_FICHIERS], int installes) {
    for (int i = 0; i < NOMBRE_FICHIERS; ++i) {
        Prepare& p = f[i].p;
        int erreur = 0;
        if (!f[i].ecrit) {
            continue;
        }
        if (i < installes && !retablirAncien(p, erreur)) {
            // L'ancien reste sous son second nom : c'est tout ce qui le garde.
            if (p.cible.existe) {
                avertirProgramme("%s : contient l'export, son ancien contenu n'a pas pu être "
                                 "remis (%s) ; il est gardé dans %s.\n",
                                 f[i].chemin, causeFichier(erreur), p.ancien);
            } else {
                avertirProgramme("%s : n'existait pas, mais l'export n'a pas pu en être enlevé "
                                 "(%s).\n",
                                 f[i].chemin, causeFichier(erreur));
            }
            continue;
        }
        abandonnerPrepare(p);
        if (i < installes) {
            synchroniserDossierDe(p.cible.chemin);
        }
        avertirProgramme("%s : %s\n", f[i].chemin,
                         !p.cible.existe ? "n'existait pas, rien n'est laissé."
                         : i < installes ? "remis dans son état d'avant."
                                         : "pas changé.");
    }
}

// Chaque fichier écrit en entier à côté du sien, chaque ancien gardé, puis
// les rename dans l'ordre : jamais un dossier qui mêle deux exports.
bool ecrire(Fichier (&f)[NOMBRE_FICHIERS]) {
    for (Fichier& x : f) {
        int erreur = ENAMETOOLONG;
        if (!x.ecrit) {
            continue;
        }
        if (!x.nomme || !preparerRemplacement(x.chemin, x.p.cible, erreur) ||
            !preparerTemporaire(x.p, x.contenu->octets.data(), x.contenu->octets.size(), erreur)) {
            avertirProgramme("%s n'a pas pu être écrit (%s).\n", x.chemin, causeFichier(erreur));
            defaire(f, 0);
            return false;
        }
    }
    for (Fichier& x : f) {
        int erreur = 0;
        if (x.ecrit && !garderAncien(x.p, erreur)) {
            avertirProgramme("%s n'a pas pu être gardé avant d'être remplacé (%s).\n", x.chemin,
                             causeFichier(erreur));
            defaire(f, 0);
            return false;
        }
    }
    for (int i = 0; i < NOMBRE_FICHIERS; ++i) {
        int erreur = 0;
        if (f[i].ecrit && !installerTemporaire(f[i].p, erreur)) {
            avertirProgramme("%s n'a pas pu être remplacé (%s).\n", f[i].chemin,
                             causeFichier(erreur));
            defaire(f, i);
            return false;
        }
    }
    for (Fichier& x : f) {
        if (x.ecrit) {
            abandonnerPrepare(x.p);
            synchroniserDossierDe(x.p.cible.chemin);
        }
    }
    return true;
}

} // namespace

bool exporterFichiers(pg_conn* c, const char* dossier) {
    Contenu articles{{}, 0}, clients{{}, 0}, commandes{{}, 0}, etats{{}, 0};
    Progression p;
    commencerProgression(p);
    ExportCommandes k = {commandes, p};
    ExportCommandes e = {etats, p};
    PGresult* erreur = nullptr;
    char raison[TAILLE_RAISON] = "";
    bool lu = commande(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", 0, nullptr, &erreur) &&
              compterLignes(c, p, &erreur) && exporterArticles(c, articles, p, &erreur) &&
              exporterClients(c, clients, p, &erreur) &&
              parcourirCommandesBase(c, ajouterCommande, &k, raison) &&
              parcourirEtatsBase(c, ajouterCommande, &e, raison) &&
              commande(c, "COMMIT", 0, nullptr, &erreur);
    effacerProgression(p);
    if (!lu) {
        if (erreur != nullptr || raison[0] == '\0') {
            raisonSurUneLigne(erreur != nullptr ? PQresultErrorMessage(erreur) : PQerrorMessage(c),
                              raison);
        }
        PQclear(erreur);
        avertirProgramme("la base n'a pas pu être lue, rien n'est exporté : %s\n", raison);
        return false;
    }
    if (::mkdir(dossier, 0777) != 0 && errno != EEXIST) {
        avertirProgramme("le dossier %s n'a pas pu être créé (%s).\n", dossier,
                         std::strerror(errno));
        return false;
    }
    Fichier f[NOMBRE_FICHIERS];
    nommer(f[0], dossier, nomSansDossier(CHEMIN_ARTICLES), articles);
    nommer(f[1], dossier, nomSansDossier(CHEMIN_CLIENTS), clients);
    nommer(f[2], dossier, nomSansDossier(CHEMIN_COMMANDES), commandes);
    nommer(f[3], dossier, nomSansDossier(CHEMIN_ETATS_COMMANDES), etats, true);
    if (!ecrire(f)) {
        return false;
    }
    ecrireProgramme("%lld articles, %lld clients, %lld commandes et %lld changements d'état "
                    "exportés dans %s.\n",
                    articles.lignes, clients.lignes, commandes.lignes, etats.lignes, dossier);
    return true;
}
