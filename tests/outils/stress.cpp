// Épreuve aléatoire des sessions : des fichiers de données tirés au hasard
// (0 à 105 enregistrements, doublons, valeurs étranges, enregistrements
// illisibles ou coupés, lignes en CR LF) et des entrées tirées au hasard pour
// les deux interfaces (surtout des réponses valables, mais aussi des lettres,
// des nombres énormes ou négatifs, plusieurs réponses par ligne, des lignes
// vides ; la plupart des sessions quittent par le menu, certaines s'arrêtent
// n'importe où). Le vrai programme est lancé dans un dossier temporaire, puis
// on vérifie ce qui doit tenir quelle que soit l'entrée : voir verifier().
//
// Graine et nombre d'exécutions fixes : la même commande rejoue les mêmes
// sessions. Un échec imprime la graine de l'exécution et sauve son scénario
// (entree et donnee/, comme un scénario de tests/scenarios) pour le rejouer :
//   stress PROGRAMME [--graine G] [--executions N] [--echecs DOSSIER]
//   stress PROGRAMME --une GRAINE_D_EXECUTION      (rejoue une exécution, garde
//                                                   son scénario, montre sa sortie)
//   stress PROGRAMME --rejouer DOSSIER_SAUVE       (rejoue un scénario sauvé)
#include "lanceur.h"
#include "modele_chargeurs.h"
#include "shell/dialogue/motdepasse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Fichiers = std::map<std::string, std::string>;
using Hasard = std::mt19937_64;

// ---------------------------------------------------------------- tirages

int entre(Hasard& h, int a, int b) {
    return std::uniform_int_distribution<int>(a, b)(h);
}

bool chance(Hasard& h, double p) {
    return std::uniform_real_distribution<double>(0.0, 1.0)(h) < p;
}

template <typename T> const T& unDe(Hasard& h, const std::vector<T>& v) {
    return v[static_cast<std::size_t>(entre(h, 0, static_cast<int>(v.size()) - 1))];
}

std::string decimal(Hasard& h, double a, double b) {
    char t[64];
    std::snprintf(t, sizeof t, "%.2f", std::uniform_real_distribution<double>(a, b)(h));
    return t;
}

// Un nombre « étrange » : bornes, notations rares, valeurs énormes.
std::string etrange(Hasard& h) {
    static const std::vector<std::string> v = {
        "0",    "-0",     "-1",   "-4.5",  "2147483647", "-2147483648", "2147483648", "99999999999",
        "1e38", "3.4e38", "1e39", "1e-45", "1.005",      ".5",          "5.",         "1e2",
        "+7",   "0x10",   "3,5",  "12abc", "inf",        "nan",         "-1e30",      "0.001",
        "2,5",  ",5",     "5,",   "2.5",   "1.234,56",   "1,234.5",     "1e5.5",      "30,50"};
    return unDe(h, v);
}

std::string lettres(Hasard& h) {
    static const std::vector<std::string> v = {"abc", "x", "oui", "é", "--", ".", "e5", "\t"};
    return unDe(h, v);
}

std::string separateur(Hasard& h, bool crlf) {
    int r = entre(h, 0, 9);
    if (r < 6) {
        return " ";
    }
    if (r < 8) {
        return "\t";
    }
    return crlf ? "\r\n" : "\n";
}

// ---------------------------------------------------------------- fichiers

// Le chargement tel que le programme doit le faire (le modèle des épreuves) ;
// les champs entiers en texte, les décimaux vides.
struct Charge {
    std::vector<std::vector<std::string>> lignes;
    bool complet;
};

Charge charger(const std::string& t, const char* forme) {
    modele::Charge m = modele::charger(t, forme);
    Charge c{{}, m.complet};
    for (const auto& e : m.lignes) {
        std::vector<std::string> valeurs;
        for (const modele::Champ& champ : e) {
            valeurs.push_back(champ.entier ? std::to_string(champ.i) : "");
        }
        c.lignes.push_back(valeurs);
    }
    return c;
}

// Les fichiers, et ce que le programme en chargera : de quoi tirer surtout
// des réponses qu'il connaît.
struct Donnees {
    Fichiers fichiers;
    std::vector<std::int32_t> refs;      // références chargées
    std::vector<std::int32_t> actifs;    // clients chargés, l'état n'est pas 1
    std::vector<std::int32_t> suspendus; // clients chargés d'état 1
    std::string motDePasse;              // vide : pas de mot de passe valable
};

