// La description des tables en données : chaque colonne fait l'aller-retour
// par le format de son fichier, chaque texte SQL nomme toutes les colonnes
// qu'il doit nommer, et le changement d'une session se relit de sa forme
// écrite en la même valeur.
#include "shell/texte/flux.h"
#include "store/changement.h"
#include "store/fichiers/format_lignes.h"
#include "store/serveur/lignes_base.h"
#include "store/tables/lignes.h"
#include "store/tables/reserve.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const DescriptionTable* const TABLES[] = {&DESCRIPTION_ARTICLES, &DESCRIPTION_CLIENTS};

// Une valeur propre à chaque colonne, qui s'écrit et se relit à l'identique.
Valeur valeurDe(const Colonne& c, int k) {
    Valeur v;
    if (c.sorte == SorteColonne::Entier) {
        v.entier = -7 - 1000 * k;
    } else {
        v.decimal = 1.25f + static_cast<float>(k);
    }
    return v;
}

// Ce que le lecteur des fichiers relit du texte.
Enregistrement relire(const DescriptionTable& d, const std::string& texte) {
    int tube[2];
    EXPECT_EQ(::pipe(tube), 0);
    EXPECT_EQ(::write(tube[1], texte.data(), texte.size()), static_cast<ssize_t>(texte.size()));
    ::close(tube[1]);
    Flux flux;
    ouvrirFlux(flux, tube[0], false);
    Enregistrement e{};
    EXPECT_TRUE(lireEnregistrement(flux, d, e)) << texte;
    ::close(tube[0]);
    return e;
}

TEST(Description, ChaqueColonneFaitLAllerRetourParSonFichier) {
    static LignesArticles articles;
    static LignesClients clients;
    void* lignes[] = {&articles, &clients};
    for (int t = 0; t < 2; ++t) {
        const DescriptionTable& d = *TABLES[t];
        for (int k = 0; k < d.nbColonnes; ++k) {
            ecrireChamp(d, lignes[t], k, 3, valeurDe(d.colonnes[k], k));
        }
        char texte[256];
        std::size_t longueur = 0;
        ASSERT_TRUE(ecrireLigne(d, lignes[t], 3, texte, sizeof texte, longueur));
        Enregistrement e = relire(d, std::string(texte, longueur));
        for (int k = 0; k < d.nbColonnes; ++k) {
            EXPECT_TRUE(memeValeur(d.colonnes[k].sorte, e.valeurs[k], valeurDe(d.colonnes[k], k)))
                << d.table << "." << d.colonnes[k].nom;
        }
        // Et par les paramètres envoyés au serveur, relus comme il les rend.
        Parametres p;
        parametresLus(d, e, p);
        for (int k = 0; k < d.nbColonnes; ++k) {
            Valeur v;
            bool lu = d.colonnes[k].sorte == SorteColonne::Entier
                          ? lireEntierTexte(p.valeurs[k], v.entier)
                          : lireDecimalTexte(p.valeurs[k], v.decimal);
            EXPECT_TRUE(lu && memeValeur(d.colonnes[k].sorte, v, e.valeurs[k]))
                << d.table << "." << d.colonnes[k].nom << " : " << p.valeurs[k];
        }
    }
}

TEST(Description, LeFormatDesFichiersResteCeluiDesFichiersExistants) {
    static LignesArticles a;
    static LignesClients c;
    a.ref[0] = 12;
    a.poids[0] = 1.5f;
    a.volume[0] = 0.25f;
    a.prix[0] = 4.25f;
    c.numClient[0] = 2;
    c.cagnotte[0] = -0.001f; // jamais « -0.00 »
    c.etat[0] = 1;
    char texte[256];
    std::size_t l = 0;
    ASSERT_TRUE(ecrireLigne(DESCRIPTION_ARTICLES, &a, 0, texte, sizeof texte, l));
    ASSERT_TRUE(ecrireLigne(DESCRIPTION_CLIENTS, &c, 0, texte, sizeof texte, l));
    EXPECT_EQ(std::string(texte, l), "\t 12\t  1.50\t 0.25\t 4.25\n2 0.00 1\n");
    // Une ligne qui ne tient pas n'ajoute rien.
    std::size_t avant = l;
    EXPECT_FALSE(ecrireLigne(DESCRIPTION_ARTICLES, &a, 0, texte, l + 5, l));
    EXPECT_EQ(l, avant);
}

// Les requêtes qui lisent ou écrivent des lignes entières nomment chaque
// colonne ; celle qui modifie n'affecte que les colonnes hors clé.
TEST(Description, ChaqueRequeteNommeSesColonnes) {
    for (const DescriptionTable* d : TABLES) {
        const char* entieres[] = {d->sql.charger,    d->sql.toutLire, d->sql.verrouiller,
                                  d->sql.existantes, d->sql.ajouter,  d->sql.importer,
                                  d->sql.creer,      d->sql.modifier};
        for (const char* sql : entieres) {
            EXPECT_NE(std::strstr(sql, d->table), nullptr) << sql;
            for (int k = 0; k < d->nbColonnes; ++k) {
                EXPECT_NE(std::strstr(sql, d->colonnes[k].nom), nullptr)
                    << d->colonnes[k].nom << " absent de : " << sql;
            }
        }
        for (int k = 1; k < d->nbColonnes; ++k) {
            std::string affectation =
                std::string(d->colonnes[k].nom) + " = u." + d->colonnes[k].nom;
            EXPECT_NE(std::strstr(d->sql.modifier, affectation.c_str()), nullptr)
                << d->sql.modifier;
        }
    }
}

