#include "store/fusion.h"
#include "store/tables/lignes.h"

#include "tests/outils/cas_fusion.h"
#include "tests/outils/nom_de_cas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using essai::articles;
using essai::CasFusion;
using essai::clients;
using essai::messages;
using essai::origine;
using essai::pertesAttendues;
using essai::texte;

// Les index de la fusion ne servent que pendant un appel : un seul pour tous.
IndexFusion& index() {
    static IndexFusion index;
    return index;
}

std::int32_t fusionner(const TableClients& nos, std::int32_t nbNos, const TableClients& leurs,
                       std::int32_t nbLeurs, TableClients& resultat, Remarques& remarques) {
    return fusionnerClients(nos, nbNos, leurs, nbLeurs, resultat, remarques, nullptr, index());
}

std::int32_t fusionner(const TableArticles& nos, std::int32_t nbNos, const TableArticles& leurs,
                       std::int32_t nbLeurs, TableArticles& resultat, Remarques& remarques) {
    return fusionnerArticles(nos, nbNos, leurs, nbLeurs, resultat, remarques, index());
}

// Un cas de session cliente fusionne avec sa déduction, comme sa caisse.
std::int32_t fusionner(const CasFusion& c, const TableClients& nos, std::int32_t nbNos,
                       const TableClients& leurs, std::int32_t nbLeurs, TableClients& resultat,
                       Remarques& remarques) {
    DeductionSortie deduction = essai::deductionDuCas(c, nos, nbNos);
    return fusionnerClients(nos, nbNos, leurs, nbLeurs, resultat, remarques,
                            c.client != 0 ? &deduction : nullptr, index());
}

std::int32_t fusionner(const CasFusion&, const TableArticles& nos, std::int32_t nbNos,
                       const TableArticles& leurs, std::int32_t nbLeurs, TableArticles& resultat,
                       Remarques& remarques) {
    return fusionner(nos, nbNos, leurs, nbLeurs, resultat, remarques);
}

// Charge les trois tables du cas, fusionne, compare résultat, messages et pertes.
template <typename Table>
void verifierFusion(const CasFusion& c, std::int32_t (*lire)(const std::string&, Table&),
                    Genre genre, const char* chemin) {
    Table nos{}, leurs{}, resultat{};
    std::int32_t nbNos = lire(c.nos, nos);
    origine(c.base, nos, lire);
    std::int32_t nbLeurs = lire(c.leurs, leurs);
    Remarques remarques{};
    std::int32_t n = fusionner(c, nos, nbNos, leurs, nbLeurs, resultat, remarques);
    EXPECT_EQ(messages(remarques, genre, chemin), c.erreur);
    EXPECT_EQ(remarques.pertes, pertesAttendues(c.erreur));
    EXPECT_EQ(texte(resultat, n), c.attendu);
}

class FusionClients : public ::testing::TestWithParam<CasFusion> {};

// I6, sur la table des cas que les épreuves du serveur rejouent aussi.
TEST_P(FusionClients, SeulsLesChangementsDeLaSessionSontAppliques) {
    verifierFusion(GetParam(), clients, Genre::Clients, "donnee/client.txt");
}

INSTANTIATE_TEST_SUITE_P(Table, FusionClients, ::testing::ValuesIn(essai::casClients()),
                         ParSonNom());

