// Erreurs d'entrée-sortie pendant une sauvegarde. Chaque session qui écrit
// est jouée une fois sans panne (contenu « nouveau »), puis rejouée avec la
// bibliothèque panne_es (LD_PRELOAD) qui fait échouer le N-ième appel de
// write, fsync, rename, ftruncate, posix_fallocate ou link, avec ENOSPC puis
// EIO, pour chaque N jusqu'au dernier appel : remplacement, réécriture sur
// place (donnee/ en lecture seule), copie .bak, ajout d'une commande,
// magasin-mdp. Après chaque passe : chaque fichier de donnee/ a son ancien
// contenu ou le nouveau en entier, aucun temporaire ne reste, le code dit
// l'échec (3, ou 1 pour magasin-mdp) et l'erreur standard nomme la cause.
//
// Usage : panne_erreurs MAGASIN MAGASIN-MDP BIBLIOTHEQUE
//         panne_erreurs --ignorer RAISON   (dit pourquoi la passe n'a pas lieu)
#include "lanceur.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Fichiers = std::map<std::string, std::string>;

const char* const APPELS[] = {"write", "fsync", "rename", "ftruncate", "posix_fallocate", "link"};
const int ERREURS[] = {ENOSPC, EIO};

struct Cas {
    const char* nom;
    bool mdp;      // magasin-mdp --cesar plutôt que magasin
    bool surPlace; // donnee/ en lecture seule : réécriture sur place
    Fichiers depart;
    std::string entree;
};

std::vector<Cas> lesCas() {
    const std::string articles = "\t 12\t  1.50\t 2.00\t 4.25\n\t 20\t  0.75\t 1.20\t 2.30\n";
    const std::string clients = "1 1.00 0\n2 12.50 0\n3 4.20 1\n";
    const std::string mdp = "patron 0\n";
    // Un article ajouté (le fichier grandit), le client 2 supprimé (il raccourcit).
    const std::string responsable = "1\npatron\n5\n77\n1.5\n2\n3\n10\n2\n0\n11\n";
    return {
        {"remplacement",
         false,
         false,
         {{"articles.txt", articles}, {"client.txt", clients}, {"mdp.txt", mdp}},
         responsable},
        {"sur_place",
         false,
         true,
         {{"articles.txt", articles}, {"client.txt", clients}, {"mdp.txt", mdp}},
         responsable},
        {"copie_bak",
         false,
         false,
         {{"articles.txt", articles + "\t 40\t  x\n"}, {"client.txt", clients}, {"mdp.txt", mdp}},
         responsable},
        {"commande",
         false,
         false,
         {{"articles.txt", articles},
          {"client.txt", clients},
          {"mdp.txt", mdp},
          {"commandes.txt", ""}},
         "2\n2\n0\n100\n100\n2\n12\n2\n9\n0\n"},
        {"mdp", true, false, {{"mdp.txt", mdp}}, "Zorglub7\nZorglub7\n3\n"},
        {"mdp_sur_place", true, true, {{"mdp.txt", mdp}}, "Zorglub7\nZorglub7\n3\n"},
    };
}

struct Epreuve {
    std::string magasin;
    std::string mdp;
    std::string bibliotheque;
    int echecs = 0;
};

void echouer(Epreuve& ep, const std::string& point, const std::string& quoi) {
    std::fprintf(stderr, "ÉCHEC [%s] %s\n", point.c_str(), quoi.c_str());
    ++ep.echecs;
}

// Sous root, la session se joue sous nobody : root écrirait dans un dossier
// en lecture seule, et la réécriture sur place n'aurait pas lieu.
void devenirNobody(long) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(125);
    }
}

std::string dossierNeuf(const Cas& c) {
    std::string d = lanceur::dossierTemporaire("magasin-erreurs");
    lanceur::remplirDonnee(d, c.depart);
    if (c.surPlace) {
        if (::geteuid() == 0 && std::system(("chown -R 65534:65534 '" + d + "'").c_str()) != 0) {
            std::fprintf(stderr, "chown de %s impossible\n", d.c_str());
        }
        ::chmod((d + "/donnee").c_str(), 0555);
    }
    return d;
}

void supprimer(const std::string& d) {
    ::chmod((d + "/donnee").c_str(), 0755);
    lanceur::supprimerArbre(d);
}

