/*
 * Runs a program in a child process with its three standard streams on pipes, and handles the
 * temporary folders and files around it. Two paths share lancer, which forks and execs: executer
 * drives a whole run in one poll loop and returns the result, while demarrer hands back a Session
 * that the caller feeds and reads step by step. A Session keeps its descriptors, set to -1 once
 * closed, and the text read so far; the waiting functions grow that text through lireDisponible. A
 * session ends with terminer, which closes the input, drains the output and reaps the child.
 */
#include "lanceur.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace lanceur {

std::string dossierTemporaire(const std::string& prefixe) {
    std::string modele = (fs::temp_directory_path() / (prefixe + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so it needs a writable copy that ends with a
    // null byte.
    std::vector<char> gabarit(modele.begin(), modele.end());
    gabarit.push_back('\0');
    if (mkdtemp(gabarit.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return gabarit.data();
}

void supprimerArbre(const std::string& dossier) {
    // Un dossier mis en lecture seule par un test doit pouvoir être vidé.
    std::error_code ec;
    // The rights are added while the iterator stands on a folder, before increment goes down into
    // it; the other order would fail to open a locked folder. Symbolic links are skipped because
    // permissions would follow them and change a target outside the tree.
    for (auto it = fs::recursive_directory_iterator(dossier, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(dossier, ec);
}

// When the file can't be opened, contenu keeps its earlier value; contenuDonnee passes in "/" and
// relies on nothing else being written there. An empty file gives true and an empty text.
bool lireFichier(const std::string& chemin, std::string& contenu) {
    std::ifstream f(chemin, std::ios::binary);
    if (!f) {
        return false;
    }
    std::ostringstream o;
    o << f.rdbuf();
    contenu = o.str();
    return true;
}

void ecrireFichier(const std::string& chemin, const std::string& contenu) {
    std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
    f << contenu;
    if (!f) {
        std::fprintf(stderr, "écriture impossible : %s\n", chemin.c_str());
        std::exit(2);
    }
}

std::map<std::string, std::string> contenuDonnee(const std::string& dossier) {
    std::map<std::string, std::string> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(dossier) / "donnee", ec)) {
        std::string contenu = "/";
        if (!e.is_directory()) {
            lireFichier(e.path().string(), contenu);
        }
        r[e.path().filename().string()] = contenu;
    }
    return r;
}

void remplirDonnee(const std::string& dossier, const std::map<std::string, std::string>& fichiers) {
    fs::create_directories(fs::path(dossier) / "donnee");
    for (const auto& [nom, contenu] : fichiers) {
        ecrireFichier((fs::path(dossier) / "donnee" / nom).string(), contenu);
    }
}

namespace {

void nonBloquant(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Le programme lancé dans « dossier » avec « arguments », LC_ALL=C et TZ=UTC, ses
// trois flux reliés à des tubes ; la sortie et l'erreur sont non bloquantes.
struct Enfant {
    pid_t pid;
    int entree;
    int sortie;
    int erreur;
};

// Returns the parent's ends of the pipes, which the caller must close, and a pid the caller must
// reap with waitpid. A failure in the child shows up as exit code 126 for chdir or 127 for execv.
Enfant lancer(const std::string& programme, const std::string& dossier, Preparation preparer,
              long parametre, const std::vector<std::string>& arguments) {
    // Préparé avant fork : l'enfant n'a plus qu'à l'utiliser.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programme.c_str()));
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Once copied onto 0, 1 and 2 the originals must go: a child still holding in[1] would
        // never see the end of its own input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        if (chdir(dossier.c_str()) != 0) {
            _exit(126);
        }
        setenv("LC_ALL", "C", 1);
        setenv("TZ", "UTC", 1);
        // Runs in the child after fork, so limits or identity changes set here leave the test
        // process as it was.
        if (preparer != nullptr) {
            preparer(parametre);
        }
        execv(programme.c_str(), argv.data());
        // Sans cette ligne, un lancement manqué ne dit pas pourquoi.
        std::fprintf(stderr, "execv %s : %s\n", programme.c_str(), std::strerror(errno));
        _exit(127);
    }
    // The parent drops the child's ends. If it kept out[1] or err[1], reading would never report
    // the end of the stream after the program exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    nonBloquant(out[0]);
    nonBloquant(err[0]);
    // Writing to a program that has stopped reading then fails with an error the write loops can
    // handle, instead of killing the test process.
    std::signal(SIGPIPE, SIG_IGN);
    return {pid, in[1], out[0], err[0]};
}

// Ajoute à « vers » ce que le tube non bloquant « fd » a de prêt ; faux
// quand il est fermé (ou en erreur).
bool recevoir(int fd, std::string& vers) {
    char tampon[65536];
    // One read per call: whatever exceeds the buffer stays in the pipe and makes the next poll
    // return at once. EAGAIN means empty but still open, hence true.
    ssize_t lu = read(fd, tampon, sizeof tampon);
    if (lu > 0) {
        vers.append(tampon, static_cast<std::size_t>(lu));
        return true;
    }
    return lu < 0 && errno == EAGAIN;
}

} // namespace

Execution executer(const std::string& programme, const std::string& dossier,
                   const std::string& entree, int delaiSecondes, Preparation preparer,
                   long parametre, const Etape* etape, const std::vector<std::string>& arguments) {
    Execution r;
    Enfant enfant = lancer(programme, dossier, preparer, parametre, arguments);
    pid_t pid = enfant.pid;
    // With a blocking input, a large write could wait on a program that is itself waiting for its
    // full output pipe to be emptied.
    nonBloquant(enfant.entree);

    const std::string* aEnvoyer = &entree;
    std::size_t envoye = 0;
    // Without a step this starts true, so the input is closed as soon as entree has been sent, on
    // the first turn if it is empty.
    bool etapeFaite = etape == nullptr;
    int fdEntree = enfant.entree;
    bool sortieOuverte = true, erreurOuverte = true;
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(delaiSecondes);
    while (sortieOuverte || erreurOuverte) {
        if (fdEntree >= 0 && envoye == aEnvoyer->size()) {
            if (etapeFaite) {
                close(fdEntree);
                // The size test comes first because the subtraction is unsigned and would wrap
                // around on an output shorter than attente.
                fdEntree = -1;
            } else if (r.sortie.size() >= etape->attente.size() &&
                       r.sortie.compare(r.sortie.size() - etape->attente.size(),
                                        etape->attente.size(), etape->attente) == 0) {
                // Set in the parent because the shell started by system inherits its environment.
                // The loop reads nothing while the command runs, and that time counts towards the
                // delay.
                setenv("MAGASIN_PID", std::to_string(pid).c_str(), 1);
                std::string cmd = "cd " + dossier + " && " + etape->commande;
                if (std::system(cmd.c_str()) != 0) {
                    r.incident = "la commande de l'étape a échoué : " + etape->commande;
                }
                etapeFaite = true;
                aEnvoyer = &etape->suite;
                envoye = 0;
                // Back to the top before polling: an empty suite counts as fully sent, so the
                // input must be closed there.
                continue;
            }
        }
        pollfd p[3];
        int np = 0;
        if (sortieOuverte) {
            p[np++] = {enfant.sortie, POLLIN, 0};
        }
        if (erreurOuverte) {
            p[np++] = {enfant.erreur, POLLIN, 0};
        }
        // The input is polled just while bytes remain. An idle pipe is nearly always writable, so
        // it would make poll return at once and the loop spin while waiting for attente.
        if (fdEntree >= 0 && envoye < aEnvoyer->size()) {
            p[np++] = {fdEntree, POLLOUT, 0};
        }
        auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
                         limite - std::chrono::steady_clock::now())
                         .count();
        if (reste <= 0) {
            r.delaiDepasse = true;
            kill(pid, SIGKILL);
            break;
        }
        // Waits at most 200 ms, or less near the limit: 5000 ms left gives 200, 120 ms left gives
        // 120.
        if (poll(p, static_cast<nfds_t>(np), static_cast<int>(reste < 200 ? reste : 200)) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int k = 0; k < np; ++k) {
            if (p[k].revents == 0) {
                continue;
            }
            if (p[k].fd == fdEntree) {
                ssize_t w = write(fdEntree, aEnvoyer->data() + envoye, aEnvoyer->size() - envoye);
                if (w > 0) {
                    envoye += static_cast<std::size_t>(w);
                } else if (w < 0 && errno != EAGAIN) {
                    // Pretending that all was sent and the step done makes the next turn close the
                    // input, while the outputs are still read to their end.
                    envoye = aEnvoyer->size(); // le programme ne lit plus
                    etapeFaite = true;
                }
                continue;
            }
            // A hang-up also lands here: the remaining bytes are read first, then a read of 0
            // clears the flag for that stream.
            bool estSortie = p[k].fd == enfant.sortie;
            if (!recevoir(p[k].fd, estSortie ? r.sortie : r.erreur)) {
                (estSortie ? sortieOuverte : erreurOuverte) = false;
            }
        }
    }
    if (fdEntree >= 0) {
        close(fdEntree);
    }
    close(enfant.sortie);
    close(enfant.erreur);
    int etat = 0;
    waitpid(pid, &etat, 0);
    // code stays at -1 when a signal ended the program, and signal stays at 0 when it exited by
    // itself.
    if (WIFEXITED(etat)) {
        r.code = WEXITSTATUS(etat);
    } else if (WIFSIGNALED(etat)) {
        r.signal = WTERMSIG(etat);
    }
    return r;
}

Session demarrer(const std::string& programme, const std::string& dossier) {
    Enfant enfant = lancer(programme, dossier, nullptr, 0, {});
    Session s;
    s.pid = enfant.pid;
    s.entree = enfant.entree;
    s.sortie = enfant.sortie;
    s.erreurFd = enfant.erreur;
    return s;
}

// The input of a Session stays blocking, so write waits for room in the pipe; the loop resumes
// after a partial write.
void envoyer(Session& s, const std::string& texte) {
    std::size_t fait = 0;
    while (s.entree >= 0 && fait < texte.size()) {
        ssize_t n = write(s.entree, texte.data() + fait, texte.size() - fait);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // le programme ne lit plus
        }
        fait += static_cast<std::size_t>(n);
    }
}

namespace {

// Lit ce qui est disponible sur la sortie et l'erreur, en attendant au plus
// « attente » ms ; faux quand les deux sont fermées.
bool lireDisponible(Session& s, int attente) {
    pollfd p[2];
    int np = 0;
    if (s.sortie >= 0) {
        p[np++] = {s.sortie, POLLIN, 0};
    }
    if (s.erreurFd >= 0) {
        p[np++] = {s.erreurFd, POLLIN, 0};
    }
    if (np == 0) {
        return false;
    }
    // True means "not finished", not "something was read": a quiet wait also returns true, so
    // callers must watch their own time limit.
    if (poll(p, static_cast<nfds_t>(np), attente) <= 0) {
        return true;
    }
    for (int k = 0; k < np; ++k) {
        if (p[k].revents == 0) {
            continue;
        }
        bool estSortie = p[k].fd == s.sortie;
        if (!recevoir(p[k].fd, estSortie ? s.lu : s.erreur)) {
            // Marking the stream -1 takes it out of later polls. The call that closes the last one
            // still returns true; the next one returns false, which lets callers examine the final
            // bytes.
            close(p[k].fd);
            (estSortie ? s.sortie : s.erreurFd) = -1;
        }
    }
    return true;
}

bool finitPar(const std::string& s, const std::string& fin) {
    return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

} // namespace

namespace {

// lu refers to s.lu or s.erreur, which lireDisponible extends during the loop. The whole
// accumulated text is compared, so an ending left by an earlier wait succeeds at once without
// reading.
bool attendreFin(Session& s, const std::string& lu, const std::string& texte, int delaiSecondes) {
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(delaiSecondes);
    while (!finitPar(lu, texte)) {
        if (std::chrono::steady_clock::now() > limite || !lireDisponible(s, 50)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool attendreTexte(Session& s, const std::string& texte, int delaiSecondes) {
    return attendreFin(s, s.lu, texte, delaiSecondes);
}

bool attendreErreur(Session& s, const std::string& texte, int delaiSecondes) {
    return attendreFin(s, s.erreur, texte, delaiSecondes);
}

int surveillerDossier(const std::string& dossier) {
    // Non-blocking is required by nomVu, which reads until nothing is left; close-on-exec keeps
    // the descriptor out of programs launched later.
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && inotify_add_watch(fd, dossier.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

namespace {

// Vrai si l'un des noms notés par « veille » depuis la dernière lecture convient.
bool nomVu(int veille, const std::string& prefixe, const std::string& exclu) {
    alignas(inotify_event) char tampon[16384];
    bool vu = false;
    for (ssize_t lu; (lu = read(veille, tampon, sizeof tampon)) > 0;) {
        for (char* p = tampon; p < tampon + lu;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            std::string nom = e->len > 0 ? e->name : "";
            // The queue is emptied even after a match, so a later wait starts from new events.
            // With prefixe "a.txt" and exclu ".bak", "a.txt.1" matches and "a.txt.bak" doesn't.
            vu = vu || (nom.rfind(prefixe, 0) == 0 && !finitPar(nom, exclu));
            // Events vary in size: len counts the name with its padding, and is 0 when there is no
            // name.
            p += sizeof(inotify_event) + e->len;
        }
    }
    return vu;
}

} // namespace

bool attendreNom(Session& s, int veille, const std::string& prefixe, const std::string& exclu,
                 int delaiSecondes) {
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(delaiSecondes);
    while (!nomVu(veille, prefixe, exclu)) {
        if (std::chrono::steady_clock::now() > limite) {
            return false;
        }
        if (s.sortie < 0 && s.erreurFd < 0) {
            // Fini : ce qu'il a fait avant de s'arrêter est déjà noté.
            return nomVu(veille, prefixe, exclu);
        }
        // La veille réveille aussitôt ; les tubes lus pour que le programme n'y bloque pas.
        pollfd p[3] = {{veille, POLLIN, 0}, {s.sortie, POLLIN, 0}, {s.erreurFd, POLLIN, 0}};
        // poll ignores negative descriptors, so closed streams can stay in the array. If the watch
        // itself is ready, the pipes wait and nomVu runs first.
        if (poll(p, 3, 50) > 0 && p[0].revents == 0) {
            lireDisponible(s, 0);
        }
    }
    return true;
}

int terminer(Session& s, int delaiSecondes) {
    if (s.entree >= 0) {
        close(s.entree);
        s.entree = -1;
    }
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(delaiSecondes);
    // Reading on until both streams close keeps the program from blocking on a full pipe before it
    // can exit.
    while (lireDisponible(s, 50)) {
        if (std::chrono::steady_clock::now() > limite) {
            kill(s.pid, SIGKILL);
            break;
        }
    }
    for (int* fd : {&s.sortie, &s.erreurFd}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    int etat = 0;
    waitpid(s.pid, &etat, 0);
    // A program killed by SIGKILL, signal 9, gives 128 + 9 = 137.
    return WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
}

std::string decrire(const Execution& e) {
    // Tested first, because a run stopped by the delay normally carries signal 9 too and would be
    // described as a plain signal.
    if (e.delaiDepasse) {
        return "délai dépassé";
    }
    if (e.signal != 0) {
        return "signal " + std::to_string(e.signal) + " (" + strsignal(e.signal) + ")";
    }
    return "code " + std::to_string(e.code);
}

} // namespace lanceur
