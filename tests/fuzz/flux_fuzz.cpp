// Cible de fuzzing des lectures de Flux. Le texte arrive en morceaux dont le
// fuzzer choisit les tailles (une socket SOCK_SEQPACKET rend un morceau par
// read), pour éprouver les nombres et les mots coupés entre deux lectures ;
// chaque lecture est comparée à un modèle qui voit tout le texte d'un coup.
#include "shell/texte/analyse.h"
#include "shell/texte/flux.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The operation's index is printed because the operations repeat in a cycle: it tells which step
// of the run diverged.
[[noreturn]] void echec(const char* quoi, std::size_t operation) {
    std::fprintf(stderr, "ÉCHEC %s (opération %zu)\n", quoi, operation);
    std::abort();
}

// Le modèle : tout le texte, une position, les sauts de ligne consommés.
struct Modele {
    // pos stays between 0 and texte.size(). lignes counts line breaks already passed, so the
    // current line is lignes + 1.
    std::string texte;
    std::size_t pos;
    long long lignes;
};

// The one place where pos moves, which keeps lignes in step with it. The caller must make sure
// that n bytes remain.
void avancer(Modele& m, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (m.texte[m.pos] == '\n') {
            ++m.lignes;
        }
        ++m.pos;
    }
}

bool modeleSauterBlancs(Modele& m) {
    while (m.pos < m.texte.size() && estBlanc(m.texte[m.pos])) {
        avancer(m, 1);
    }
    return m.pos < m.texte.size();
}

// analyser returns the number of bytes it used, 0 meaning failure. On failure the blanks stay
// consumed but the text after them does not, so the next operation meets it again.
template <typename T, std::size_t (*analyser)(const char*, const char*, T&)>
Lecture modeleNombre(Modele& m, T& valeur) {
    if (!modeleSauterBlancs(m)) {
        return Lecture::Fin;
    }
    const char* debut = m.texte.data() + m.pos;
    std::size_t n = analyser(debut, m.texte.data() + m.texte.size(), valeur);
    if (n == 0) {
        return Lecture::Echec;
    }
    avancer(m, n);
    return Lecture::Ok;
}

void modeleIgnorerLigne(Modele& m) {
    while (m.pos < m.texte.size()) {
        char c = m.texte[m.pos];
        avancer(m, 1);
        // The line break itself is consumed and counted before stopping; a last line without one
        // simply ends with the text.
        if (c == '\n') {
            return;
        }
    }
}