// Un fichier de « nb » enregistrements faits par « champ », abîmé parfois.
std::string fichierDonnees(Hasard& h, int nb, int nbChamps, std::string (*champ)(Hasard&, int)) {
    bool crlf = chance(h, 0.15);
    std::string fin = crlf ? "\r\n" : "\n";
    std::string s;
    for (int i = 0; i < nb; ++i) {
        for (int c = 0; c < nbChamps; ++c) {
            if (c > 0) {
                s += chance(h, 0.05) ? separateur(h, crlf) + separateur(h, crlf) : "\t ";
            } else if (chance(h, 0.1)) {
                s += "\t ";
            }
            s += chance(h, 0.01) ? lettres(h) : champ(h, c);
        }
        s += chance(h, 0.05) ? fin + fin : fin;
    }
    if (chance(h, 0.1) && !s.empty()) {
        s.resize(static_cast<std::size_t>(entre(h, 0, static_cast<int>(s.size()))));
    }
    if (chance(h, 0.05)) {
        s += "12 1.5";
    }
    return s;
}

std::string champArticle(Hasard& h, int c) {
    if (c == 0) {
        return std::to_string(chance(h, 0.05) ? -entre(h, 0, 5) : entre(h, 1, 60));
    }
    return chance(h, 0.05) ? etrange(h) : decimal(h, 0.01, 30.0);
}

std::string champClient(Hasard& h, int c) {
    if (c == 0) {
        return std::to_string(chance(h, 0.05) ? -entre(h, 0, 3) : entre(h, 1, 40));
    }
    if (c == 1) {
        return chance(h, 0.05) ? etrange(h) : decimal(h, 0.0, 50.0);
    }
    return std::to_string(chance(h, 0.8) ? 0 : unDe(h, std::vector<int>{1, 1, 2, -1}));
}

// Le mot tel que donnee/mdp.txt le garde : le décalage des lettres du contrôle.
std::string chiffrer(std::string mot, std::int32_t decalage) {
    dechiffrerCesar(mot.data(), decalage);
    return mot;
}

Donnees tirerDonnees(Hasard& h) {
    Donnees d{};
    if (!chance(h, 0.05)) {
        int nb = chance(h, 0.1) ? entre(h, 95, 105) : entre(h, 0, 25);
        d.fichiers["articles.txt"] = fichierDonnees(h, nb, 4, champArticle);
        for (const auto& e : charger(d.fichiers["articles.txt"], "eddd").lignes) {
            d.refs.push_back(std::stoi(e[0]));
        }
    }
    if (!chance(h, 0.05)) {
        int nb = chance(h, 0.1) ? entre(h, 95, 105) : entre(h, 0, 15);
        d.fichiers["client.txt"] = fichierDonnees(h, nb, 3, champClient);
        std::vector<std::int32_t> vus;
        for (const auto& e : charger(d.fichiers["client.txt"], "ede").lignes) {
            std::int32_t numero = std::stoi(e[0]);
            if (std::find(vus.begin(), vus.end(), numero) == vus.end()) {
                vus.push_back(numero); // la recherche trouve la première ligne
                (e[2] == "1" ? d.suspendus : d.actifs).push_back(numero);
            }
        }
    }
    // Une vieille copie .bak, qu'une sauvegarde ne remplace jamais.
    if (chance(h, 0.05)) {
        d.fichiers["articles.txt.bak"] = "vieille copie\n";
    }
    int r = entre(h, 0, 19);
    if (r == 0) {
        d.fichiers["mdp.txt"] = "motseul\n"; // sans décalage
    } else if (r > 1) {
        static const std::vector<std::string> mots = {"patron", "Zebre2026", "azAZ", "m0t!", "x"};
        d.motDePasse = unDe(h, mots);
        std::int32_t decalage = chance(h, 0.8) ? entre(h, -30, 30) : 2147483647;
        d.fichiers["mdp.txt"] =
            chiffrer(d.motDePasse, decalage) + " " + std::to_string(decalage) + "\n";
    } // r == 1 : pas de fichier du mot de passe
    return d;
}

