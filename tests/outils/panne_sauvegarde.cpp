// Pannes pendant une sauvegarde. Une session qui modifie les données est
// jouée jusqu'au bout une première fois (contenu « nouveau »), puis rejouée
// sous ptrace et tuée par SIGKILL à l'entrée de son k-ième appel système,
// pour chaque k jusqu'à la fin : aucun instant de la sauvegarde n'échappe.
// Elle est aussi jouée sous une limite de taille de fichier (RLIMIT_FSIZE),
// SIGXFSZ ignoré ou non au lancement : l'écriture doit échouer proprement
// (code 3, anciens fichiers intacts, aucun temporaire), jamais tuer le programme.
// Après chaque cas : chaque fichier de données contient exactement son ancien
// ou son nouveau contenu complet, les articles sont sauvés avant les clients,
// la copie .bak est absente ou exacte, et le démarrage suivant charge les
// fichiers tels qu'ils sont (même liste que sur des fichiers propres).
// Enfin, une réécriture sur place (donnee/ en lecture seule) d'un fichier qui
// raccourcit est tuée juste avant sa coupe : aucune ligne fantôme ne revient.
// Les sessions du comptoir (magasin-commandes prete, annuler) sont jouées de
// même ; après chaque mise à mort, leur enregistrement est terminé aussi par
// le comptoir lui-même, qui change ensuite une autre commande.
//
// Usage : panne_sauvegarde CAS MAGASIN MAGASIN_COMMANDES : un cas par test
// CTest (panne.sauvegarde.CAS), pour qu'ils tournent en parallèle ;
// panne_sauvegarde --verifier-liste CAS… : les cas que CMake enregistre sont
// exactement ceux d'ici.
#include "lanceur.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Fichiers = std::map<std::string, std::string>;

const char* const MDP = "patron 0\n";

// Les fichiers de données, ceux que les épreuves comparent.
const char* const DONNEES[] = {"articles.txt", "client.txt", "commandes.txt",
                               "etats_commandes.txt"};

struct Cas {
    const char* nom;
    std::optional<std::string> articles; // absent : pas de fichier au départ
    std::optional<std::string> clients;
    std::string entree;
    std::optional<std::string> commandes = {}; // absent : les commandes ne sont pas enregistrées
    std::optional<std::string> etats = {};
    // Vide : la session est une caisse (magasin) ; sinon les arguments du comptoir.
    std::vector<std::string> comptoir = {};
    // La commande que le comptoir change après une mise à mort, en terminant
    // l'enregistrement laissé (vide : pas de reprise par le comptoir).
    std::string autre = {};
    // Ce que la session change (sinon elle n'éprouve rien).
    std::vector<std::string> change = {"client.txt"};
};

std::vector<Cas> lesCas() {
    const std::string articles = "\t 12\t  1.50\t 2.00\t 4.25\n"
                                 "\t 20\t  0.75\t 1.20\t 2.30\n"
                                 "\t 31\t  12.00\t 25.00\t 19.90\n";
    const std::string clients = "1 1.00 0\n2 12.50 0\n3 4.20 1\n";
    // Le responsable ajoute un article et un client puis quitte (11).
    const std::string responsable = "1\npatron\n5\n77\n1.5\n2\n3\n8\n9\n11\n";
    // Une commande d'avant la numérotation, puis deux numérotées.
    const std::string commandesNumerotees =
        "2026-12-20T10:00:00+0100\t1\t4.25\t0.00\t12:1:4.25\n"
        "2\t2026-12-24T09:15:02+0100\t2\t12.75\t5.00\t1.28\t12:3:4.25\n"
        "3\t2026-12-24T09:20:00+0100\t3\t8.50\t0.00\t0.85\t12:2:4.25\n"
        "4\t2026-12-24T09:30:00+0100\t1\t4.25\t1.00\t0.43\t12:1:4.25\n";
    return {
        {"responsable", articles, clients, responsable},
        // Chargement arrêté avant la fin : la sauvegarde passe par la copie .bak.
        {"responsable_copie_bak", articles + "\t 40\t  x\n", clients + "4 1.0\n", responsable},
        {"responsable_fichiers_crees", std::nullopt, std::nullopt, responsable},
        // Le client ajoute une ligne (sa cagnotte change) et quitte (9, 0).
        {"client", articles, clients, "2\n2\n0\n100\n100\n2\n31\n2\n9\n0\n"},
        // Le même, avec l'enregistrement des commandes et une déduction : la
        // commande et la cagnotte, les deux ou aucune.
        {"client_commande", articles, clients, "2\n2\n0\n100\n100\n2\n31\n2\n9\n1\n5\n",
         std::string()},
        // Au comptoir : la commande 2 avait déduit 5.00 et crédité 1.28 ; son
        // annulation crée le fichier des états et rend 3.72 à la cagnotte.
        {"comptoir_annuler",
         articles,
         clients,
         "patron\n",
         commandesNumerotees,
         std::nullopt,
         {"annuler", "2"},
         "3",
         {"client.txt", "etats_commandes.txt"}},
        // La même, déjà prête : la ligne ajoutée à un fichier des états qui existe.
        {"comptoir_annuler_prete",
         articles,
         clients,
         "patron\n",
         commandesNumerotees,
         "2\t2026-12-24T10:00:00+0100\tprete\n",
         {"annuler", "2"},
         "3",
         {"client.txt", "etats_commandes.txt"}},
        // Une commande prête : une ligne ajoutée au fichier des états, rien d'autre.
        {"comptoir_prete",
         articles,
         clients,
         "",
         commandesNumerotees,
         "3\t2026-12-24T10:00:00+0100\tprete\n",
         {"prete", "2"},
         "4",
         {"etats_commandes.txt"}},
    };
}