lanceur::Execution jouer(const Epreuve& ep, const Cas& c, const std::string& d) {
    return lanceur::executer(
        c.mdp ? ep.mdp : ep.magasin, d, c.entree, 60, c.surPlace ? devenirNobody : nullptr, 0,
        nullptr, c.mdp ? std::vector<std::string>{"--cesar"} : std::vector<std::string>{});
}

// Une passe : l'appel « appel » échoue à son rang-ième passage avec « erreur ».
// Faux si le programme n'a jamais fait autant d'appels (plus rien à éprouver).
bool passe(Epreuve& ep, const Cas& c, const Fichiers& nouveau, const char* appel, long rang,
           int erreur) {
    std::string d = dossierNeuf(c);
    std::string temoin = d + "/temoin";
    ::setenv("LD_PRELOAD", ep.bibliotheque.c_str(), 1);
    ::setenv("MAGASIN_PANNE_APPEL", appel, 1);
    ::setenv("MAGASIN_PANNE_RANG", std::to_string(rang).c_str(), 1);
    ::setenv("MAGASIN_PANNE_ERREUR", std::to_string(erreur).c_str(), 1);
    ::setenv("MAGASIN_PANNE_TEMOIN", temoin.c_str(), 1);
    lanceur::Execution e = jouer(ep, c, d);
    for (const char* v : {"LD_PRELOAD", "MAGASIN_PANNE_APPEL", "MAGASIN_PANNE_RANG",
                          "MAGASIN_PANNE_ERREUR", "MAGASIN_PANNE_TEMOIN"}) {
        ::unsetenv(v);
    }
    bool enPanne = ::access(temoin.c_str(), F_OK) == 0;
    if (!enPanne) {
        supprimer(d);
        return false;
    }
    std::string point = std::string(c.nom) + ", " + appel + " n°" + std::to_string(rang) + ", " +
                        std::strerror(erreur);
    int attendu = c.mdp ? 1 : 3;
    if (e.code != attendu) {
        echouer(ep, point,
                "code " + lanceur::decrire(e) + " au lieu de " + std::to_string(attendu) + "\n" +
                    e.erreur);
    }
    if (e.erreur.find(std::strerror(erreur)) == std::string::npos) {
        echouer(ep, point, "l'erreur standard ne nomme pas la cause :\n" + e.erreur);
    }
    Fichiers f = lanceur::contenuDonnee(d);
    for (const auto& [nom, contenu] : f) {
        auto ancien = c.depart.find(nom);
        auto neuf = nouveau.find(nom);
        bool estAncien = ancien != c.depart.end() && ancien->second == contenu;
        bool estNeuf = neuf != nouveau.end() && neuf->second == contenu;
        if (!estAncien && !estNeuf) {
            echouer(ep, point, "donnee/" + nom + " n'est ni l'ancien ni le nouveau contenu");
        }
    }
    for (const auto& [nom, contenu] : c.depart) {
        if (f.find(nom) == f.end()) {
            echouer(ep, point, "donnee/" + nom + " a disparu");
        }
    }
    supprimer(d);
    return true;
}

void eprouver(Epreuve& ep, const Cas& c) {
    std::string d = dossierNeuf(c);
    lanceur::Execution e = jouer(ep, c, d);
    Fichiers nouveau = lanceur::contenuDonnee(d);
    supprimer(d);
    if (e.code != 0 || nouveau == c.depart) {
        echouer(ep, std::string(c.nom) + ", sans panne",
                "la session n'écrit pas normalement : " + lanceur::decrire(e) + "\n" + e.erreur);
        return;
    }
    std::string bilan;
    for (const char* appel : APPELS) {
        long appels = 0;
        for (int erreur : ERREURS) {
            long rang = 1;
            while (passe(ep, c, nouveau, appel, rang, erreur)) {
                ++rang;
            }
            appels = rang - 1;
        }
        bilan += " " + std::string(appel) + "×" + std::to_string(appels);
    }
    std::printf("%s : chaque appel échoue à son tour (ENOSPC puis EIO) :%s\n", c.nom,
                bilan.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--ignorer") == 0) {
        std::printf("IGNORÉ : %s\n", argv[2]);
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage : %s MAGASIN MAGASIN-MDP BIBLIOTHEQUE\n", argv[0]);
        return 2;
    }
    Epreuve ep{argv[1], argv[2], argv[3]};
    for (const Cas& c : lesCas()) {
        eprouver(ep, c);
    }
    if (ep.echecs > 0) {
        std::fprintf(stderr, "%d échec(s)\n", ep.echecs);
        return 1;
    }
    return 0;
}