// ---------------------------------------------------------------- entrées

// Les réponses d'une session, jetons à assembler en lignes.
struct Entree {
    std::vector<std::string> jetons;
};

void repondre(Hasard& h, Entree& e, const std::string& valable) {
    // Une réponse refusée d'abord, parfois : la lecture contrôlée redemande.
    if (chance(h, 0.06)) {
        e.jetons.push_back(chance(h, 0.5) ? lettres(h) : etrange(h));
    }
    e.jetons.push_back(valable);
}

std::string unEntier(Hasard& h, const std::vector<std::int32_t>& connus, int a, int b) {
    if (!connus.empty() && chance(h, 0.8)) {
        return std::to_string(unDe(h, connus));
    }
    return std::to_string(entre(h, a, b));
}

std::string quantite(Hasard& h) {
    return chance(h, 0.9) ? std::to_string(entre(h, 1, 5)) : etrange(h);
}

void sessionClient(Hasard& h, const Donnees& d, Entree& e) {
    e.jetons.push_back("2");
    std::vector<std::int32_t> connus = d.actifs;
    if (chance(h, 0.1)) {
        connus = d.suspendus;
    }
    if (chance(h, 0.2)) {
        e.jetons.push_back(std::to_string(entre(h, 41, 99))); // inconnu
    }
    repondre(h, e, unEntier(h, connus, -2, 40));
    bool budget = chance(h, 0.5);
    repondre(h, e, budget ? "1" : "0");
    if (budget) {
        repondre(h, e, decimal(h, 1.0, 200.0));
    }
    repondre(h, e, decimal(h, 1.0, 300.0));
    repondre(h, e, decimal(h, 1.0, 300.0));
    int operations = entre(h, 0, 40);
    for (int i = 0; i < operations; ++i) {
        int choix = unDe(h, std::vector<int>{0, 1, 2, 2, 2, 2, 3, 3, 4, 5, 6, -1});
        repondre(h, e, std::to_string(choix));
        switch (choix) {
        case 2:
            repondre(h, e, unEntier(h, d.refs, -1, 70));
            if (!d.refs.empty()) {
                e.jetons.push_back(std::to_string(d.refs.front())); // si la première est inconnue
            }
            repondre(h, e, quantite(h));
            break;
        case 3:
            repondre(h, e, unEntier(h, d.refs, -1, 70));
            break;
        case 4:
            repondre(h, e, unEntier(h, d.refs, -1, 70));
            repondre(h, e, quantite(h));
            break;
        default:
            break;
        }
    }
    if (chance(h, 0.3)) {
        e.jetons.push_back("5"); // panier vidé : chaque crédit repris
    }
    e.jetons.push_back("9");
    int r = entre(h, 0, 3);
    e.jetons.push_back(r == 0 ? "1" : r == 1 ? "x" : "0");
    if (r == 0) {
        e.jetons.push_back(chance(h, 0.8) ? decimal(h, -2.0, 10.0) : etrange(h));
    }
}

void sessionResponsable(Hasard& h, const Donnees& d, Entree& e) {
    e.jetons.push_back("1");
    e.jetons.push_back(d.motDePasse.empty() || chance(h, 0.05) ? "mauvais" : d.motDePasse);
    int operations = entre(h, 0, 30);
    std::vector<std::int32_t> numeros = d.actifs;
    numeros.insert(numeros.end(), d.suspendus.begin(), d.suspendus.end());
    for (int i = 0; i < operations; ++i) {
        int choix = entre(h, 0, 12);
        repondre(h, e, std::to_string(choix));
        switch (choix) {
        case 2:
        case 6:
            repondre(h, e, unEntier(h, d.refs, 1, 70));
            break;
        case 3:
            repondre(h, e, unEntier(h, numeros, 1, 50));
            break;
        case 5:
        case 7:
            repondre(h, e,
                     chance(h, 0.5) ? unEntier(h, d.refs, 1, 70)
                                    : std::to_string(entre(h, 61, 200)));
            for (int k = 0; k < 3; ++k) {
                repondre(h, e, decimal(h, 0.01, 40.0));
            }
            break;
        case 8:
            repondre(h, e, unEntier(h, numeros, 1, 60));
            break;
        case 9:
        case 10:
            e.jetons.push_back(chance(h, 0.9) ? unEntier(h, numeros, -1, 50) : lettres(h));
            repondre(h, e, chance(h, 0.5) ? "0" : "1");
            break;
        default:
            break;
        }
    }
    e.jetons.push_back("11");
}