Fichiers depart(const Cas& c) {
    Fichiers f = {{"mdp.txt", MDP}};
    if (c.commandes) {
        f["commandes.txt"] = *c.commandes;
    }
    if (c.etats) {
        f["etats_commandes.txt"] = *c.etats;
    }
    if (c.articles) {
        f["articles.txt"] = *c.articles;
    }
    if (c.clients) {
        f["client.txt"] = *c.clients;
    }
    return f;
}

// Un programme et ses arguments.
struct Lancement {
    std::string programme;
    std::vector<std::string> arguments;
};

// Tout ce qu'une épreuve partage : le cas, la session, ses contenus ancien
// et nouveau, ceux qu'une reprise par le comptoir donne sur des fichiers
// propres, les listes déjà obtenues sur des fichiers propres, les échecs.
struct Epreuve {
    std::string programme; // la caisse : le démarrage suivant
    std::string comptoir;
    const Cas* cas;
    Lancement session;
    Fichiers ancien;
    Fichiers nouveau;
    Fichiers repriseAncien;
    Fichiers repriseNouveau;
    std::map<std::string, lanceur::Execution> listes;
    int echecs;
};

void echouer(Epreuve& ep, const std::string& point, const std::string& quoi) {
    std::fprintf(stderr, "ÉCHEC [%s, %s] %s\n", ep.cas->nom, point.c_str(), quoi.c_str());
    ++ep.echecs;
}

// Le contenu d'un fichier de donnee/, ou nullopt s'il n'existe pas.
std::optional<std::string> fichier(const Fichiers& f, const std::string& nom) {
    auto it = f.find(nom);
    if (it == f.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Les fichiers de données, l'heure des commandes masquée : deux sessions
// jouées à quelques secondes d'écart enregistrent la même commande.
Fichiers donnees(const Fichiers& f) {
    Fichiers d;
    for (const char* nom : DONNEES) {
        auto it = f.find(nom);
        if (it == f.end()) {
            continue;
        }
        std::string texte = it->second;
        for (std::size_t i = 0; i + 24 <= texte.size(); ++i) {
            bool date = texte[i + 4] == '-' && texte[i + 7] == '-' && texte[i + 10] == 'T' &&
                        texte[i + 13] == ':' && texte[i + 16] == ':' &&
                        (texte[i + 19] == '+' || texte[i + 19] == '-');
            if (date) {
                texte.replace(i, 24, "<DATE>");
            }
        }
        d[nom] = texte;
    }
    return d;
}

bool estAttente(const std::string& nom) {
    return nom.rfind(".attente-", 0) == 0;
}

// L'appel où le programme est arrêté crée ou renomme-t-il un fichier ?
// Avant lui, une mort ne peut rien abîmer : inutile d'y tuer à chaque appel.
bool creeOuRenomme(pid_t pid) {
#if defined(__x86_64__)
    user_regs_struct r;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &r) != 0) {
        return true;
    }
    switch (r.orig_rax) {
    case SYS_open:
        return (r.rsi & O_CREAT) != 0;
    case SYS_openat:
        return (r.rdx & O_CREAT) != 0;
    case SYS_creat:
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlink:
    case SYS_unlinkat:
        return true;
    default:
        return false;
    }
#else
    (void)pid;
    return true; // ailleurs, on tue à chaque appel
#endif
}

