#include "mdp/preparation.h"

#include "shell/analyse.h"
#include "shell/console.h"
#include "shell/motdepasse.h"
#include "shell/sortie.h"
#include "shell/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* DOSSIER = "donnee";
constexpr const char* FICHIER = "donnee/mdp.txt";

// Une ligne tapée ; au-delà, sa longueur seule compte.
constexpr std::size_t TAILLE_LIGNE = 128;

void signalerFin() {
    avertir("Fin de l'entrée : rien n'a été écrit.\n");
}

// nullptr si le mot peut servir de mot de passe, sinon la raison du refus.
// « longueur » est la vraie longueur en octets ; au-delà de 19, « mot » peut
// n'en garder que le début.
const char* refusMotDePasse(const char* mot, std::size_t longueur) {
    if (longueur == 0) {
        return "il est vide.";
    }
    if (longueur >= TAILLE_MOT_MDP) {
        return "il dépasse 19 octets (une lettre accentuée en compte deux).";
    }
    for (std::size_t i = 0; i < longueur; ++i) {
        if (estBlanc(mot[i])) {
            // Le contrôle lit un mot : il s'arrêterait au premier blanc.
            return "il contient un espace ou un autre blanc.";
        }
        if (mot[i] == '\0') {
            return "il contient un caractère nul.";
        }
    }
    return nullptr;
}

// Un entier de 32 bits, seul sur la ligne (blancs autour admis).
bool lireDecalage(const char* ligne, std::size_t longueur, std::int32_t& decalage) {
    const char* fin = ligne + longueur;
    const char* p = ligne;
    while (p < fin && estBlanc(*p)) {
        ++p;
    }
    std::size_t n = analyserEntier(p, fin, decalage);
    if (n == 0) {
        return false;
    }
    for (p += n; p < fin; ++p) {
        if (!estBlanc(*p)) {
            return false;
        }
    }
    return true;
}

// Une saisie du mot de passe, sans écho sur un terminal ; faux à la fin de l'entrée.
bool saisirCache(const char* invite, char (&ligne)[TAILLE_LIGNE], std::size_t& longueur) {
    ecrire(invite);
    SaisieCachee cache;
    cacherSaisie(cache);
    Lecture lecture = saisirLigne(ligne, TAILLE_LIGNE, longueur);
    montrerSaisie(cache, lecture == Lecture::Ok);
    if (lecture != Lecture::Ok) {
        signalerFin();
        return false;
    }
    return true;
}

// Le mot deux fois, identique, et acceptable ; sinon un message et faux.
bool saisirMotDePasse(char (&mot)[TAILLE_LIGNE], std::size_t& longueur) {
    if (!saisirCache("Nouveau mot de passe : ", mot, longueur)) {
        return false;
    }
    const char* refus = refusMotDePasse(mot, longueur);
    if (refus != nullptr) {
        avertirf("Mot de passe refusé : %s Rien n'a été écrit.\n", refus);
        return false;
    }
    char confirmation[TAILLE_LIGNE];
    std::size_t longueurConfirmation = 0;
    if (!saisirCache("Retapez-le pour confirmer : ", confirmation, longueurConfirmation)) {
        return false;
    }
    if (longueurConfirmation != longueur || std::memcmp(confirmation, mot, longueur) != 0) {
        avertir("Les deux saisies diffèrent. Rien n'a été écrit.\n");
        return false;
    }
    return true;
}

// Redemande jusqu'à un entier valable : une faute de frappe ici ne doit pas
// obliger à retaper deux fois le mot de passe. Faux à la fin de l'entrée.
bool saisirDecalage(std::int32_t& decalage) {
    ecrire("Décalage des lettres (un entier, par exemple 3) : ");
    for (;;) {
        char ligne[TAILLE_LIGNE];
        std::size_t longueur = 0;
        if (saisirLigne(ligne, TAILLE_LIGNE, longueur) != Lecture::Ok) {
            signalerFin();
            return false;
        }
        if (longueur < TAILLE_LIGNE && lireDecalage(ligne, longueur, decalage)) {
            return true;
        }
        ecrire("Décalage invalide : tapez un entier de -2147483648 à 2147483647 : ");
    }
}

