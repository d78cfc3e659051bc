// Un relais TCP sur la boucle locale entre un client PostgreSQL et le vrai
// serveur, qui compte les allers-retours : une salve d'octets du client
// suivie d'octets du serveur. Le protocole est lu juste assez pour couper le
// compte en deux : jusqu'au premier ReadyForQuery du serveur compris (la
// connexion, ce que coûte l'authentification), puis après (le travail de la
// session).
//
// Usage : allers_retours HOTE PORT FICHIER [--port P] [--delai S] [--suite]
//                       [--couper-apres TEXTE] [--muet-apres TEXTE]
//   HOTE PORT  le vrai serveur, sur la boucle locale seulement
//   FICHIER    les comptes, écrits quand le client ferme
//   --port P   le port d'écoute sur 127.0.0.1 (0 par défaut : un port libre)
//   --delai S  le relais s'arrête de lui-même après S secondes (60 par défaut)
//   --suite    accepte aussi les connexions suivantes (un programme qui se
//              reconnecte), jusqu'à la fin de son entrée standard et la
//              fermeture de toutes ; sans --suite, une seule connexion.
// Des pannes du réseau, une fois, à la première salve du client qui contient
// TEXTE (« COMMIT »…) :
//   --couper-apres  la salve passe au serveur, puis la connexion est coupée
//                   des deux côtés : sa réponse est perdue
//   --muet-apres    la salve est perdue, et plus rien ne passe ensuite, ni
//                   sur les connexions ouvertes ni sur les nouvelles, qui
//                   attendent sans réponse (un réseau devenu muet)
// Une fois prêt, il écrit « port N » sur sa sortie standard.
// FICHIER tient une ligne « clé valeur » par compte : connexion, session,
// connexions (TCP acceptées), chiffrement, authentification (la méthode
// demandée par le serveur : aucune, clair, md5, SCRAM-SHA-256…), pret
// (ReadyForQuery reçu), fin (client, serveur, délai dépassé…).
// Code de sortie : 0 si les clients ont fermé après un ReadyForQuery, 1
// sinon (délai, serveur perdu, connexion refusée), 2 pour un usage erroné.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Horloge = std::chrono::steady_clock;

// Les premiers paquets du client, sans octet de type, s'annoncent par ces codes.
constexpr std::uint32_t CODE_SSL = 80877103;
constexpr std::uint32_t CODE_GSS = 80877104;
constexpr std::uint32_t CODE_ANNULATION = 80877102;
// Du corps d'un message, on garde de quoi lire la demande d'authentification.
constexpr std::size_t GARDE = 64;
// Une source n'est plus lue tant que sa destination a autant en attente.
constexpr std::size_t PLEIN = 1 << 20;

std::uint32_t grosBout(const char* p) {
    const auto* o = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t{o[0]} << 24) | (std::uint32_t{o[1]} << 16) | (std::uint32_t{o[2]} << 8) |
           std::uint32_t{o[3]};
}

// Un sens du flux découpé en messages : type (sauf pour les premiers paquets
// du client), longueur sur 4 octets qui se compte elle-même, corps.
struct Lecteur {
    explicit Lecteur(bool premiersSansType) : sansType(premiersSansType) {}
    bool sansType;
    bool perdu = false; // flux chiffré ou longueur absurde : plus rien n'est lu
    std::string entete;
    std::string debut; // les premiers octets du corps
    std::uint32_t reste = 0;
    bool dansCorps = false;
};

// Appelle surMessage(type, début du corps) pour chaque message complet ; le
// type vaut '\0' pour un paquet sans type. surMessage peut changer sansType.
template <typename F> void decouper(Lecteur& l, const char* p, std::size_t n, F&& surMessage) {
    while (n > 0 && !l.perdu) {
        if (!l.dansCorps) {
            const std::size_t taille = l.sansType ? 4 : 5;
            const std::size_t pris = std::min(n, taille - l.entete.size());
            l.entete.append(p, pris);
            p += pris;
            n -= pris;
            if (l.entete.size() < taille) {
                return;
            }
            const std::uint32_t longueur = grosBout(l.entete.data() + taille - 4);
            if (longueur < 4 || longueur > (1u << 30)) {
                l.perdu = true;
                return;
            }
            l.reste = longueur - 4;
            l.debut.clear();
            l.dansCorps = true;
        }
        const std::size_t pris = std::min<std::size_t>(n, l.reste);
        if (l.debut.size() < GARDE) {
            l.debut.append(p, std::min(pris, GARDE - l.debut.size()));
        }
        p += pris;
        n -= pris;
        l.reste -= static_cast<std::uint32_t>(pris);
        if (l.reste == 0) {
            const char type = l.sansType ? '\0' : l.entete[0];
            l.entete.clear();
            l.dansCorps = false;
            surMessage(type, l.debut);
        }
    }
}

