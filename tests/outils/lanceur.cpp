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
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace lanceur {

std::string dossierTemporaire(const std::string& prefixe) {
    std::string modele = (fs::temp_directory_path() / (prefixe + "-XXXXXX")).string();
    std::vector<char> gabarit(modele.begin(), modele.end());
    gabarit.push_back('\0');
    if (mkdtemp(gabarit.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return gabarit.data();
}

void supprimerArbre(const std::string& dossier) {
    std::error_code ec;
    fs::remove_all(dossier, ec);
}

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

} // namespace

Execution executer(const std::string& programme, const std::string& dossier,
                   const std::string& entree, int delaiSecondes, Preparation preparer,
                   long parametre, const Etape* etape, const std::vector<std::string>& arguments) {
    Execution r;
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
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        if (chdir(dossier.c_str()) != 0) {
            _exit(126);
        }
        setenv("LC_ALL", "C", 1);
        setenv("TZ", "UTC", 1);
        if (preparer != nullptr) {
            preparer(parametre);
        }
        execv(programme.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    nonBloquant(in[1]);
    nonBloquant(out[0]);
    nonBloquant(err[0]);
    std::signal(SIGPIPE, SIG_IGN);

    const std::string* aEnvoyer = &entree;
    std::size_t envoye = 0;
    bool etapeFaite = etape == nullptr;
    int fdEntree = in[1];
    bool sortieOuverte = true, erreurOuverte = true;
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(delaiSecondes);
    while (sortieOuverte || erreurOuverte) {
        if (fdEntree >= 0 && envoye == aEnvoyer->size()) {
            if (etapeFaite) {
                close(fdEntree);
                fdEntree = -1;
            } else if (r.sortie.size() >= etape->attente.size() &&
                       r.sortie.compare(r.sortie.size() - etape->attente.size(),
                                        etape->attente.size(), etape->attente) == 0) {
                setenv("MAGASIN_PID", std::to_string(pid).c_str(), 1);
                std::string cmd = "cd " + dossier + " && " + etape->commande;
                if (std::system(cmd.c_str()) != 0) {
                    r.incident = "la commande de l'étape a échoué : " + etape->commande;
                }
                etapeFaite = true;
                aEnvoyer = &etape->suite;
                envoye = 0;
                continue;
            }
        }
        pollfd p[3];
        int np = 0;
        if (sortieOuverte) {
            p[np++] = {out[0], POLLIN, 0};
        }
        if (erreurOuverte) {
            p[np++] = {err[0], POLLIN, 0};
        }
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
                    envoye = aEnvoyer->size(); // le programme ne lit plus
                    etapeFaite = true;
                }
                continue;
            }
            char tampon[65536];
            ssize_t lu = read(p[k].fd, tampon, sizeof tampon);
            bool estSortie = p[k].fd == out[0];
            if (lu > 0) {
                (estSortie ? r.sortie : r.erreur).append(tampon, static_cast<std::size_t>(lu));
            } else if (lu == 0 || errno != EAGAIN) {
                (estSortie ? sortieOuverte : erreurOuverte) = false;
            }
        }
    }
    if (fdEntree >= 0) {
        close(fdEntree);
    }
    close(out[0]);
    close(err[0]);
    int etat = 0;
    waitpid(pid, &etat, 0);
    if (WIFEXITED(etat)) {
        r.code = WEXITSTATUS(etat);
    } else if (WIFSIGNALED(etat)) {
        r.signal = WTERMSIG(etat);
    }
    return r;
}

std::string decrire(const Execution& e) {
    if (e.delaiDepasse) {
        return "délai dépassé";
    }
    if (e.signal != 0) {
        return "signal " + std::to_string(e.signal) + " (" + strsignal(e.signal) + ")";
    }
    return "code " + std::to_string(e.code);
}

} // namespace lanceur