// Dans l'enfant : l'entrée de la session, les sorties jetées, puis exec sous
// ptrace. « sansDroits » : sous nobody quand on est root.
[[noreturn]] void executerSousPtrace(const Lancement& l, const std::string& dossier,
                                     bool sansDroits) {
    if (chdir(dossier.c_str()) != 0) {
        _exit(126);
    }
    int in = open("entree", O_RDONLY);
    int nul = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(nul, 1);
    dup2(nul, 2);
    setenv("LC_ALL", "C", 1);
    // LeakSanitizer ne fonctionne pas sous ptrace.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (sansDroits && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        _exit(125);
    }
    std::vector<char*> argv = {const_cast<char*>(l.programme.c_str())};
    for (const std::string& a : l.arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(l.programme.c_str(), argv.data());
    _exit(127);
}

// Lance la session sous ptrace et compte ses appels système. Avec k > 0, le
// programme est tué à l'entrée de son k-ième appel : rend vrai s'il l'a été,
// faux s'il a fini avant. Avec k = 0, il va au bout et « premiereEcriture »
// reçoit le rang du premier appel qui crée ou renomme un fichier (0 si aucun).
bool tracer(const Lancement& session, const std::string& dossier, long k, long& premiereEcriture) {
    pid_t pid = fork();
    if (pid == 0) {
        executerSousPtrace(session, dossier, false);
    }
    int etat = 0;
    waitpid(pid, &etat, 0); // arrêt à l'exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    long appels = 0;
    bool dansAppel = false;
    int signal = 0;
    premiereEcriture = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, signal);
        signal = 0;
        waitpid(pid, &etat, 0);
        if (WIFEXITED(etat) || WIFSIGNALED(etat)) {
            return false;
        }
        if (WSTOPSIG(etat) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(etat); // un vrai signal : le rendre au programme
            continue;
        }
        dansAppel = !dansAppel;
        if (!dansAppel) {
            continue;
        }
        ++appels;
        if (appels == k) {
            kill(pid, SIGKILL);
            waitpid(pid, &etat, 0);
            return true;
        }
        if (k == 0 && premiereEcriture == 0 && creeOuRenomme(pid)) {
            premiereEcriture = appels;
        }
    }
}

void limiterTaille(long octets) {
    struct rlimit l = {static_cast<rlim_t>(octets), static_cast<rlim_t>(octets)};
    setrlimit(RLIMIT_FSIZE, &l);
}

void limiterTailleSansSignal(long octets) {
    std::signal(SIGXFSZ, SIG_IGN);
    limiterTaille(octets);
}

// Démarrage suivant : lister articles (1) et clients (4), puis fin de l'entrée.
const char* const RELECTURE = "1\npatron\n1\n4\n";

lanceur::Execution executerSession(const Epreuve& ep, const std::string& d,
                                   lanceur::Preparation preparation = nullptr, long parametre = 0) {
    return lanceur::executer(ep.session.programme, d, ep.cas->entree, 60, preparation, parametre,
                             nullptr, ep.session.arguments);
}

// Le fichier des états a le mode et le propriétaire de donnee/commandes.txt
// (qui lit les commandes lit leurs états) : sinon, ce qui diffère.
std::string ecartDeMode(const std::string& d) {
    struct stat commandes;
    struct stat etats;
    if (stat((d + "/donnee/commandes.txt").c_str(), &commandes) != 0 ||
        stat((d + "/donnee/etats_commandes.txt").c_str(), &etats) != 0) {
        return "";
    }
    if ((etats.st_mode & 07777) == (commandes.st_mode & 07777) &&
        etats.st_uid == commandes.st_uid && etats.st_gid == commandes.st_gid) {
        return "";
    }
    char texte[160];
    std::snprintf(texte, sizeof texte,
                  "donnee/etats_commandes.txt a le mode %04o (%d:%d), donnee/commandes.txt %04o "
                  "(%d:%d)",
                  etats.st_mode & 07777, static_cast<int>(etats.st_uid),
                  static_cast<int>(etats.st_gid), commandes.st_mode & 07777,
                  static_cast<int>(commandes.st_uid), static_cast<int>(commandes.st_gid));
    return texte;
}