TEST(Changement, SeRelitDeSaFormeEcriteEnLaMemeValeur) {
    TableArticles* a = reserver<TableArticles>();
    TableClients* c = reserver<TableClients>();
    Changement* lu = reserver<Changement>();
    Changement* ch = reserver<Changement>();
    IndexFusion* index = reserver<IndexFusion>();
    ASSERT_NE(index, nullptr);
    // Chargées : articles 1, 2, 3 ; clients 7, 8. Puis : 2 changé, 3 supprimé,
    // 4 ajouté ; la cagnotte du client 8 créditée puis déduite.
    for (std::int32_t i = 0; i < 3; ++i) {
        a->ref[i] = i + 1;
        a->poids[i] = 0.1f * static_cast<float>(i + 1);
        a->prix[i] = 1.0f / 3.0f;
    }
    c->numClient[0] = 7;
    c->numClient[1] = 8;
    c->cagnotte[1] = 2.5f;
    retenirOrigine(*a, 3);
    retenirOrigine(*c, 2);
    a->prix[1] = 9.99f;
    a->ref[2] = 4;
    a->volume[2] = 3e38f;
    c->cagnotte[1] = 0.1f;
    Commande k{};
    k.numClient = 8;
    k.nbLignes = 2;
    k.total = 1e300;
    k.quand = 1798761599;
    k.ref[0] = 2;
    k.qte[0] = 3;
    k.prixUnitaire[0] = 9.99f;
    k.ref[1] = 5;
    k.qte[1] = 1;
    // Un numéro au-delà de 32 bits, un crédit au-delà de 2^64 centimes (une
    // cagnotte énorme) et négatif : ils reviennent exactement.
    k.numero = 9000000000001;
    k.credit = -6.8e40L;
    const DeductionSortie deduction = {8, 2.4f, 2.5f, 0.1f};
    calculerChangement(a, 3, *c, 2, &deduction, &k, *ch, *index);
    ch->sorte = SorteSauvegarde::Responsable; // les deux tables, comme un responsable
    EXPECT_EQ(ch->articles.nbModifs, 1);
    EXPECT_EQ(ch->articles.nbRetraits, 1);
    EXPECT_EQ(ch->articles.nbAjouts, 1);
    EXPECT_EQ(ch->clients.nbModifs, 1);
    static char texte[65536];
    std::size_t longueur = 0;
    ASSERT_TRUE(ecrireChangement(*ch, texte, sizeof texte, longueur));
    ASSERT_TRUE(lireChangement(texte, longueur, *lu)) << texte;
    char relu[65536];
    std::size_t l2 = 0;
    ASSERT_TRUE(ecrireChangement(*lu, relu, sizeof relu, l2));
    EXPECT_EQ(std::string(relu, l2), std::string(texte, longueur));
    EXPECT_EQ(lu->articles.apres.prix[0], 9.99f);
    EXPECT_EQ(lu->articles.ajouts.volume[0], 3e38f);
    EXPECT_EQ(lu->articles.avant.prix[0], 1.0f / 3.0f);
    EXPECT_EQ(lu->clients.apres.cagnotte[0], 0.1f);
    EXPECT_EQ(lu->commande.total, 1e300);
    EXPECT_EQ(lu->commande.numero, 9000000000001);
    EXPECT_EQ(lu->commande.credit, -6.8e40L);
    EXPECT_EQ(std::string(texte, std::strlen("magasin-changement 2\n")), "magasin-changement 2\n");
    EXPECT_EQ(lu->deduction.montant, 2.4f);
    EXPECT_EQ(lu->deduction.cagnotteApres, 0.1f);
    // Un octet de moins, ou un mot changé, ne se relit pas.
    EXPECT_FALSE(lireChangement(texte, longueur - 5, *lu));
    texte[0] = 'M';
    EXPECT_FALSE(lireChangement(texte, longueur, *lu));
    rendre(index);
    rendre(ch);
    rendre(lu);
    rendre(c);
    rendre(a);
}

// Rien de changé, rien à enregistrer : un ajout puis sa suppression non plus.
TEST(Changement, VideQuandLaSessionNAToucheARien) {
    TableClients* c = reserver<TableClients>();
    Changement* ch = reserver<Changement>();
    IndexFusion* index = reserver<IndexFusion>();
    ASSERT_NE(index, nullptr);
    c->numClient[0] = 7;
    retenirOrigine(*c, 1);
    calculerChangement(nullptr, 0, *c, 1, nullptr, nullptr, *ch, *index);
    EXPECT_TRUE(changementVide(*ch));
    c->etat[0] = 1;
    calculerChangement(nullptr, 0, *c, 1, nullptr, nullptr, *ch, *index);
    EXPECT_FALSE(changementVide(*ch));
    rendre(index);
    rendre(ch);
    rendre(c);
}

} // namespace