// Assemble les jetons : surtout un par ligne, parfois plusieurs sur une
// ligne, des lignes vides, des blancs en tête, des CR LF ; puis, le plus
// souvent, une queue qui fait quitter une session décalée.
std::string assembler(Hasard& h, const Entree& e, bool client) {
    std::string s;
    bool crlf = chance(h, 0.1);
    for (std::size_t i = 0; i < e.jetons.size(); ++i) {
        if (chance(h, 0.05)) {
            s += " ";
        }
        s += e.jetons[i];
        if (i + 1 < e.jetons.size() && chance(h, 0.08)) {
            s += " ";
        } else {
            s += crlf ? "\r\n" : "\n";
        }
        if (chance(h, 0.03)) {
            s += "\n";
        }
    }
    int r = entre(h, 0, 19);
    if (r < 3) {
        s.resize(static_cast<std::size_t>(entre(h, 0, static_cast<int>(s.size())))); // coupée
    } else if (r < 17) {
        s += client ? "\n9\n0\n9\n0\n" : "\n11\n11\n";
    }
    return s;
}

struct Scenario {
    Fichiers fichiers;
    std::string entree;
};

Scenario tirerScenario(std::uint64_t graine) {
    Hasard h(graine);
    Donnees d = tirerDonnees(h);
    Entree e;
    bool client = chance(h, 0.6);
    if (chance(h, 0.03)) {
        e.jetons = {lettres(h), "0", "3"}; // choix refusés, puis fin de l'entrée
    } else if (client) {
        sessionClient(h, d, e);
    } else {
        sessionResponsable(h, d, e);
    }
    return {d.fichiers, assembler(h, e, client)};
}

// ---------------------------------------------------------------- vérifications

// Le fichier est-il exactement au format de l'écrivain, avec au plus
// TAILLE_MAX lignes finies ? Rend ses lignes (champs entiers en texte) dans « lignes ».
bool auFormat(const std::string& t, bool articles, std::vector<std::vector<std::string>>& lignes) {
    std::size_t debut = 0;
    while (debut < t.size()) {
        std::size_t fin = t.find('\n', debut);
        if (fin == std::string::npos) {
            return false;
        }
        std::string l = t.substr(debut, fin + 1 - debut);
        debut = fin + 1;
        long long a = 0, c = 0;
        double b = 0, x = 0, y = 0;
        char refait[512];
        if (articles) {
            if (std::sscanf(l.c_str(), "\t %lld\t  %lf\t %lf\t %lf", &a, &b, &x, &y) != 4) {
                return false;
            }
            std::snprintf(refait, sizeof refait, "\t %lld\t  %.2f\t %.2f\t %.2f\n", a, b, x, y);
            lignes.push_back({std::to_string(a)});
        } else {
            if (std::sscanf(l.c_str(), "%lld %lf %lld", &a, &b, &c) != 3) {
                return false;
            }
            std::snprintf(refait, sizeof refait, "%lld %.2f %lld\n", a, b, c);
            lignes.push_back({std::to_string(a), std::to_string(c)});
        }
        bool finis = std::isfinite(b) && std::isfinite(x) && std::isfinite(y);
        if (l != refait || !finis || a < INT32_MIN || a > INT32_MAX || c < INT32_MIN ||
            c > INT32_MAX) {
            return false;
        }
    }
    return lignes.size() <= modele::LIGNES_MAX;
}

struct Etat {
    Fichiers fichiers;
    std::map<std::string, ino_t> inodes;
};

Etat etatDonnee(const std::string& dossier) {
    Etat e{lanceur::contenuDonnee(dossier), {}};
    for (const auto& [nom, contenu] : e.fichiers) {
        struct stat s;
        if (::stat((dossier + "/donnee/" + nom).c_str(), &s) == 0) {
            e.inodes[nom] = s.st_ino;
        }
    }
    return e;
}

