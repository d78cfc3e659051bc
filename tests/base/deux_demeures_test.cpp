// Les mêmes nombres dans les deux demeures : des sessions tirées au hasard
// (graine fixe), avec des prix et des cagnottes énormes, sont jouées sur les
// fichiers puis sur le serveur de test, chacune parfois avec une autre session
// qui sauvegarde pendant qu'elle attend (la fusion). Sorties, erreurs, codes
// de retour et lignes doivent être les mêmes, octet pour octet (les dates des
// commandes mises à part). Puis les mêmes sessions, la plupart tuées (SIGKILL)
// dès que leur sortie a écrit son enregistrement d'avance, ou à leur menu :
// le lancement suivant termine dans chaque demeure ce qui a été gardé, et les
// lignes restent les mêmes, sans rien perdu ni appliqué deux fois.
#include "base_de_test.h"
#include "nom_de_cas.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using essai::lire;
using Hasard = std::mt19937_64;

constexpr int DELAI = 20;

struct Cas {
    std::string nom;
    std::string articles, clients; // au format du programme : chaque float tel qu'il l'écrit
    std::string avant;             // la première session, jusqu'à son dernier menu
    std::string depart;            // puis son départ
    std::string seconde;           // jouée en entier pendant que la première attend ("" : aucune)
};

int entre(Hasard& h, int a, int b) {
    return std::uniform_int_distribution<int>(a, b)(h);
}

template <typename T, std::size_t N> const T& unDe(Hasard& h, const T (&v)[N]) {
    return v[static_cast<std::size_t>(entre(h, 0, static_cast<int>(N) - 1))];
}

std::string deuxDecimales(float v) {
    char t[64];
    std::snprintf(t, sizeof t, "%.2f", static_cast<double>(v));
    return t;
}

// Des valeurs ordinaires, sous le centime, au-delà de 2^17 et de 2^24, et
// jusqu'à 3e38 : un crédit de 10 % d'un prix énorme ne déborde jamais.
constexpr float PRIX[] = {1.0f,        4.25f,    0.1f,  12345.67f, 131072.5f,
                          16777216.0f, 2.85e19f, 3e20f, 1e38f,     3e38f};
constexpr float CAGNOTTES[] = {0.0f, 10.0f, 0.125f, 2.5f, 3e20f, 1e38f, -4.5f};
// Tapés à la caisse, donc les mêmes octets des deux côtés.
constexpr const char* MONTANTS[] = {"0",    "1.00", "0.125", "2.85e19",     "1e38",
                                    "3e20", "12",   "-1",    "99999999999", "4.25"};
constexpr const char* VALEURS_TAPEES[] = {"1", "2.5", "0.125", "3e38", "2.85e19", "131072.25"};

std::string nombre(int n) {
    return std::to_string(n) + "\n";
}

// Une session de client : des ajouts (une quantité qui ne déborde jamais),
// récapitulatifs, retraits, quantités changées ; « lignes » au plus d'ajouts.
std::string achats(Hasard& h, int client, const std::vector<float>& prix, int lignes,
                   bool& budget) {
    std::string s = "2\n" + nombre(client);
    budget = entre(h, 0, 4) == 0;
    s += budget ? "1\n100\n" : "0\n";
    s += "1e30\n1e30\n";
    std::vector<int> panier;
    for (int a = entre(h, 1, lignes); a > 0; --a) {
        int r = entre(h, 0, 9);
        int ref = entre(h, 1, static_cast<int>(prix.size()));
        int qte = prix[static_cast<std::size_t>(ref - 1)] > 1e30f ? 1 : entre(h, 1, 3);
        if (r < 6 || panier.empty()) {
            s += "2\n" + nombre(ref) + nombre(qte);
            panier.push_back(ref);
        } else if (r == 6) {
            s += "1\n";
        } else if (r == 7) {
            s += "3\n" + nombre(panier.back());
            panier.pop_back();
        } else if (!budget) {
            // Sans budget, la ligne est bien au panier : sa quantité est demandée.
            s += "4\n" + nombre(panier.back()) + nombre(qte);
        }
    }
    return s;
}