TEST(FusionClients, FichierPleinLesAjoutsEnTropSontSignales) {
    TableClients nos{}, leurs{}, resultat{};
    std::string fichier;
    for (int i = 1; i <= TAILLE_MAX; ++i) {
        fichier += std::to_string(i) + " 0 0 ";
    }
    std::int32_t nbLeurs = clients(fichier, leurs);
    // 500 et 600 dans un magasin de 100 lignes : jamais dans le fichier.
    std::string ajout1 = std::to_string(5 * TAILLE_MAX), ajout2 = std::to_string(6 * TAILLE_MAX);
    std::int32_t nbNos = clients(ajout1 + " 0 0 " + ajout2 + " 0 0", nos);
    origine("", nos, clients);
    Remarques remarques{};
    std::int32_t n = fusionner(nos, nbNos, leurs, nbLeurs, resultat, remarques);
    EXPECT_EQ(remarques.pertes, 2);
    std::string plein = " : le fichier a déjà " + std::to_string(TAILLE_MAX) +
                        " lignes, cet ajout n'est pas enregistré.\n";
    EXPECT_EQ(messages(remarques, Genre::Clients, "donnee/client.txt"),
              "Attention : donnee/client.txt, client " + ajout1 + plein +
                  "Attention : donnee/client.txt, client " + ajout2 + plein);
    EXPECT_EQ(n, TAILLE_MAX);
    EXPECT_EQ(resultat.numClient[TAILLE_MAX - 1], TAILLE_MAX);
}

// L'index rend la ligne qu'un balayage trouverait : la (rang+1)-ième de la
// clé, -1 au-delà. Clés tirées dans un petit ensemble (beaucoup de doublons),
// négatives comprises, et sur toute la capacité.
TEST(IndexCles, RendLaLigneDuBalayagePourChaqueCleEtChaqueRang) {
    static std::int32_t cles[TAILLE_MAX];
    static IndexCles index;
    std::uint32_t graine = 12345;
    for (std::int32_t n : {0, 1, 7, TAILLE_MAX}) {
        for (std::int32_t i = 0; i < n; ++i) {
            graine = graine * 1103515245u + 12345u;
            cles[i] = static_cast<std::int32_t>((graine >> 16) % 23) - 11;
        }
        if (n > 0) {
            cles[n - 1] = INT32_MIN; // une clé seule, la plus petite
        }
        indexerCles(index, cles, n);
        for (std::int32_t cle = -12; cle <= 12; ++cle) {
            for (std::int32_t rang = 0; rang <= n; ++rang) {
                std::int32_t attendu = -1;
                for (std::int32_t i = 0, k = rang; i < n; ++i) {
                    if (cles[i] == cle && k-- == 0) {
                        attendu = i;
                        break;
                    }
                }
                ASSERT_EQ(ligneDeCle(index, cle, rang), attendu)
                    << "n = " << n << ", clé " << cle << ", rang " << rang;
            }
        }
        if (n > 0) {
            EXPECT_EQ(ligneDeCle(index, INT32_MIN, 0), n - 1);
            EXPECT_EQ(ligneDeCle(index, INT32_MIN, 1), -1);
        }
    }
}

class FusionArticles : public ::testing::TestWithParam<CasFusion> {};

TEST_P(FusionArticles, ChampParChamp) {
    verifierFusion(GetParam(), articles, Genre::Articles, "donnee/articles.txt");
}

INSTANTIATE_TEST_SUITE_P(Table, FusionArticles, ::testing::ValuesIn(essai::casArticles()),
                         ParSonNom());

TEST(FusionCagnotte, UnChangementPasUneValeur) {
    // Rien changé ailleurs : exactement notre valeur, même sans calcul exact.
    EXPECT_EQ(fusionnerCagnotte(0.1f, 0.1f, 0.3f), 0.3f);
    // Rien changé ici : exactement la leur.
    EXPECT_EQ(fusionnerCagnotte(0.7f, 0.1f, 0.1f), 0.7f);
    EXPECT_EQ(fusionnerCagnotte(3.0f, 1.0f, 2.0f), 4.0f);
    EXPECT_EQ(fusionnerCagnotte(3.0f, 1.0f, 0.5f), 2.5f);
    // Jamais d'infini dans une table.
    const float max = std::numeric_limits<float>::max();
    EXPECT_EQ(fusionnerCagnotte(max, 0.0f, max), max);
    EXPECT_EQ(fusionnerCagnotte(-max, 0.0f, -max), -max);
}