// Envoie le texte en morceaux ; le descripteur rendu lit un morceau par read.
int preparerMorceaux(const std::string& texte, const std::vector<std::size_t>& tailles) {
    int paire[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, paire) != 0) {
        std::perror("socketpair");
        std::abort();
    }
    // The whole text is sent before anything reads it, so the socket must hold it all: a blocking
    // send on a full buffer would wait for a reader that does not exist yet.
    int grand = 1 << 22;
    setsockopt(paire[1], SOL_SOCKET, SO_SNDBUF, &grand, sizeof grand);
    std::size_t fait = 0;
    for (std::size_t k = 0; fait < texte.size(); ++k) {
        // Once the chosen sizes run out, the rest goes in one piece: 10 bytes with sizes 4 and 3
        // are sent as 4, 3 and 3. n is never zero here, which matters because an empty packet
        // would read like the end of the stream.
        std::size_t n = k < tailles.size() ? tailles[k] : texte.size() - fait;
        if (n > texte.size() - fait) {
            n = texte.size() - fait;
        }
        if (::send(paire[1], texte.data() + fait, n, 0) != static_cast<ssize_t>(n)) {
            std::perror("send");
            std::abort();
        }
        fait += n;
    }
    ::shutdown(paire[1], SHUT_WR);
    ::close(paire[1]);
    // The sending end is closed, so reads return 0 after the last piece. The caller owns this
    // descriptor and must close it.
    return paire[0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    FuzzedDataProvider fdp(donnees, taille);
    std::vector<std::uint8_t> operations =
        fdp.ConsumeBytes<std::uint8_t>(fdp.ConsumeIntegralInRange<std::size_t>(1, 32));
    std::vector<std::size_t> tailles;
    std::size_t nbMorceaux = fdp.ConsumeIntegralInRange<std::size_t>(0, 16);
    for (std::size_t k = 0; k < nbMorceaux; ++k) {
        tailles.push_back(fdp.ConsumeIntegralInRange<std::size_t>(1, 64));
    }
    // Takes all that is left, so it must come after the other draws. Changing the order of the
    // draws would change what existing inputs mean.
    Modele m{fdp.ConsumeRemainingBytesAsString(), 0, 0};
    // Short input can leave no operation, and the loop below takes an index modulo their number.
    if (operations.empty()) {
        return 0;
    }

    int fd = preparerMorceaux(m.texte, tailles);
    std::unique_ptr<Flux> flux(new Flux);
    ouvrirFlux(*flux, fd, false);

    // Assez d'opérations pour tout consommer, même une valeur à la fois.
    std::size_t limite = 4 * m.texte.size() + 8;
    // A failed number leaves the position unchanged, so the end of the text may never be reached;
    // the limit then ends the loop, at 48 steps for 10 bytes.
    for (std::size_t i = 0; i < limite; ++i) {
        std::uint8_t op = operations[i % operations.size()];
        switch (op % 5) {
        case 0: {
            // Both values start at 7, so comparing them also checks what each reading leaves
            // behind when it returns Fin or Echec.
            std::int32_t a = 7, b = 7;
            Lecture la = lireEntier(*flux, a);
            Lecture lb = modeleNombre<std::int32_t, analyserEntier>(m, b);
            if (la != lb || a != b) {
                echec("lireEntier", i);
            }
            break;
        }
        case 1: {
            float a = 7, b = 7;
            Lecture la = lireDecimal(*flux, a);
            Lecture lb = modeleNombre<float, analyserDecimal>(m, b);
            if (la != lb || std::memcmp(&a, &b, sizeof a) != 0) {
                echec("lireDecimal", i);
            }
            break;
        }
        case 2: {
            // Capacité exacte sur le tas : un octet écrit au-delà est vu par ASan.
            std::size_t capacite = op / 5 % 24;
            // The remainder of op chose the operation and its quotient gives the capacity: 17
            // means lireMot with capacity 3. The word abcd must then leave ab and a null byte,
            // with longueur 4.
            std::unique_ptr<char[]> mot(new char[capacite == 0 ? 1 : capacite]);
            std::size_t longueur = 12345;
            Lecture la = lireMot(*flux, mot.get(), capacite, longueur);
            Lecture lb = modeleSauterBlancs(m) ? Lecture::Ok : Lecture::Fin;
            if (la != lb) {
                echec("lireMot (résultat)", i);
            }
            if (lb == Lecture::Ok) {
                std::size_t debut = m.pos;
                // The model consumes the whole word even when the buffer holds only part of it, so
                // the next reading must start after the word.
                while (m.pos < m.texte.size() && !estBlanc(m.texte[m.pos])) {
                    avancer(m, 1);
                }
                std::string attendu = m.texte.substr(debut, m.pos - debut);
                if (longueur != attendu.size()) {
                    echec("lireMot (longueur)", i);
                }
                if (capacite > 0) {
                    std::string garde = attendu.substr(0, capacite - 1);
                    // The extra byte includes the terminating null in the comparison.
                    if (std::memcmp(mot.get(), garde.c_str(), garde.size() + 1) != 0) {
                        echec("lireMot (octets gardés)", i);
                    }
                }
            }
            break;
        }
        case 3:
            ignorerLigne(*flux);
            modeleIgnorerLigne(m);
            break;
        default:
            if (sauterBlancs(*flux) != modeleSauterBlancs(m)) {
                echec("sauterBlancs", i);
            }
            break;
        }
        // Checked after each operation, whatever its result, so a line break missed or counted
        // twice shows at once.
        if (ligneCourante(*flux) != m.lignes + 1) {
            echec("ligneCourante", i);
        }
        // Operations go on after the end of the text until the list has been gone through once, or
        // limite is reached, so readings at the end of the stream are compared too.
        if (m.pos == m.texte.size() && i >= operations.size()) {
            break;
        }
    }
    ::close(fd);
    return 0;
}