bool estDossier(const char* chemin) {
    struct stat etat;
    return ::stat(chemin, &etat) == 0 && S_ISDIR(etat.st_mode);
}

bool toutEcrire(int fd, const char* octets, std::size_t n) {
    while (n > 0) {
        ssize_t ecrit = ::write(fd, octets, n);
        if (ecrit < 0 && errno == EINTR) {
            continue;
        }
        if (ecrit <= 0) {
            return false;
        }
        octets += ecrit;
        n -= static_cast<std::size_t>(ecrit);
    }
    return true;
}

// Le renommage est durable une fois le dossier lui-même vidé sur le disque ;
// certains systèmes de fichiers refusent, le fichier est déjà en place.
void synchroniserDossier() {
    int fd = ::open(DOSSIER, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void signalerEchec(const char* etape, int numeroErreur) {
    avertirf("Écriture de %s impossible (%s : %s). Rien n'a été changé.\n", FICHIER, etape,
             std::strerror(numeroErreur));
}

// « motChiffre decalage\n » à la place de donnee/mdp.txt ; faux, avec un message
// et sans rien laisser derrière, si une étape échoue. Le mot fait 19 octets au plus.
bool ecrireFichierMDP(const char* motChiffre, std::int32_t decalage, bool& remplace) {
    // 19 octets, un blanc, 11 au plus pour le décalage, le saut de ligne.
    char contenu[40];
    int n = std::snprintf(contenu, sizeof contenu, "%s %d\n", motChiffre, decalage);
    struct stat ancien;
    remplace = ::lstat(FICHIER, &ancien) == 0;
    // Un nom unique à côté du fichier : le rename ne traverse pas de système de
    // fichiers, et deux préparations simultanées ne se marchent pas dessus.
    char temporaire[] = "donnee/.mdp.txt.XXXXXX";
    int fd = ::mkstemp(temporaire);
    if (fd < 0) {
        signalerEchec("création du fichier temporaire", errno);
        return false;
    }
    const char* etape = nullptr;
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        etape = "fchmod";
    } else if (!toutEcrire(fd, contenu, static_cast<std::size_t>(n))) {
        etape = "write";
    } else if (::fsync(fd) != 0) {
        etape = "fsync";
    }
    int erreur = errno;
    if (::close(fd) != 0 && etape == nullptr) {
        etape = "close";
        erreur = errno;
    }
    if (etape == nullptr && ::rename(temporaire, FICHIER) != 0) {
        etape = "rename";
        erreur = errno;
    }
    if (etape != nullptr) {
        ::unlink(temporaire);
        signalerEchec(etape, erreur);
        return false;
    }
    synchroniserDossier();
    return true;
}

} // namespace

int preparerMotDePasse() {
    if (!estDossier(DOSSIER)) {
        avertir("Pas de dossier donnee/ ici : lancez magasin-mdp dans le dossier où vous lancez "
                "magasin. Rien n'a été écrit.\n");
        return 1;
    }
    ecrire("Préparation du mot de passe responsable (donnee/mdp.txt).\n");
    char mot[TAILLE_LIGNE];
    std::size_t longueur = 0;
    if (!saisirMotDePasse(mot, longueur)) {
        return 1;
    }
    std::int32_t decalage = 0;
    if (!saisirDecalage(decalage)) {
        return 1;
    }
    // Le fichier garde le mot déjà décalé : le contrôle décale la saisie de la
    // même façon et compare.
    dechiffrerCesar(mot, decalage);
    bool remplace = false;
    if (!ecrireFichierMDP(mot, decalage, remplace)) {
        return 1;
    }
    ecriref("Mot de passe enregistré dans %s%s.\n", FICHIER,
            remplace ? " (l'ancien est remplacé)" : "");
    ecriref("Il contient le mot chiffré par le décalage %d, suivi de ce décalage.\n", decalage);
    ecrire("Seul son propriétaire peut le lire (permissions 0600).\n");
    return 0;
}