// Le comptoir change l'autre commande dans une copie de SOURCE/donnee (modes
// et propriétaires gardés) : il termine d'abord l'enregistrement qu'une
// session tuée y a laissé. « fin » reçoit donnee/ ensuite, « mode » l'écart
// de mode du fichier des états.
lanceur::Execution reprendreAuComptoir(const Epreuve& ep, const std::string& source, Fichiers& fin,
                                       std::string& mode) {
    std::string d = lanceur::dossierTemporaire("magasin-panne");
    if (std::system(("cp -a '" + source + "/donnee' '" + d + "/'").c_str()) != 0) {
        std::fprintf(stderr, "copie de %s/donnee impossible\n", source.c_str());
    }
    lanceur::Execution e =
        lanceur::executer(ep.comptoir, d, "", 60, nullptr, 0, nullptr, {"prete", ep.cas->autre});
    fin = lanceur::contenuDonnee(d);
    mode = ecartDeMode(d);
    lanceur::supprimerArbre(d);
    return e;
}

// La session jouée sans panne donne le contenu « nouveau » ; la reprise par
// le comptoir, sur les fichiers propres d'avant et d'après, ses références.
bool preparer(Epreuve& ep) {
    std::string d = lanceur::dossierTemporaire("magasin-panne");
    lanceur::remplirDonnee(d, ep.ancien);
    lanceur::Execution e = executerSession(ep, d);
    ep.nouveau = lanceur::contenuDonnee(d);
    lanceur::supprimerArbre(d);
    if (e.code != 0) {
        echouer(ep, "sans panne",
                "la session ne finit pas normalement : " + lanceur::decrire(e) + "\n" + e.erreur);
        return false;
    }
    for (const std::string& nom : ep.cas->change) {
        if (fichier(ep.nouveau, nom) == fichier(ep.ancien, nom)) {
            echouer(ep, "sans panne", "la session ne change pas " + nom);
            return false;
        }
    }
    if (ep.cas->autre.empty()) {
        return true;
    }
    for (auto [depart, reference] :
         {std::pair{&ep.ancien, &ep.repriseAncien}, std::pair{&ep.nouveau, &ep.repriseNouveau}}) {
        std::string propre = lanceur::dossierTemporaire("magasin-panne");
        lanceur::remplirDonnee(propre, *depart);
        std::string mode;
        e = reprendreAuComptoir(ep, propre, *reference, mode);
        lanceur::supprimerArbre(propre);
        if (e.code != 0 || donnees(*reference) == donnees(*depart)) {
            echouer(ep, "sans panne",
                    "le comptoir ne change pas la commande " + ep.cas->autre + " : " +
                        lanceur::decrire(e) + "\n" + e.erreur);
            return false;
        }
    }
    return true;
}

// Combien de lignes de donnee/etats_commandes.txt changent la commande N.
int lignesEtat(const Fichiers& f, const std::string& numero) {
    std::string etats = fichier(f, "etats_commandes.txt").value_or("");
    int n = 0;
    for (std::size_t debut = 0; debut < etats.size();) {
        n += etats.compare(debut, numero.size() + 1, numero + "\t") == 0;
        std::size_t fin = etats.find('\n', debut);
        debut = fin == std::string::npos ? etats.size() : fin + 1;
    }
    return n;
}

// Les fichiers vus (masqués par donnees()) sont tous ceux d'avant ou tous
// ceux d'après ; sinon l'échec dit ce que chacun est devenu.
void tousAvantOuApres(Epreuve& ep, const std::string& point, const std::string& quand,
                      const Fichiers& vus, const Fichiers& avant, const Fichiers& apres) {
    if (vus == avant || vus == apres) {
        return;
    }
    std::string detail;
    for (const char* nom : DONNEES) {
        auto v = fichier(vus, nom);
        bool ancien = v == fichier(avant, nom);
        bool neuf = v == fichier(apres, nom);
        detail += std::string("\n  ") + nom + " : " +
                  (ancien && neuf ? "inchangé"
                   : ancien       ? "celui d'avant"
                   : neuf         ? "celui d'après"
                                  : "ni l'un ni l'autre : « " + v.value_or("(absent)") + " »");
    }
    // La même commande changée deux fois (un enregistrement refait).
    if (ep.cas->comptoir.size() == 2) {
        const std::string& n = ep.cas->comptoir[1];
        int vues = lignesEtat(vus, n);
        if (vues > lignesEtat(apres, n)) {
            detail += "\n  la commande " + n + " y est changée " + std::to_string(vues) + " fois";
        }
    }
    echouer(ep, point,
            quand + ", les fichiers ne sont ni tous ceux d'avant ni tous ceux d'après :" + detail);
}

// Un dossier neuf avec les fichiers de départ et l'entrée de la session.
std::string dossierNeuf(const Epreuve& ep) {
    std::string d = lanceur::dossierTemporaire("magasin-panne");
    lanceur::remplirDonnee(d, ep.ancien);
    lanceur::ecrireFichier(d + "/entree", ep.cas->entree);
    return d;
}