bool finitPar(const std::string& s, const std::string& fin) {
    return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

const char* const FIN_ENTREE =
    "\nFin de l'entrée : session interrompue, rien n'a été enregistré.\n";
// Le responsable dont l'entrée finit garde ses changements.
const char* const FIN_ENTREE_ENREGISTREE =
    "\nFin de l'entrée : session interrompue, les changements ont été enregistrés.\n";
const char* const SUSPENDU = "Le client est suspendu et ne peut pas utiliser l'application.\n";
// Le menu du client (tests/fragments/menu_client).
const char* const MENU_CLIENT =
    "\n"
    "+-------------+\n"
    "|| Bonjour ! ||\n"
    "+-------------+\n"
    "\n"
    "+----------------------------------------------------------------+\n"
    "|| Que voulez-vous faire ?\t\t\t\t\t||\n"
    "||\t1 : Afficher le récapitulatif du panier.\t \t||\n"
    "||\t2 : Ajouter un article au panier.   \t\t\t||\n"
    "||\t3 : Supprimer un article du panier. \t\t\t||\n"
    "||\t4 : Modifier la quantité d'un article du panier. \t||\n"
    "||\t5 : Réinitialiser le panier.\t\t\t\t||\n"
    "||\t9 : Quitter.\t\t\t\t\t\t||\n"
    "+----------------------------------------------------------------+\n";
const char* const AUCUN_CLIENT =
    "Aucun client n'est enregistré : l'interface client ne peut pas servir.\n";
const char* const QUESTION_DE_SORTIE =
    "Voulez-vous déduire de votre cagnotte avant de quitter ? (1 pour Oui, 0 pour Non) : ";

// « -0.00 » écrit avec deux décimales exactement (pas le début de -0.001).
bool contientMoinsZero(const std::string& s) {
    for (std::size_t i = s.find("-0.00"); i != std::string::npos; i = s.find("-0.00", i + 1)) {
        if (i + 5 == s.size() || s[i + 5] < '0' || s[i + 5] > '9') {
            return true;
        }
    }
    return false;
}

// Un panier vidé juste avant de quitter, sans rien déduire : chaque crédit a
// été repris, y compris après des changements de quantité, et chaque cagnotte
// doit être revenue à sa valeur chargée (à l'arrondi près). Vérifié seulement
// quand les montants restent petits : prix d'au plus 1000, aucune quantité ni
// cagnotte énorme (une quantité de six chiffres ou plus écarte la session), pour que l'arrondi des
// float reste sous le centime.
void verifierCagnottesRevenues(const Etat& avant, const std::string& sauve,
                               const std::string& entree, const lanceur::Execution& e,
                               const std::function<void(const std::string&)>& faute) {
    const std::string fin = std::string("Le panier a été réinitialisé.\n") + MENU_CLIENT +
                            "Vous choisissez: " + QUESTION_DE_SORTIE + "Au revoir !\n";
    auto a = avant.fichiers.find("articles.txt");
    auto c = avant.fichiers.find("client.txt");
    if (!finitPar(e.sortie, fin) || a == avant.fichiers.end() || c == avant.fichiers.end() ||
        std::regex_search(entree, std::regex("[0-9]{6}"))) {
        return;
    }
    for (const auto& l : modele::charger(a->second, "eddd").lignes) {
        if (std::fabs(l[3].f) > 1000.0f) {
            return;
        }
    }
    std::vector<std::vector<std::string>> lignes;
    modele::Charge charge = modele::charger(c->second, "ede");
    if (!auFormat(sauve, false, lignes) || lignes.size() != charge.lignes.size()) {
        return; // déjà signalé
    }
    std::size_t debut = 0;
    for (std::size_t i = 0; i < charge.lignes.size(); ++i) {
        std::size_t finLigne = sauve.find('\n', debut);
        double valeur = 0;
        long long numero = 0;
        std::sscanf(sauve.substr(debut, finLigne - debut).c_str(), "%lld %lf", &numero, &valeur);
        debut = finLigne + 1;
        float chargee = charge.lignes[i][1].f;
        if (std::fabs(chargee) <= 1e5f &&
            std::fabs(valeur - static_cast<double>(chargee)) > 0.011) {
            faute("client.txt : la cagnotte du client " + std::to_string(numero) +
                  " n'est pas revenue à sa valeur chargée après la remise à zéro du panier");
            return;
        }
    }
}

// Ce qui doit tenir après une exécution, quelle que soit l'entrée. Rend la
// liste des fautes (vide si tout va bien).
std::vector<std::string> verifier(const Etat& avant, const Etat& apres, const lanceur::Execution& e,
                                  const std::string& entree) {
    std::vector<std::string> fautes;
    auto faute = [&](const std::string& f) { fautes.push_back(f); };
    if (e.delaiDepasse) {
        faute("le programme ne s'est pas arrêté à temps (boucle ?)");
        return fautes;
    }
    for (const char* rapport : {"Sanitizer", "runtime error"}) {
        if (e.erreur.find(rapport) != std::string::npos) {
            faute(std::string("rapport de sanitizer (« ") + rapport + " »)");
        }
    }
    if (e.signal != 0 || e.code < 0 || e.code > 3) {
        faute("fin anormale : " + lanceur::decrire(e));
        return fautes;
    }
    if (e.code == 1 && !finitPar(e.sortie, SUSPENDU) && !finitPar(e.sortie, AUCUN_CLIENT)) {
        faute("code 1 sans le message du client suspendu (ou de la table vide) à la fin de la "
              "sortie");
    }
    if (contientMoinsZero(e.sortie)) {
        faute("-0.00 imprimé");
    }
    bool client = e.sortie.find("Vous avez choisi l'interface client.\n") != std::string::npos;
    bool enregistreeALaFin = e.code == 2 && finitPar(e.erreur, FIN_ENTREE_ENREGISTREE);
    if (e.code == 2 && !finitPar(e.erreur, FIN_ENTREE) && !enregistreeALaFin) {
        faute("code 2 sans le message de fin de l'entrée");
    }
    if (enregistreeALaFin && client) {
        faute("session client enregistrée à la fin de l'entrée");
    }
    if (e.code == 3) {
        faute("code 3 : une sauvegarde a échoué sans panne provoquée");
    }
    // Le client qui tape 0 à l'identification part sans rien enregistrer.
    bool quitte = (e.code == 0 && finitPar(e.sortie, "Au revoir !\n") &&
                   (!client || e.sortie.find(QUESTION_DE_SORTIE) != std::string::npos)) ||
                  enregistreeALaFin;
    std::vector<std::string> sauves;
    if (quitte) {
        sauves = client ? std::vector<std::string>{"client.txt"}
                        : std::vector<std::string>{"articles.txt", "client.txt"};
    }
    // Rien d'autre que les trois fichiers et leurs copies .bak (.bak.1 quand
    // une autre copie occupait déjà .bak).
    for (const auto& [nom, contenu] : apres.fichiers) {
        bool connu = nom == "articles.txt" || nom == "client.txt" || nom == "mdp.txt" ||
                     nom == "articles.txt.bak" || nom == "client.txt.bak" ||
                     nom == "articles.txt.bak.1" || nom == "client.txt.bak.1";
        if (!connu) {
            faute("fichier en trop dans donnee/ : " + nom + " (temporaire oublié ?)");
        }
    }
    for (const char* nom : {"articles.txt", "client.txt", "mdp.txt"}) {
        bool sauve = std::find(sauves.begin(), sauves.end(), nom) != sauves.end();
        auto a = avant.fichiers.find(nom);
        auto b = apres.fichiers.find(nom);
        bool pareil = (a == avant.fichiers.end()) == (b == apres.fichiers.end()) &&
                      (a == avant.fichiers.end() ||
                       (a->second == b->second && avant.inodes.at(nom) == apres.inodes.at(nom)));
        std::string bak = std::string(nom) + ".bak";
        auto ba = avant.fichiers.find(bak);
        auto bb = apres.fichiers.find(bak);
        bool bakPareil = (ba == avant.fichiers.end()) == (bb == apres.fichiers.end()) &&
                         (ba == avant.fichiers.end() || ba->second == bb->second);
        if (!sauve) {
            if (!pareil) {
                faute(std::string(nom) + " modifié alors que la session ne l'a pas sauvé (" +
                      lanceur::decrire(e) + ")");
            }
            if (!bakPareil) {
                faute(bak + " modifié alors que la session n'a pas sauvé " + nom);
            }
            continue;
        }
        // Sauvé : réécrit (nouveau fichier), relisible au format, TAILLE_MAX lignes au plus.
        if (b == apres.fichiers.end()) {
            faute(std::string(nom) + " absent après la sortie par le menu");
            continue;
        }
        if (a != avant.fichiers.end() && avant.inodes.at(nom) == apres.inodes.at(nom)) {
            faute(std::string(nom) + " pas réécrit par la sortie par le menu");
        }
        bool articles = std::strcmp(nom, "articles.txt") == 0;
        if (contientMoinsZero(b->second)) {
            faute(std::string(nom) + " : -0.00 écrit");
        }
        if (client && !articles) {
            verifierCagnottesRevenues(avant, b->second, entree, e, faute);
        }
        std::vector<std::vector<std::string>> lignes;
        if (!auFormat(b->second, articles, lignes)) {
            faute(std::string(nom) + " sauvé hors du format du programme");
        }
        // La copie .bak : les octets d'origine, seulement si le chargement s'est arrêté tôt.
        Charge origine = a == avant.fichiers.end() ? Charge{{}, true}
                                                   : charger(a->second, articles ? "eddd" : "ede");
        // Une copie existante n'est jamais remplacée : l'ancien contenu va
        // dans .bak s'il est libre ou a déjà ces octets, sinon dans .bak.1.
        auto b1 = apres.fichiers.find(bak + ".1");
        if (!origine.complet) {
            bool dansBak = ba == avant.fichiers.end() || ba->second == a->second;
            if (!bakPareil && ba != avant.fichiers.end()) {
                faute(bak + " remplacé par une sauvegarde");
            }
            if (dansBak ? (bb == apres.fichiers.end() || bb->second != a->second ||
                           b1 != apres.fichiers.end())
                        : (b1 == apres.fichiers.end() || b1->second != a->second)) {
                faute(bak + (dansBak ? "" : ".1") + " ne garde pas l'ancien contenu exact de " +
                      nom);
            }
        } else if (!bakPareil || b1 != apres.fichiers.end()) {
            faute(bak + " modifié alors que " + nom + " avait été chargé en entier");
        }
        // Le client ne change que les cagnottes : mêmes numéros, mêmes états.
        if (client && !articles && lignes.size() == origine.lignes.size()) {
            for (std::size_t i = 0; i < lignes.size(); ++i) {
                if (lignes[i][0] != origine.lignes[i][0] || lignes[i][1] != origine.lignes[i][2]) {
                    faute("client.txt : la ligne " + std::to_string(i + 1) +
                          " a changé de numéro ou d'état pendant une session client");
                    break;
                }
            }
        } else if (client && !articles) {
            faute("client.txt : la session client a changé le nombre de clients");
        }
    }
    return fautes;
}

// ---------------------------------------------------------------- exécutions

void environnementSanitizers(long) {
    // Un rapport de sanitizer ne doit pas passer pour un code du programme.
    setenv("ASAN_OPTIONS", "exitcode=86:detect_leaks=1", 1);
    setenv("UBSAN_OPTIONS", "halt_on_error=1:exitcode=87:print_stacktrace=1", 1);
}

struct Issue {
    lanceur::Execution execution;
    std::vector<std::string> fautes;
};

Issue jouer(const std::string& programme, const Scenario& sc, int delai) {
    std::string d = lanceur::dossierTemporaire("magasin-stress");
    lanceur::remplirDonnee(d, sc.fichiers);
    Etat avant = etatDonnee(d);
    lanceur::Execution e =
        lanceur::executer(programme, d, sc.entree, delai, environnementSanitizers, 0);
    Etat apres = etatDonnee(d);
    lanceur::supprimerArbre(d);
    return {e, verifier(avant, apres, e, sc.entree)};
}

void sauverScenario(const Scenario& sc, const std::string& dossier, std::uint64_t graine) {
    lanceur::supprimerArbre(dossier);
    lanceur::remplirDonnee(dossier, sc.fichiers);
    lanceur::ecrireFichier(dossier + "/entree", sc.entree);
    lanceur::ecrireFichier(dossier + "/graine", std::to_string(graine) + "\n");
}

bool rapporter(const std::string& quoi, const Issue& r) {
    if (r.fautes.empty()) {
        return true;
    }
    std::fprintf(stderr, "ÉCHEC %s (%s)\n", quoi.c_str(), lanceur::decrire(r.execution).c_str());
    for (const std::string& f : r.fautes) {
        std::fprintf(stderr, "  - %s\n", f.c_str());
    }
    std::string erreur = r.execution.erreur.substr(0, 4000);
    std::fprintf(stderr, "  erreur standard :\n%s\n", erreur.c_str());
    return false;
}

std::uint64_t grainePour(std::uint64_t graine, int i) {
    std::seed_seq s{static_cast<std::uint32_t>(graine), static_cast<std::uint32_t>(graine >> 32),
                    static_cast<std::uint32_t>(i)};
    std::uint32_t v[2];
    s.generate(v, v + 2);
    return (static_cast<std::uint64_t>(v[0]) << 32) | v[1];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage : %s PROGRAMME [--graine G] [--executions N] [--echecs DOSSIER]"
                     " | --une GRAINE | --rejouer DOSSIER\n",
                     argv[0]);
        return 2;
    }
    std::string programme = fs::absolute(argv[1]).string();
    std::uint64_t graine = 20261222;
    int executions = 400;
    int delai = 60;
    std::string echecs = (fs::current_path() / "stress-echecs").string();
    std::string une, rejouer;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        std::string valeur = argv[i + 1];
        if (option == "--graine") {
            graine = std::stoull(valeur);
        } else if (option == "--executions") {
            executions = std::stoi(valeur);
        } else if (option == "--echecs") {
            echecs = fs::absolute(valeur).string();
        } else if (option == "--une") {
            une = valeur;
        } else if (option == "--rejouer") {
            rejouer = valeur;
        } else {
            std::fprintf(stderr, "option inconnue : %s\n", option.c_str());
            return 2;
        }
    }
    if (!une.empty()) {
        // Rejoue une exécution et garde son scénario, réussi ou non, pour l'examiner.
        Scenario sc = tirerScenario(std::stoull(une));
        std::string dossier = echecs + "/" + une;
        sauverScenario(sc, dossier, std::stoull(une));
        Issue r = jouer(programme, sc, delai);
        std::printf("scénario : %s\n%s\n--- sortie :\n%s", dossier.c_str(),
                    lanceur::decrire(r.execution).c_str(), r.execution.sortie.c_str());
        return rapporter("graine " + une, r) ? 0 : 1;
    }
    if (!rejouer.empty()) {
        Scenario sc;
        sc.fichiers = lanceur::contenuDonnee(rejouer);
        lanceur::lireFichier(rejouer + "/entree", sc.entree);
        return rapporter(rejouer, jouer(programme, sc, delai)) ? 0 : 1;
    }

    int rates = 0;
    std::map<std::string, int> fins;
    for (int i = 0; i < executions; ++i) {
        std::uint64_t g = grainePour(graine, i);
        Scenario sc = tirerScenario(g);
        Issue r = jouer(programme, sc, delai);
        const lanceur::Execution& e = r.execution;
        ++fins[e.code == 0 && finitPar(e.sortie, "Au revoir !\n") ? "quitte par le menu"
                                                                  : lanceur::decrire(e)];
        if (!rapporter("exécution " + std::to_string(i) + ", graine " + std::to_string(g), r)) {
            std::string dossier = echecs + "/" + std::to_string(g);
            sauverScenario(sc, dossier, g);
            std::fprintf(stderr, "  scénario sauvé : %s\n  rejouer : %s %s --rejouer %s\n",
                         dossier.c_str(), argv[0], argv[1], dossier.c_str());
            ++rates;
        }
    }
    std::printf("graine %llu, %d exécutions :", static_cast<unsigned long long>(graine),
                executions);
    for (const auto& [fin, n] : fins) {
        std::printf(" %s %d ;", fin.c_str(), n);
    }
    std::printf("\n");
    // Sans sorties par le menu, l'épreuve ne vérifierait aucune sauvegarde.
    if (fins["quitte par le menu"] < executions / 3) {
        std::fprintf(stderr, "ÉCHEC : trop peu de sessions quittent par le menu\n");
        return 1;
    }
    if (rates > 0) {
        std::fprintf(stderr, "%d exécution(s) en échec sur %d (graine %llu)\n", rates, executions,
                     static_cast<unsigned long long>(graine));
        return 1;
    }
    return 0;
}