struct Connexion {
    int client = -1;
    int serveur = -1;
    std::string versServeur, versClient; // lu d'un côté, pas encore écrit de l'autre
    bool clientFini = false, serveurFini = false, rompue = false;
    Lecteur duClient{true}, duServeur{false};
    bool premiere = false;           // son authentification est relevée
    bool reponseChiffrement = false; // le serveur doit répondre d'un octet à SSLRequest
    bool salveEnCours = false;       // le client a parlé, rien ne lui est encore revenu
    bool salveSession = false;       // cette salve suit le premier ReadyForQuery
    bool terminee = false;           // le client a envoyé Terminate
    bool coupee = false;             // par --couper-apres
};

struct Relais {
    // Options.
    std::string fichier;
    int portEcoute = 0;
    int delai = 60;
    bool suite = false;
    std::string couperApres, muetApres;
    addrinfo* serveur = nullptr;
    // État.
    int ecoute = -1;
    bool entreeFinie = false;
    int acceptees = 0;
    std::vector<Connexion> connexions;
    long allersConnexion = 0, allersSession = 0;
    bool pret = false; // le premier ReadyForQuery est passé
    bool authentificationVue = false;
    std::string authentification = "inconnue";
    std::string chiffrement = "non";
    bool serveurAFerme = false, serveurInjoignable = false, rompue = false;
    bool coupure = false; // --couper-apres a servi
    bool muet = false;    // --muet-apres a servi : plus rien ne passe
};