// Le démarrage suivant termine ce qu'une sauvegarde tuée a écrit d'avance,
// puis charge les fichiers : ensuite, tous les fichiers sont les anciens ou
// tous les nouveaux (la commande et la cagnotte, les deux ou aucune), plus
// aucun enregistrement n'attend, et sa liste est celle qu'il donne sur les
// mêmes fichiers dans un dossier propre.
// (Une écriture qui échoue sans que le programme meure est dite, et le
// responsable garde alors chaque fichier indépendamment de l'autre.)
// Le comptoir, lui, garde les deux ou aucun même quand une écriture échoue.
void relire(Epreuve& ep, const std::string& d, const std::string& point, bool tue) {
    lanceur::Execution e = lanceur::executer(ep.programme, d, RELECTURE, 60);
    Fichiers f = lanceur::contenuDonnee(d);
    if (std::string mode = ecartDeMode(d); !mode.empty()) {
        echouer(ep, point, "après le démarrage suivant, " + mode);
    }
    if (tue || !ep.cas->comptoir.empty()) {
        tousAvantOuApres(ep, point, "après le démarrage suivant", donnees(f), donnees(ep.ancien),
                         donnees(ep.nouveau));
    }
    for (const auto& [nom, contenu] : f) {
        if (estAttente(nom)) {
            echouer(ep, point, "le démarrage suivant laisse donnee/" + nom);
        }
    }
    std::string cle = fichier(f, "articles.txt").value_or("(absent)") + '\0' +
                      fichier(f, "client.txt").value_or("(absent)");
    auto it = ep.listes.find(cle);
    if (it == ep.listes.end()) {
        std::string propre = lanceur::dossierTemporaire("magasin-panne");
        Fichiers seuls = {{"mdp.txt", MDP}};
        for (const char* nom : {"articles.txt", "client.txt"}) {
            if (auto c = fichier(f, nom)) {
                seuls[nom] = *c;
            }
        }
        lanceur::remplirDonnee(propre, seuls);
        it = ep.listes.emplace(cle, lanceur::executer(ep.programme, propre, RELECTURE, 60)).first;
        lanceur::supprimerArbre(propre);
    }
    // La reprise se dit sur l'erreur standard avant le reste : une ligne, puis
    // la copie gardée s'il y en a une.
    std::string erreur = e.erreur;
    if (erreur.rfind("Sauvegarde gardée du ", 0) == 0) {
        erreur.erase(0, erreur.find('\n') + 1);
        while (erreur.rfind("Attention : l'ancien contenu de ", 0) == 0) {
            erreur.erase(0, erreur.find('\n') + 1);
        }
    }
    if (e.code != 2 || e.sortie != it->second.sortie || erreur != it->second.erreur) {
        echouer(ep, point,
                "le démarrage suivant ne charge pas les fichiers comme il faut (" +
                    lanceur::decrire(e) + ")\n" + e.erreur);
    }
}

// Ce qu'a laissé une session interrompue dans le dossier D. « tue » : le
// programme est mort en route ; il a pu laisser un temporaire, et ce qu'il a
// sauvé suit l'ordre des sauvegardes (un échec d'écriture, lui, n'empêche pas
// la sauvegarde suivante).
void verifier(Epreuve& ep, const std::string& d, const std::string& point, bool tue) {
    Fichiers f = lanceur::contenuDonnee(d);
    const Fichiers vus = donnees(f);
    const Fichiers anciens = donnees(ep.ancien);
    const Fichiers nouveaux = donnees(ep.nouveau);
    bool articlesNeufs = false;
    bool articlesChangent =
        fichier(ep.nouveau, "articles.txt") != fichier(ep.ancien, "articles.txt");
    bool enregistrementLaisse =
        std::any_of(f.begin(), f.end(), [](const auto& e) { return estAttente(e.first); });
    for (const char* nom : DONNEES) {
        auto vu = fichier(vus, nom);
        bool estAncien = vu == fichier(anciens, nom);
        bool estNeuf = vu == fichier(nouveaux, nom);
        // Le fichier des états créé, pas encore sa ligne : vide, il ne dit
        // rien de plus que son absence, et l'enregistrement laissé l'écrit.
        bool creeVide =
            tue && !fichier(anciens, nom) && vu == std::string() && enregistrementLaisse;
        if (!estAncien && !estNeuf && !creeVide) {
            echouer(ep, point, std::string(nom) + " n'est ni l'ancien ni le nouveau contenu");
        }
        if (std::strcmp(nom, "articles.txt") == 0) {
            articlesNeufs = estNeuf;
        } else if (tue && estNeuf && !estAncien && articlesChangent && !articlesNeufs) {
            echouer(ep, point, "client.txt sauvé avant articles.txt");
        }
    }
    for (const auto& [nom, contenu] : f) {
        if (nom == "mdp.txt" || fichier(vus, nom) || (tue && estAttente(nom))) {
            continue;
        }
        std::string source = nom.substr(0, nom.find(".txt") + 4);
        if (nom == source + ".bak") {
            if (fichier(ep.ancien, source) != contenu) {
                echouer(ep, point, nom + " ne garde pas l'ancien contenu exact");
            }
        } else if (!tue || nom.rfind(source + ".", 0) != 0) {
            echouer(ep, point, "fichier en trop : donnee/" + nom);
        }
    }
    relire(ep, d, point, tue);
}