std::string depart(Hasard& h) {
    return entre(h, 0, 1) == 0 ? "9\n0\n" : std::string("9\n1\n") + unDe(h, MONTANTS) + "\n";
}

// Une session du responsable : une ou deux opérations sur les clients et le
// catalogue, puis quitter.
std::string responsable(Hasard& h, int nbClients, int nbArticles) {
    std::string s = "1\npatron2026\n";
    for (int k = entre(h, 1, 2); k > 0; --k) {
        int client = entre(h, 1, nbClients + 1);
        switch (entre(h, 0, 3)) {
        case 0:
            s += "9\n" + nombre(client) + "0\n"; // suspendre ou réactiver
            break;
        case 1:
            s += "10\n" + nombre(client) + "0\n"; // supprimer
            break;
        case 2:
            s += "8\n" + nombre(client); // ajouter (cagnotte 0)
            break;
        default:
            s += "7\n" + nombre(entre(h, 1, nbArticles)) + unDe(h, VALEURS_TAPEES) + "\n" +
                 unDe(h, VALEURS_TAPEES) + "\n" + unDe(h, VALEURS_TAPEES) + "\n";
            break;
        }
    }
    return s;
}

Cas tirer(Hasard& h, const std::string& nom) {
    Cas c;
    c.nom = nom;
    std::vector<float> prix(static_cast<std::size_t>(entre(h, 2, 4)));
    for (std::size_t i = 0; i < prix.size(); ++i) {
        prix[i] = unDe(h, PRIX);
        c.articles +=
            "\t " + std::to_string(i + 1) + "\t  1.00\t 1.00\t " + deuxDecimales(prix[i]) + "\n";
    }
    int nbClients = entre(h, 2, 3);
    for (int i = 1; i <= nbClients; ++i) {
        c.clients += std::to_string(i) + " " + deuxDecimales(unDe(h, CAGNOTTES)) + " 0\n";
    }
    int client = entre(h, 1, nbClients);
    bool budget = false;
    int nbArticles = static_cast<int>(prix.size());
    if (entre(h, 0, 4) == 0) {
        c.avant = responsable(h, nbClients, nbArticles);
        c.depart = "11\n";
        c.seconde = achats(h, client, prix, 2, budget) + depart(h);
        return c;
    }
    c.avant = achats(h, client, prix, 5, budget);
    c.depart = depart(h);
    switch (entre(h, 0, 3)) {
    case 0:
        break;
    case 1:
        c.seconde = responsable(h, nbClients, nbArticles) + "11\n";
        break;
    default:
        c.seconde =
            achats(h, entre(h, 1, 2) == 1 ? client : entre(h, 1, nbClients), prix, 2, budget) +
            depart(h);
        break;
    }
    return c;
}

// Les cas fixes : ceux qui séparaient les deux demeures, puis ceux du hasard.
std::vector<Cas> casDuLot(int lot) {
    std::vector<Cas> cas;
    if (lot == 0) {
        cas.push_back({"deduction_enorme",
                       "\t 1\t  1.00\t 1.00\t 300000000549775575777803994281145270272.00\n",
                       "1 300000006012263202816.00 0\n", "2\n1\n0\n1e30\n1e30\n2\n1\n1\n",
                       "9\n1\n2.85e19\n", ""});
        cas.push_back({"total_de_deux_lignes_a_3e38",
                       "\t 1\t  1.00\t 1.00\t 300000000549775575777803994281145270272.00\n",
                       "1 0.00 0\n", "2\n1\n0\n1e30\n1e30\n2\n1\n1\n2\n1\n1\n1\n", "9\n0\n", ""});
        cas.push_back({"deduction_enorme_fusionnee",
                       "\t 1\t  1.00\t 1.00\t 300000006012263202816.00\n",
                       "1 300000006012263202816.00 0\n", "2\n1\n0\n1e30\n1e30\n2\n1\n1\n",
                       "9\n1\n2.85e19\n", "2\n1\n0\n1e30\n1e30\n2\n1\n1\n9\n0\n"});
    }
    Hasard h(20270102u + static_cast<unsigned>(lot));
    for (int i = 0; i < 10; ++i) {
        cas.push_back(tirer(h, "lot" + std::to_string(lot) + "_cas" + std::to_string(i)));
    }
    return cas;
}