bool bouclelocale(const sockaddr* a) {
    if (a->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (a->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
    return false;
}

bool nonBloquant(int fd) {
    const int drapeaux = ::fcntl(fd, F_GETFL);
    return drapeaux >= 0 && ::fcntl(fd, F_SETFL, drapeaux | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

bool ecouter(Relais& r) {
    r.ecoute = ::socket(AF_INET, SOCK_STREAM, 0);
    if (r.ecoute < 0) {
        return false;
    }
    const int oui = 1;
    ::setsockopt(r.ecoute, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(r.portEcoute));
    socklen_t taille = sizeof a;
    if (::bind(r.ecoute, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(r.ecoute, 8) != 0 || !nonBloquant(r.ecoute) ||
        ::getsockname(r.ecoute, reinterpret_cast<sockaddr*>(&a), &taille) != 0) {
        return false;
    }
    r.portEcoute = ntohs(a.sin_port);
    return true;
}

// Une connexion au vrai serveur, sur la première adresse qui répond.
int joindreServeur(const Relais& r) {
    for (const addrinfo* a = r.serveur; a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) {
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 && nonBloquant(fd)) {
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

void accepter(Relais& r) {
    const int client = ::accept(r.ecoute, nullptr, nullptr);
    if (client < 0) {
        return;
    }
    if (!nonBloquant(client)) {
        ::close(client);
        return;
    }
    ++r.acceptees;
    if (!r.suite) {
        // Une seule connexion : les suivantes sont refusées.
        ::close(r.ecoute);
        r.ecoute = -1;
    }
    const int serveur = joindreServeur(r);
    if (serveur < 0) {
        std::fprintf(stderr, "allers_retours : serveur injoignable : %s\n", std::strerror(errno));
        r.serveurInjoignable = true;
        ::close(client);
        return;
    }
    Connexion c;
    c.client = client;
    c.serveur = serveur;
    c.premiere = r.acceptees == 1;
    r.connexions.push_back(std::move(c));
}

std::string nomAuthentification(std::uint32_t code, const std::string& corps) {
    switch (code) {
    case 0:
        return "aucune";
    case 3:
        return "clair";
    case 5:
        return "md5";
    case 7:
        return "gss";
    case 9:
        return "sspi";
    case 10: // SASL : le premier mécanisme proposé, terminé par un octet nul
        return corps.size() > 4 ? std::string(corps.c_str() + 4) : "sasl";
    default:
        return "code " + std::to_string(code);
    }
}

void analyserClient(Relais& r, Connexion& c, const char* p, std::size_t n) {
    decouper(c.duClient, p, n, [&](char type, const std::string& corps) {
        if (type == 'X') {
            c.terminee = true;
        }
        if (type != '\0' || corps.size() < 4) {
            return;
        }
        const std::uint32_t code = grosBout(corps.data());
        if (code == CODE_SSL || code == CODE_GSS) {
            r.chiffrement = code == CODE_SSL ? "SSLRequest" : "GSSENCRequest";
            c.reponseChiffrement = true;
        } else if (code == CODE_ANNULATION) {
            c.duClient.perdu = true;
        } else {
            c.duClient.sansType = false; // StartupMessage : la suite est typée
        }
    });
}

void analyserServeur(Relais& r, Connexion& c, const char* p, std::size_t n) {
    if (c.reponseChiffrement && n > 0 && (*p == 'S' || *p == 'G' || *p == 'N')) {
        // La réponse d'un octet à SSLRequest ou GSSENCRequest.
        c.reponseChiffrement = false;
        if (*p == 'N') {
            r.chiffrement += " refusé";
        } else {
            r.chiffrement += " accepté (flux chiffré, illisible)";
            c.duClient.perdu = c.duServeur.perdu = true;
        }
        ++p;
        --n;
    }
    decouper(c.duServeur, p, n, [&](char type, const std::string& corps) {
        if (type == 'R' && c.premiere && !r.authentificationVue && corps.size() >= 4) {
            r.authentificationVue = true;
            r.authentification = nomAuthentification(grosBout(corps.data()), corps);
        } else if (type == 'Z') {
            r.pret = true;
        }
    });
}

// Écrit ce qui attend ; faux si le pair est perdu.
bool ecrire(int fd, std::string& attente, std::size_t& ecrits) {
    ecrits = 0;
    while (!attente.empty()) {
        const ssize_t n = ::send(fd, attente.data(), attente.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        attente.erase(0, static_cast<std::size_t>(n));
        ecrits += static_cast<std::size_t>(n);
    }
    return true;
}

// Lit ce qui est là ; 0 à la fin du flux, -1 si rien (ou le pair perdu : rompu).
ssize_t lire(int fd, char* tampon, std::size_t taille, bool& rompu) {
    for (;;) {
        const ssize_t n = ::recv(fd, tampon, taille, 0);
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            rompu = errno != EAGAIN && errno != EWOULDBLOCK;
            return rompu ? 0 : -1;
        }
    }
}

void versLeServeur(Connexion& c) {
    std::size_t ecrits = 0;
    if (!ecrire(c.serveur, c.versServeur, ecrits)) {
        c.rompue = true;
    }
}

void versLeClient(Relais& r, Connexion& c) {
    std::size_t ecrits = 0;
    if (!ecrire(c.client, c.versClient, ecrits)) {
        c.rompue = true;
    }
    // Le client a reçu la réponse : sa salve était un aller-retour.
    if (ecrits > 0 && c.salveEnCours) {
        c.salveEnCours = false;
        ++(c.salveSession ? r.allersSession : r.allersConnexion);
    }
}

// Le client d'abord : des octets du client et du serveur lus au même tour
// se sont croisés, le client n'attendait pas cette réponse pour parler.
void servir(Relais& r, Connexion& c, short evClient, short evServeur) {
    char tampon[65536];
    bool rompu = false;
    if ((evClient & (POLLIN | POLLHUP | POLLERR)) != 0 && !c.clientFini) {
        const ssize_t n = lire(c.client, tampon, sizeof tampon, rompu);
        const std::string salve(tampon, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (!r.muetApres.empty() && !r.muet && salve.find(r.muetApres) != std::string::npos) {
            r.muet = true; // cette salve ni rien d'autre ne passera
            return;
        }
        if (!r.couperApres.empty() && !r.coupure &&
            salve.find(r.couperApres) != std::string::npos) {
            // La salve au serveur, puis plus de connexion : sa réponse n'arrivera jamais.
            r.coupure = c.coupee = true;
            c.versServeur += salve;
            versLeServeur(c);
            c.rompue = true;
            return;
        }
        if (n > 0) {
            if (!c.salveEnCours) {
                c.salveEnCours = true;
                c.salveSession = r.pret;
            }
            analyserClient(r, c, tampon, static_cast<std::size_t>(n));
            c.versServeur.append(tampon, static_cast<std::size_t>(n));
        } else if (n == 0) {
            c.clientFini = true;
        }
    }
    if ((evServeur & (POLLIN | POLLHUP | POLLERR)) != 0 && !c.serveurFini) {
        const ssize_t n = lire(c.serveur, tampon, sizeof tampon, rompu);
        if (n > 0) {
            analyserServeur(r, c, tampon, static_cast<std::size_t>(n));
            c.versClient.append(tampon, static_cast<std::size_t>(n));
        } else if (n == 0) {
            c.serveurFini = true;
        }
    }
    c.rompue = c.rompue || rompu;
    versLeServeur(c);
    versLeClient(r, c);
}

// Une connexion finie (un côté fermé, ce qu'il a dit transmis) est fermée
// des deux côtés ; vrai si elle l'est.
bool fermerSiFinie(Relais& r, Connexion& c) {
    const bool finie = c.rompue || (c.clientFini && c.versServeur.empty()) ||
                       (c.serveurFini && c.versClient.empty());
    if (!finie) {
        return false;
    }
    if (c.rompue) {
        r.rompue = r.rompue || !c.coupee;
    } else if (!c.clientFini && !c.terminee) {
        r.serveurAFerme = true; // sans que le client l'ait demandé
    }
    ::close(c.client);
    ::close(c.serveur);
    return true;
}

bool fini(const Relais& r) {
    // Muet, il garde ses connexions sans rien dire jusqu'à la fin de son entrée.
    if (r.muet) {
        return r.suite && r.entreeFinie;
    }
    if (!r.connexions.empty()) {
        return false;
    }
    return r.suite ? r.entreeFinie : r.acceptees > 0;
}

bool ecrireComptes(const Relais& r, const char* fin) {
    const std::string provisoire = r.fichier + ".provisoire";
    std::FILE* f = std::fopen(provisoire.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    std::fprintf(f,
                 "connexion %ld\nsession %ld\nconnexions %d\nchiffrement %s\n"
                 "authentification %s\npret %s\nfin %s\n",
                 r.allersConnexion, r.allersSession, r.acceptees, r.chiffrement.c_str(),
                 r.authentification.c_str(), r.pret ? "oui" : "non", fin);
    // Écrit en entier puis renommé : qui lit le fichier le lit complet.
    return std::fclose(f) == 0 && std::rename(provisoire.c_str(), r.fichier.c_str()) == 0;
}

const char* relayer(Relais& r) {
    const auto echeance = Horloge::now() + std::chrono::seconds(r.delai);
    std::vector<pollfd> fds;
    while (!fini(r)) {
        const auto reste =
            std::chrono::duration_cast<std::chrono::milliseconds>(echeance - Horloge::now());
        if (reste.count() <= 0) {
            return "délai dépassé";
        }
        fds.assign(2 + 2 * r.connexions.size(), pollfd{-1, 0, 0});
        if (r.suite && !r.entreeFinie) {
            fds[0] = {STDIN_FILENO, POLLIN, 0};
        }
        fds[1] = {r.muet ? -1 : r.ecoute, POLLIN, 0};
        for (std::size_t i = 0; i < r.connexions.size() && !r.muet; ++i) {
            const Connexion& c = r.connexions[i];
            const short lireClient = !c.clientFini && c.versServeur.size() < PLEIN ? POLLIN : 0;
            const short lireServeur = !c.serveurFini && c.versClient.size() < PLEIN ? POLLIN : 0;
            fds[2 + 2 * i] = {
                c.client, static_cast<short>(lireClient | (c.versClient.empty() ? 0 : POLLOUT)), 0};
            fds[3 + 2 * i] = {
                c.serveur, static_cast<short>(lireServeur | (c.versServeur.empty() ? 0 : POLLOUT)),
                0};
        }
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(reste.count()));
        if (n < 0 && errno != EINTR) {
            return "erreur de poll";
        }
        if (n <= 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            char tampon[256];
            const ssize_t lu = ::read(STDIN_FILENO, tampon, sizeof tampon);
            r.entreeFinie = lu == 0 || (lu < 0 && errno != EINTR && errno != EAGAIN);
        }
        const std::size_t avant = r.muet ? 0 : r.connexions.size();
        for (std::size_t i = 0; i < avant; ++i) {
            servir(r, r.connexions[i], fds[2 + 2 * i].revents, fds[3 + 2 * i].revents);
        }
        for (std::size_t i = r.muet ? 0 : r.connexions.size(); i-- > 0;) {
            if (fermerSiFinie(r, r.connexions[i])) {
                r.connexions.erase(r.connexions.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (r.ecoute >= 0 && fds[1].revents != 0) {
            accepter(r);
        }
    }
    if (r.serveurInjoignable) {
        return "serveur injoignable";
    }
    if (r.rompue) {
        return "connexion rompue";
    }
    return r.serveurAFerme ? "serveur" : "client";
}

int usage(const char* message) {
    std::fprintf(stderr,
                 "allers_retours : %s\nUsage : allers_retours HOTE PORT FICHIER [--port P] "
                 "[--delai S] [--suite] [--couper-apres TEXTE] [--muet-apres TEXTE]\n",
                 message);
    return 2;
}

bool entier(const char* texte, int min, int max, int& valeur) {
    char* fin = nullptr;
    errno = 0;
    const long v = std::strtol(texte, &fin, 10);
    if (errno != 0 || fin == texte || *fin != '\0' || v < min || v > max) {
        return false;
    }
    valeur = static_cast<int>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Relais r;
    std::vector<const char*> positions;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--suite") {
            r.suite = true;
        } else if (a == "--couper-apres" && i + 1 < argc) {
            r.couperApres = argv[++i];
        } else if (a == "--muet-apres" && i + 1 < argc) {
            r.muetApres = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            if (!entier(argv[++i], 0, 65535, r.portEcoute)) {
                return usage("--port attend un port de 0 à 65535");
            }
        } else if (a == "--delai" && i + 1 < argc) {
            if (!entier(argv[++i], 1, 3600, r.delai)) {
                return usage("--delai attend des secondes, de 1 à 3600");
            }
        } else if (a.rfind("--", 0) == 0) {
            return usage(("option inconnue « " + a + " »").c_str());
        } else {
            positions.push_back(argv[i]);
        }
    }
    if (positions.size() != 3) {
        return usage("il faut l'hôte et le port du serveur, et le fichier des comptes");
    }
    r.fichier = positions[2];
    addrinfo indices{};
    indices.ai_family = AF_UNSPEC;
    indices.ai_socktype = SOCK_STREAM;
    const int e = ::getaddrinfo(positions[0], positions[1], &indices, &r.serveur);
    if (e != 0) {
        return usage((std::string("serveur introuvable : ") + gai_strerror(e)).c_str());
    }
    // Le relais ne parle qu'à la boucle locale, celle du serveur de test.
    for (const addrinfo* a = r.serveur; a != nullptr; a = a->ai_next) {
        if (!bouclelocale(a->ai_addr)) {
            ::freeaddrinfo(r.serveur);
            return usage("le serveur doit être sur la boucle locale");
        }
    }
    if (!ecouter(r)) {
        std::fprintf(stderr, "allers_retours : écoute impossible : %s\n", std::strerror(errno));
        ::freeaddrinfo(r.serveur);
        return 1;
    }
    std::printf("port %d\n", r.portEcoute);
    std::fflush(stdout);
    const std::string fin = relayer(r);
    for (Connexion& c : r.connexions) {
        ::close(c.client);
        ::close(c.serveur);
    }
    if (r.ecoute >= 0) {
        ::close(r.ecoute);
    }
    ::freeaddrinfo(r.serveur);
    if (!ecrireComptes(r, fin.c_str())) {
        std::fprintf(stderr, "allers_retours : %s non écrit : %s\n", r.fichier.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // Sans ReadyForQuery, la connexion a échoué : rien de la session n'est mesuré.
    return fin == "client" && r.pret ? 0 : 1;
}