// --- Propriété de la fusion, sur des tables tirées au hasard -------------
//
// Une base aux références uniques ; chaque côté y fait ses changements
// (champs changés, lignes supprimées, ajouts à la fin) sans voir l'autre. Le
// résultat attendu se calcule ligne par ligne, par la référence : le fichier
// du moment dans son ordre, chaque champ changé ici prend notre valeur, nos
// ajouts à la suite ; chaque changement perdu est une remarque.

struct Ligne {
    std::int32_t ref;
    float champs[3];
};

enum Geste { Garder, Changer, Supprimer };

struct Cote {
    std::vector<Ligne> lignes; // la table de ce côté, dans son ordre
    std::vector<Geste> gestes; // ce qu'il a fait de chaque ligne de base
    std::vector<Ligne> ajouts;
};

void remplir(const std::vector<Ligne>& lignes, TableArticles& t) {
    for (std::size_t i = 0; i < lignes.size(); ++i) {
        t.ref[i] = lignes[i].ref;
        t.poids[i] = lignes[i].champs[0];
        t.volume[i] = lignes[i].champs[1];
        t.prix[i] = lignes[i].champs[2];
    }
}

// « actif » faux : ce côté ne change rien. Les valeurs changées d'un côté ne
// sont jamais celles de l'autre (décalage).
Cote changer(const std::vector<Ligne>& base, bool actif, float decalage, std::int32_t premierAjout,
             std::mt19937& hasard) {
    Cote c;
    std::uniform_int_distribution<int> geste(0, 3), champ(0, 2), valeur(0, 3), nbAjouts(0, 3);
    for (const Ligne& b : base) {
        int g = actif ? geste(hasard) : 0;
        Geste x = g == 1 ? Changer : g == 2 ? Supprimer : Garder;
        c.gestes.push_back(x);
        Ligne l = b;
        if (x == Changer) {
            l.champs[champ(hasard)] = decalage + static_cast<float>(valeur(hasard));
        }
        if (x != Supprimer) {
            c.lignes.push_back(l);
        }
    }
    // Des références d'ajout qui peuvent être les mêmes des deux côtés, avec
    // les mêmes valeurs ou non.
    int n = actif ? nbAjouts(hasard) : 0;
    std::uniform_int_distribution<std::int32_t> ref(premierAjout, premierAjout + 5);
    for (int k = 0; k < n; ++k) {
        Ligne l{ref(hasard), {1.0f, 1.0f, static_cast<float>(valeur(hasard))}};
        bool deja = std::any_of(c.ajouts.begin(), c.ajouts.end(),
                                [&](const Ligne& a) { return a.ref == l.ref; });
        if (!deja) {
            c.ajouts.push_back(l);
            c.lignes.push_back(l);
        }
    }
    return c;
}

using Attendues = std::vector<std::pair<int, std::int32_t>>; // (sorte, référence), triées

void attendre(const std::vector<Ligne>& base, const Cote& nos, const Cote& leurs,
              std::string& texteAttendu, Attendues& remarques) {
    std::vector<Ligne> r;
    for (const Ligne& l : leurs.lignes) {
        auto b =
            std::find_if(base.begin(), base.end(), [&](const Ligne& x) { return x.ref == l.ref; });
        if (b == base.end()) {
            r.push_back(l); // ajoutée ailleurs
            continue;
        }
        std::size_t i = static_cast<std::size_t>(b - base.begin());
        if (nos.gestes[i] == Supprimer) {
            if (leurs.gestes[i] == Changer) {
                remarques.push_back(
                    {static_cast<int>(SorteRemarque::ChangeAilleursSupprime), l.ref});
            }
            continue;
        }
        const Ligne& o = *std::find_if(nos.lignes.begin(), nos.lignes.end(),
                                       [&](const Ligne& x) { return x.ref == l.ref; });
        Ligne m = l;
        for (int c = 0; c < 3; ++c) {
            if (o.champs[c] != b->champs[c]) {
                m.champs[c] = o.champs[c];
            }
        }
        r.push_back(m);
    }
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (leurs.gestes[i] == Supprimer && nos.gestes[i] == Changer) {
            remarques.push_back({static_cast<int>(SorteRemarque::SupprimeAilleurs), base[i].ref});
        }
    }
    for (const Ligne& a : nos.ajouts) {
        auto t = std::find_if(leurs.ajouts.begin(), leurs.ajouts.end(),
                              [&](const Ligne& x) { return x.ref == a.ref; });
        if (t == leurs.ajouts.end()) {
            r.push_back(a);
        } else if (t->champs[2] != a.champs[2]) {
            remarques.push_back({static_cast<int>(SorteRemarque::AjouteAilleurs), a.ref});
        }
    }
    TableArticles t{};
    remplir(r, t);
    texteAttendu = texte(t, static_cast<std::int32_t>(r.size()));
    std::sort(remarques.begin(), remarques.end());
}