// Comment finit la première session d'un cas.
enum class Fin {
    Quitte,       // par son départ, jusqu'au bout
    TueeEnSortie, // SIGKILL dès que son enregistrement d'avance apparaît
    TueeAuMenu,   // SIGKILL à son dernier menu, avant son départ
};

const char* nomDeFin(Fin f) {
    return f == Fin::Quitte ? "quitte" : f == Fin::TueeEnSortie ? "tuée en sortie" : "tuée au menu";
}

// Les fins tirées pour les cas d'un lot, et combien de ses caisses au moins,
// dans chaque demeure, laissent leur enregistrement en mourant : sans elles,
// rien ne serait repris. Une seule exigée : sur une machine chargée, une
// sauvegarde peut finir avant que le signal l'atteigne (mesuré ici : 2 à 4 par lot).
struct Fins {
    Fin tirage[4];
    std::size_t nb;
    int laisseesAuMoins;
};
constexpr Fins ENTIERES = {{Fin::Quitte}, 1, 0};
constexpr Fins TUEES = {{Fin::TueeEnSortie, Fin::TueeEnSortie, Fin::TueeAuMenu, Fin::Quitte}, 4, 1};
// Les sessions tuées en sortie rejouées au plus, pour en voir une laissée.
constexpr int REJOUES_AU_PLUS = 20;

// Ce qu'une demeure a fait d'un cas.
struct Issue {
    std::string sortie, erreur, seconde;
    int code = -1;
    bool enregistrementVu = false;    // tuée en sortie : son enregistrement est apparu
    bool enregistrementReste = false; // … et restait après la mort de la caisse
    std::string finale;               // le lancement suivant, ses écarts de demeure normalisés
    std::string finaleSansReprises;   // … sans ce qu'il a dit des sauvegardes reprises
    std::string restes;               // les enregistrements laissés après lui
    std::string articles, clients, commandes;
};

// Les lignes de commande sans leur date ni leur numéro : un numéro de la base
// est l'id de sa commande, que les sauvegardes annulées ont pu faire avancer.
std::string sansDates(const std::string& commandes) {
    std::string s;
    std::size_t debut = 0;
    while (debut < commandes.size()) {
        std::size_t fin = commandes.find('\n', debut);
        fin = fin == std::string::npos ? commandes.size() : fin + 1;
        std::size_t tab = commandes.find('\t', debut);
        bool numerotee = tab < fin && commandes.find('T', debut) > tab;
        if (numerotee) {
            tab = commandes.find('\t', tab + 1);
        }
        s += (numerotee ? "<N>\t<DATE>" : "<DATE>") +
             commandes.substr(tab < fin ? tab : debut, fin - (tab < fin ? tab : debut));
        debut = fin;
    }
    return s;
}

// Le numéro d'une commande confirmée au client, pour la même raison.
std::string sansNumero(std::string sortie) {
    const std::string n = "Commande n° ";
    for (std::size_t p = sortie.find(n); p != std::string::npos; p = sortie.find(n, p + 1)) {
        std::size_t q = p + n.size();
        std::size_t fin = q;
        while (fin < sortie.size() && sortie[fin] >= '0' && sortie[fin] <= '9') {
            ++fin;
        }
        sortie.replace(q, fin - q, "<N>");
    }
    return sortie;
}

// « Sa commande gardée sur la caisse porte le n° <chiffres>. »
bool ligneDuNumeroGarde(const std::string& ligne) {
    const std::string debut = "Sa commande gardée sur la caisse porte le n° ";
    return ligne.rfind(debut, 0) == 0 && ligne.size() > debut.size() + 2 &&
           ligne.compare(ligne.size() - 2, 2, ".\n") == 0 &&
           ligne.find_first_not_of("0123456789", debut.size()) == ligne.size() - 2;
}