// Joue la session sous ptrace, sous nobody (en root) dans un donnee/ en
// lecture seule : la sauvegarde réécrit sur place. Avec rang > 0, le
// programme est tué à l'entrée de son rang-ième appel système « numero ».
// Rend le nombre de ces appels vus.
long tracerSurPlace(const std::string& programme, const std::string& dossier, long numero,
                    long rang) {
    pid_t pid = fork();
    if (pid == 0) {
        executerSousPtrace({programme, {}}, dossier, true);
    }
    int etat = 0;
    waitpid(pid, &etat, 0);
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    long vus = 0;
    bool dansAppel = false;
    int signal = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, signal);
        signal = 0;
        waitpid(pid, &etat, 0);
        if (WIFEXITED(etat) || WIFSIGNALED(etat)) {
            return vus;
        }
        if (WSTOPSIG(etat) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(etat);
            continue;
        }
        dansAppel = !dansAppel;
        user_regs_struct r;
        if (!dansAppel || ptrace(PTRACE_GETREGS, pid, nullptr, &r) != 0 ||
            static_cast<long>(r.orig_rax) != numero) {
            continue;
        }
        if (++vus == rang) {
            kill(pid, SIGKILL);
            waitpid(pid, &etat, 0);
            return vus;
        }
    }
}

// Un donnee/ en lecture seule (à nobody en root) avec les fichiers de départ.
std::string dossierFige(const Fichiers& fichiers, const std::string& entree) {
    std::string d = lanceur::dossierTemporaire("magasin-panne");
    lanceur::remplirDonnee(d, fichiers);
    lanceur::ecrireFichier(d + "/entree", entree);
    if (geteuid() == 0 && std::system(("chown -R 65534:65534 '" + d + "'").c_str()) != 0) {
        std::fprintf(stderr, "chown de %s impossible\n", d.c_str());
    }
    chmod((d + "/donnee").c_str(), 0555);
    return d;
}

// Réécriture sur place d'un fichier qui raccourcit (un client supprimé),
// tuée juste avant sa coupe, après les blancs : le fichier garde le nouveau
// contenu suivi de blancs, et le démarrage suivant n'y voit aucune ligne
// fantôme (la même liste que sur le nouveau fichier propre).
int eprouverCoupeSurPlace(const std::string& programme) {
#if defined(__x86_64__)
    const Fichiers ancien = {{"mdp.txt", MDP},
                             {"articles.txt", "\t 12\t  1.50\t 2.00\t 4.25\n"},
                             {"client.txt", "1 1.00 0\n2 12.50 0\n250 0.00 0\n"}};
    const std::string supprimer250 = "1\npatron\n10\n250\n0\n11\n";
    const std::string nouveau = "1 1.00 0\n2 12.50 0\n";
    std::string d = dossierFige(ancien, supprimer250);
    // Le dernier ftruncate est la coupe de client.txt (enregistré après les articles).
    long coupes = tracerSurPlace(programme, d, SYS_ftruncate, 0);
    chmod((d + "/donnee").c_str(), 0755);
    std::string fin;
    lanceur::lireFichier(d + "/donnee/client.txt", fin);
    lanceur::supprimerArbre(d);
    int echecs = 0;
    if (coupes == 0 || fin != nouveau) {
        std::fprintf(stderr,
                     "ÉCHEC [coupe sur place] la session ne réécrit pas sur place (%ld "
                     "coupes) : %s\n",
                     coupes, fin.c_str());
        return 1;
    }
    d = dossierFige(ancien, supprimer250);
    tracerSurPlace(programme, d, SYS_ftruncate, coupes);
    chmod((d + "/donnee").c_str(), 0755);
    lanceur::lireFichier(d + "/donnee/client.txt", fin);
    std::string attendu = nouveau + std::string(std::string("250 0.00 0\n").size(), ' ');
    if (fin != attendu) {
        std::fprintf(stderr, "ÉCHEC [coupe sur place] client.txt tué avant la coupe : « %s »\n",
                     fin.c_str());
        ++echecs;
    }
    Fichiers propre = ancien;
    propre["client.txt"] = nouveau;
    std::string p = lanceur::dossierTemporaire("magasin-panne");
    lanceur::remplirDonnee(p, propre);
    lanceur::Execution attendue = lanceur::executer(programme, p, RELECTURE, 60);
    lanceur::Execution vue = lanceur::executer(programme, d, RELECTURE, 60);
    if (vue.sortie != attendue.sortie || vue.erreur != attendue.erreur) {
        std::fprintf(stderr,
                     "ÉCHEC [coupe sur place] le démarrage suivant voit une ligne "
                     "fantôme :\n%s\n",
                     vue.sortie.c_str());
        ++echecs;
    }
    lanceur::supprimerArbre(p);
    lanceur::supprimerArbre(d);
    std::printf("coupe sur place : tué avant la coupe, le fichier se relit sans ligne fantôme\n");
    return echecs;
#else
    (void)programme;
    std::printf("IGNORÉ : coupe sur place (le numéro d'appel n'est lu que sur x86_64)\n");
    return 0;
#endif
}