// « nosActif », « leursActif » : quel côté change quelque chose.
void eprouverFusion(bool nosActif, bool leursActif, std::uint32_t graine) {
    std::mt19937 hasard(graine);
    std::uniform_int_distribution<int> taille(0, 30), valeur(1, 9);
    std::vector<Ligne> base;
    int n = taille(hasard);
    for (int i = 0; i < n; ++i) {
        base.push_back({3 * i + 1,
                        {static_cast<float>(valeur(hasard)), static_cast<float>(valeur(hasard)),
                         static_cast<float>(valeur(hasard))}});
    }
    std::shuffle(base.begin(), base.end(), hasard);
    Cote nos = changer(base, nosActif, 100.0f, 500, hasard);
    Cote leurs = changer(base, leursActif, 200.0f, 500, hasard);

    TableArticles tNos{}, tLeurs{}, resultat{};
    remplir(nos.lignes, tNos);
    TableArticles tBase{};
    remplir(base, tBase);
    origine(texte(tBase, n), tNos, articles);
    remplir(leurs.lignes, tLeurs);
    Remarques remarques{};
    std::int32_t nb = fusionnerArticles(tNos, static_cast<std::int32_t>(nos.lignes.size()), tLeurs,
                                        static_cast<std::int32_t>(leurs.lignes.size()), resultat,
                                        remarques, index());

    std::string texteAttendu;
    Attendues attendues;
    attendre(base, nos, leurs, texteAttendu, attendues);
    Attendues obtenues;
    for (std::int32_t i = 0; i < remarques.nb; ++i) {
        obtenues.push_back({static_cast<int>(remarques.liste[i].sorte), remarques.liste[i].cle});
    }
    std::sort(obtenues.begin(), obtenues.end());
    std::int32_t pertes = static_cast<std::int32_t>(std::count_if(
        attendues.begin(), attendues.end(), [](const std::pair<int, std::int32_t>& r) {
            return r.first != static_cast<int>(SorteRemarque::ChangeAilleursSupprime);
        }));
    ASSERT_EQ(texte(resultat, nb), texteAttendu) << "graine " << graine;
    ASSERT_EQ(obtenues, attendues) << "graine " << graine;
    ASSERT_EQ(remarques.pertes, pertes) << "graine " << graine;
    if (!leursActif) {
        // Le fichier n'a pas bougé : exactement notre table, sans un mot.
        ASSERT_EQ(texte(resultat, nb), texte(tNos, static_cast<std::int32_t>(nos.lignes.size())));
        ASSERT_EQ(remarques.nb, 0);
    }
    if (!nosActif) {
        // Rien changé ici : exactement le fichier du moment.
        ASSERT_EQ(texte(resultat, nb),
                  texte(tLeurs, static_cast<std::int32_t>(leurs.lignes.size())));
        ASSERT_EQ(remarques.nb, 0);
    }
}

TEST(ProprieteFusion, TablesAuHasard) {
    for (std::uint32_t graine = 1; graine <= 300; ++graine) {
        eprouverFusion(true, true, graine);
        eprouverFusion(true, false, graine);
        eprouverFusion(false, true, graine);
    }
}

} // namespace