// Le lancement qui suit une caisse tuée dit ce qu'il a terminé, avec la date
// de la sauvegarde (l'heure de chaque demeure) ; le serveur dit « envoyée »
// où les fichiers disent « terminée », puis le numéro que la base a donné à
// sa commande. Rien d'autre n'est touché.
std::string sansEcartsDeDemeure(const std::string& texte, bool serveur) {
    const std::string gardee = "Sauvegarde gardée du ";
    constexpr std::size_t DATE = 19; // « AAAA-MM-JJ HH:MM:SS »
    const std::string faite = serveur ? " envoyée (" : " terminée (";
    std::string s;
    bool envoyee = false;
    std::size_t debut = 0;
    while (debut < texte.size()) {
        std::size_t fin = texte.find('\n', debut);
        fin = fin == std::string::npos ? texte.size() : fin + 1;
        std::string ligne = texte.substr(debut, fin - debut);
        debut = fin;
        if (envoyee && ligneDuNumeroGarde(ligne)) {
            envoyee = false;
            continue;
        }
        envoyee = false;
        if (ligne.rfind(gardee, 0) == 0 && ligne.size() > gardee.size() + DATE) {
            ligne.replace(gardee.size(), DATE, "<DATE>");
            std::size_t p = ligne.find(faite);
            if (p != std::string::npos) {
                ligne.replace(p, faite.size(), " <FAITE> (");
                envoyee = serveur && ligne.find(" pas encore ") == std::string::npos;
            }
        }
        s += ligne;
    }
    return s;
}

constexpr const char* PREFIXE_ENREGISTREMENT = ".attente-";
constexpr const char* SUFFIXE_PARTIEL = ".partiel";

// La dernière ligne de « texte », celle qui dit comment le lancement a fini.
std::string derniereLigne(const std::string& texte) {
    if (texte.size() < 2) {
        return texte;
    }
    std::size_t p = texte.rfind('\n', texte.size() - 2);
    return p == std::string::npos ? texte : texte.substr(p + 1);
}

// Les noms des enregistrements d'avance (à moitié écrits compris) de « donnee ».
std::string enregistrements(const fs::path& donnee) {
    std::string noms;
    for (const auto& e : fs::directory_iterator(donnee)) {
        std::string nom = e.path().filename().string();
        if (nom.rfind(PREFIXE_ENREGISTREMENT, 0) == 0) {
            noms += nom + "\n";
        }
    }
    return noms;
}

class DeuxDemeures : public essai::SurLaBase, public ::testing::WithParamInterface<int> {
  protected:
    // La session du cas dans « dossier », avec la seconde au moment où la
    // première attend à son dernier menu, puis finie comme « fin » le dit ; un
    // lancement qui quitte aussitôt (fin de l'entrée au choix de l'interface)
    // termine ensuite ce qu'une caisse tuée a gardé.
    Issue jouer(const fs::path& dossier, const Cas& c, Fin fin, bool serveur) {
        Issue r;
        lanceur::Session s = lanceur::demarrer(MAGASIN_PROGRAMME, dossier.string());
        bool auMenu = c.seconde.empty() && fin == Fin::Quitte;
        lanceur::envoyer(s, auMenu ? c.avant + c.depart : c.avant);
        if (!auMenu && lanceur::attendreTexte(s, "Vous choisissez: ", DELAI)) {
            if (!c.seconde.empty()) {
                lanceur::Execution e =
                    lanceur::executer(MAGASIN_PROGRAMME, dossier.string(), c.seconde, DELAI);
                EXPECT_FALSE(e.delaiDepasse) << c.nom << " : la seconde session n'a pas fini";
                r.seconde = e.sortie + e.erreur + std::to_string(e.code) + "\n";
            }
            if (fin == Fin::TueeAuMenu) {
                ::kill(s.pid, SIGKILL);
            } else {
                // Surveillé dès maintenant : seule la sortie de la première écrit.
                int veille = lanceur::surveillerDossier((dossier / "donnee").string());
                EXPECT_GE(veille, 0);
                lanceur::envoyer(s, c.depart);
                ::close(s.entree);
                s.entree = -1;
                if (fin == Fin::TueeEnSortie && veille >= 0) {
                    r.enregistrementVu = lanceur::attendreNom(s, veille, PREFIXE_ENREGISTREMENT,
                                                              SUFFIXE_PARTIEL, DELAI);
                    if (r.enregistrementVu) {
                        ::kill(s.pid, SIGKILL);
                    }
                }
                if (veille >= 0) {
                    ::close(veille);
                }
            }
        }
        r.code = lanceur::terminer(s, DELAI);
        if (fin == Fin::Quitte) {
            EXPECT_NE(r.code, 128 + SIGKILL) << c.nom << " : la session n'a pas fini";
        }
        r.sortie = s.lu;
        r.erreur = s.erreur;
        r.enregistrementReste = !enregistrements(dossier / "donnee").empty();
        lanceur::Execution f = lanceur::executer(MAGASIN_PROGRAMME, dossier.string(), "", DELAI);
        r.finale = f.sortie + sansEcartsDeDemeure(f.erreur, serveur) + lanceur::decrire(f) + "\n";
        r.finaleSansReprises = f.sortie + derniereLigne(f.erreur) + lanceur::decrire(f) + "\n";
        r.restes = enregistrements(dossier / "donnee");
        return r;
    }