// Les temporaires (« .NOM.magasin-XXXXXX ») présents dans donnee/.
std::vector<std::string> temporaires(const Fichiers& f) {
    std::vector<std::string> noms;
    for (const auto& [nom, contenu] : f) {
        if (nom.rfind(".", 0) == 0 && nom.find(".magasin-") != std::string::npos) {
            noms.push_back(nom);
        }
    }
    return noms;
}

// Un temporaire laissé par une sauvegarde tuée est enlevé par la suivante.
void sauverEncore(Epreuve& ep, const std::string& d, const std::string& point, int& nombre) {
    if (temporaires(lanceur::contenuDonnee(d)).empty()) {
        return;
    }
    executerSession(ep, d);
    ++nombre;
    for (const std::string& reste : temporaires(lanceur::contenuDonnee(d))) {
        echouer(ep, point, "la sauvegarde suivante laisse donnee/" + reste);
    }
}

// Après une mise à mort, l'autre lancement qui termine l'enregistrement : le
// comptoir, qui change ensuite une autre commande. Les fichiers sont alors
// exactement ceux que ce changement donne sur les fichiers propres d'avant
// ou d'après, sans enregistrement ni temporaire.
void reprendreApresMort(Epreuve& ep, const std::string& laisses, const std::string& point) {
    if (ep.cas->autre.empty()) {
        return;
    }
    Fichiers fin;
    std::string mode;
    lanceur::Execution e = reprendreAuComptoir(ep, laisses, fin, mode);
    std::string quand = "après « prete " + ep.cas->autre + " » au comptoir";
    if (e.code != 0) {
        echouer(ep, point, quand + " : " + lanceur::decrire(e) + "\n" + e.erreur);
    }
    if (!mode.empty()) {
        echouer(ep, point, quand + ", " + mode);
    }
    tousAvantOuApres(ep, point, quand, donnees(fin), donnees(ep.repriseAncien),
                     donnees(ep.repriseNouveau));
    for (const auto& [nom, contenu] : fin) {
        if (estAttente(nom) || !temporaires({{nom, contenu}}).empty()) {
            echouer(ep, point, quand + ", donnee/" + nom + " reste");
        }
    }
}

void eprouverSigkill(Epreuve& ep) {
    std::string d = dossierNeuf(ep);
    long premiere = 0;
    tracer(ep.session, d, 0, premiere);
    lanceur::supprimerArbre(d);
    if (premiere == 0) {
        echouer(ep, "sous ptrace", "aucun appel ne crée de fichier");
        return;
    }
    // Tous les appels à partir du premier qui écrit, et quelques-uns avant.
    long k = 1;
    int nombre = 0;
    int nettoyes = 0;
    for (;; k += (k + 1 < premiere ? 7 : 1)) {
        d = dossierNeuf(ep);
        long ignore = 0;
        bool tue = tracer(ep.session, d, k, ignore);
        if (tue) {
            std::string point = "SIGKILL à l'appel " + std::to_string(k);
            reprendreApresMort(ep, d, point);
            verifier(ep, d, point, true);
            sauverEncore(ep, d, point, nettoyes);
            ++nombre;
        }
        lanceur::supprimerArbre(d);
        if (!tue) {
            break;
        }
    }
    std::printf("%s : tué à %d appels système, tous ceux du %ld-ième au dernier ; %d fois "
                "un temporaire laissé, chaque fois enlevé par la sauvegarde suivante\n",
                ep.cas->nom, nombre, premiere, nettoyes);
}

