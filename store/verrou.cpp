#include "store/verrou.h"

#include "shell/sortie.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr const char* DOSSIER_DONNEE = "donnee";

void signalerSansVerrou(int erreur) {
    avertirf("Attention : donnee/ ne peut pas être verrouillé (%s) : la sauvegarde se fait sans "
             "verrou.\n",
             std::strerror(erreur));
}

} // namespace

void verrouillerDonnee(VerrouDonnee& verrou) {
    verrou.fd = ::open(DOSSIER_DONNEE, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (verrou.fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            signalerSansVerrou(errno);
        }
        return;
    }
    while (::flock(verrou.fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            signalerSansVerrou(errno);
            ::close(verrou.fd);
            verrou.fd = -1;
            return;
        }
    }
}

void deverrouillerDonnee(VerrouDonnee& verrou) {
    if (verrou.fd >= 0) {
        // Fermer le dossier rend le verrou.
        ::close(verrou.fd);
        verrou.fd = -1;
    }
}