    void donnees(const fs::path& dossier, const Cas& c) {
        fs::create_directories(dossier / "donnee");
        essai::ecrire(dossier / "donnee" / "articles.txt", c.articles);
        essai::ecrire(dossier / "donnee" / "client.txt", c.clients);
        essai::ecrire(dossier / "donnee" / "commandes.txt", "");
        essai::ecrire(dossier / "donnee" / "mdp.txt",
                      lire(fs::path(MAGASIN_SOURCES) / "exemple/donnee/mdp.txt"));
    }

    Issue surLesFichiers(const Cas& c, Fin fin) {
        essai::DossierNeuf d("magasin-fichiers");
        donnees(d.chemin, c);
        Issue r = jouer(d.chemin, c, fin, false);
        r.articles = lire(d.chemin / "donnee" / "articles.txt");
        r.clients = lire(d.chemin / "donnee" / "client.txt");
        r.commandes = sansDates(lire(d.chemin / "donnee" / "commandes.txt"));
        return r;
    }

    // La base remplie des mêmes fichiers, qui sont ensuite retirés.
    Issue surLeServeur(const Cas& c, Fin fin) {
        donnees(dossier_.chemin, c);
        lanceur::Execution import = base({"importer", "--remplacer"});
        EXPECT_EQ(import.code, 0) << import.erreur;
        for (const char* f : {"articles.txt", "client.txt", "commandes.txt"}) {
            fs::remove(donnee(f));
        }
        Issue r = jouer(dossier_.chemin, c, fin, true);
        r.articles = exporte("articles.txt");
        r.clients = lire(dossier_.chemin / "export" / "client.txt");
        r.commandes = sansDates(lire(dossier_.chemin / "export" / "commandes.txt"));
        // Une sauvegarde reprise n'a jamais été appliquée deux fois.
        std::string doublons;
        EXPECT_TRUE(essai::psql(nom_, "SELECT count(*) - count(DISTINCT sauvegarde) FROM commandes",
                                &doublons));
        EXPECT_EQ(doublons, "0\n");
        return r;
    }

    struct Compte {
        int quittees = 0, parLeMenu = 0, tueesEnSortie = 0, restesFichiers = 0, restesServeur = 0;
    };