void eprouverLimites(Epreuve& ep) {
    // Des limites autour des tailles en jeu : rien, un octet, moitié, juste
    // avant, juste à, juste après chaque fichier écrit.
    std::vector<long> limites = {0, 1, 2};
    for (const auto& [nom, contenu] : ep.nouveau) {
        long n = static_cast<long>(contenu.size());
        for (long l : {n / 2, n - 1, n, n + 1}) {
            if (l > 2) {
                limites.push_back(l);
            }
        }
    }
    int nombre = 0;
    for (long l : limites) {
        for (bool ignorer : {true, false}) {
            std::string d = dossierNeuf(ep);
            lanceur::Execution e =
                executerSession(ep, d, ignorer ? limiterTailleSansSignal : limiterTaille, l);
            std::string point =
                "limite " + std::to_string(l) + " octets" + (ignorer ? ", SIGXFSZ ignoré" : "");
            // SIGXFSZ ignoré ou non, la limite fait échouer la sauvegarde
            // comme un disque plein : jamais le programme tué.
            bool attendu = e.code == 0 || e.code == 3;
            if (!attendu) {
                echouer(ep, point, "fin inattendue : " + lanceur::decrire(e) + "\n" + e.erreur);
            }
            if (e.code == 3 && e.erreur.empty()) {
                echouer(ep, point, "sauvegarde échouée sans message");
            }
            if (e.code == 0 && donnees(lanceur::contenuDonnee(d)) != donnees(ep.nouveau)) {
                echouer(ep, point, "code 0 mais les fichiers ne sont pas les nouveaux");
            }
            // Un échec d'écriture propre ne laisse aucun temporaire.
            verifier(ep, d, point, false);
            lanceur::supprimerArbre(d);
            ++nombre;
        }
    }
    std::printf("%s : %d sauvegardes sous limite de taille\n", ep.cas->nom, nombre);
}

// La coupe sur place, puis un cas par session de lesCas().
std::vector<std::string> nomsDesCas(const std::vector<Cas>& cas) {
    std::vector<std::string> noms = {"coupe_sur_place"};
    for (const Cas& c : cas) {
        noms.emplace_back(c.nom);
    }
    return noms;
}

std::string joindre(const std::vector<std::string>& noms) {
    std::string texte;
    for (const std::string& n : noms) {
        texte += (texte.empty() ? "" : " ") + n;
    }
    return texte;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<Cas> cas = lesCas();
    const std::vector<std::string> noms = nomsDesCas(cas);
    // La liste de CMake et celle d'ici ne doivent pas diverger : un cas
    // oublié là-bas ne serait plus jamais joué.
    if (argc >= 2 && std::strcmp(argv[1], "--verifier-liste") == 0) {
        std::vector<std::string> enregistres(argv + 2, argv + argc);
        if (enregistres != noms) {
            std::fprintf(stderr, "ÉCHEC : CMake enregistre « %s », le programme a « %s »\n",
                         joindre(enregistres).c_str(), joindre(noms).c_str());
            return 1;
        }
        std::printf("les %zu cas enregistrés sont ceux du programme\n", noms.size());
        return 0;
    }
    std::string nom = argc == 4 ? argv[1] : "";
    auto un = std::find_if(cas.begin(), cas.end(), [&](const Cas& c) { return nom == c.nom; });
    if (nom != "coupe_sur_place" && un == cas.end()) {
        std::fprintf(stderr, "usage : %s CAS MAGASIN MAGASIN_COMMANDES, CAS parmi : %s\n", argv[0],
                     joindre(noms).c_str());
        return 2;
    }
    std::string programme = argv[2];
    std::string comptoir = argv[3];
    int echecs = 0;
    if (un == cas.end()) {
        echecs = eprouverCoupeSurPlace(programme);
    } else {
        Lancement session = {programme, {}};
        if (!un->comptoir.empty()) {
            session = {comptoir, un->comptoir};
        }
        Epreuve ep = {programme, comptoir, &*un, session, depart(*un), {}, {}, {}, {}, 0};
        if (preparer(ep)) {
            eprouverSigkill(ep);
            eprouverLimites(ep);
        }
        echecs = ep.echecs;
    }
    if (echecs > 0) {
        std::fprintf(stderr, "%d échec(s)\n", echecs);
        return 1;
    }
    return 0;
}