    // Le cas fini comme « fin » le dit, dans les deux demeures.
    void comparerLeCas(const Cas& c, Fin fin, Compte& n) {
        SCOPED_TRACE(c.nom + " (" + nomDeFin(fin) + ")\nfichiers :\n" + c.articles + c.clients +
                     "entrée : " + c.avant + "| " + c.depart + "\nseconde : " + c.seconde);
        Issue f = surLesFichiers(c, fin);
        Issue b = surLeServeur(c, fin);
        // La sortie d'une caisse tuée est coupée n'importe où.
        if (fin == Fin::Quitte) {
            EXPECT_EQ(sansNumero(f.sortie), sansNumero(b.sortie));
            EXPECT_EQ(f.erreur, b.erreur);
            EXPECT_EQ(f.code, b.code);
            ++n.quittees;
            n.parLeMenu += f.code == 0 || f.code == 3 ? 1 : 0;
        }
        EXPECT_EQ(sansNumero(f.seconde), sansNumero(b.seconde));
        // Une caisse tuée a pu finir sa sauvegarde avant le signal dans une
        // demeure et pas dans l'autre : le lancement suivant n'a alors pas
        // les mêmes reprises à dire, mais finit pareil.
        if (f.enregistrementReste == b.enregistrementReste) {
            EXPECT_EQ(f.finale, b.finale);
        } else {
            EXPECT_EQ(f.finaleSansReprises, b.finaleSansReprises);
        }
        EXPECT_EQ(f.restes, "");
        EXPECT_EQ(b.restes, "");
        EXPECT_EQ(f.articles, b.articles);
        EXPECT_EQ(f.clients, b.clients);
        EXPECT_EQ(f.commandes, b.commandes);
        // Tuée une fois son enregistrement écrit, la sauvegarde est faite
        // comme si la caisse avait quitté : ni perdue, ni faite à moitié.
        if (f.enregistrementReste) {
            EXPECT_NE(f.finale.find("Sauvegarde gardée du <DATE> <FAITE> ("), std::string::npos);
        }
        if (f.enregistrementVu) {
            Issue q = surLesFichiers(c, Fin::Quitte);
            EXPECT_EQ(q.articles, f.articles);
            EXPECT_EQ(q.clients, f.clients);
            EXPECT_EQ(q.commandes, f.commandes);
        }
        n.tueesEnSortie += fin == Fin::TueeEnSortie ? 1 : 0;
        n.restesFichiers += f.enregistrementReste ? 1 : 0;
        n.restesServeur += b.enregistrementReste ? 1 : 0;
    }

    // Chaque cas du lot, sa fin tirée parmi « fins », dans les deux demeures.
    void comparerLeLot(const Fins& fins) {
        ASSERT_EQ(base({"creer"}).code, 0);
        Compte n;
        const std::vector<Cas> cas = casDuLot(GetParam());
        std::vector<const Cas*> tuees;
        Hasard h(20270301u + static_cast<unsigned>(GetParam()));
        for (const Cas& c : cas) {
            const Fin fin =
                fins.tirage[static_cast<std::size_t>(entre(h, 0, static_cast<int>(fins.nb) - 1))];
            comparerLeCas(c, fin, n);
            if (fin == Fin::TueeEnSortie) {
                tuees.push_back(&c);
            }
        }
        // Une machine chargée peut laisser chaque sauvegarde finir avant le
        // signal : les sessions tuées en sortie sont rejouées jusqu'à ce qu'une
        // reprise ait eu lieu dans chaque demeure.
        for (int tour = 0;
             tour < REJOUES_AU_PLUS && !tuees.empty() &&
             (n.restesFichiers < fins.laisseesAuMoins || n.restesServeur < fins.laisseesAuMoins);
             ++tour) {
            comparerLeCas(*tuees[static_cast<std::size_t>(tour) % tuees.size()], Fin::TueeEnSortie,
                          n);
        }
        std::printf("%d sessions tuées en sortie ; leur enregistrement restait après leur mort "
                    "pour %d sur les fichiers, %d sur le serveur\n",
                    n.tueesEnSortie, n.restesFichiers, n.restesServeur);
        EXPECT_GE(n.restesFichiers, fins.laisseesAuMoins);
        EXPECT_GE(n.restesServeur, fins.laisseesAuMoins);
        // Le tirage mène presque toujours jusqu'à la sauvegarde.
        EXPECT_GE(n.parLeMenu * 10, n.quittees * 8);
    }
};

TEST_P(DeuxDemeures, LesMemesSessionsDonnentLesMemesOctets) {
    comparerLeLot(ENTIERES);
}

TEST_P(DeuxDemeures, LesSessionsTueesSeTerminentPareil) {
    comparerLeLot(TUEES);
}

INSTANTIATE_TEST_SUITE_P(Hasard, DeuxDemeures, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return "lot" + std::to_string(p.param);
                         });

} // namespace
