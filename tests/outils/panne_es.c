/* Fait échouer le N-ième appel d'une fonction d'écriture, pour éprouver les
 * sauvegardes sur de vraies erreurs d'entrée-sortie (disque plein, erreur du
 * support). Chargée par LD_PRELOAD devant la bibliothèque C, réglée par
 * l'environnement :
 *   MAGASIN_PANNE_APPEL   write (write et pwrite), fsync, rename, ftruncate,
 *                         posix_fallocate ou link
 *   MAGASIN_PANNE_RANG    N, depuis 1 : le N-ième appel de cette fonction échoue
 *   MAGASIN_PANNE_ERREUR  le numéro errno qu'il rend
 *   MAGASIN_PANNE_TEMOIN  fichier créé au moment de la panne (sinon rien
 *                         n'a échoué : N dépasse le nombre d'appels)
 * Seuls comptent les appels sur un fichier ordinaire hors des descripteurs
 * standard : ni le dialogue, ni le fsync d'un dossier. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static long appelsVus;

static int sePrete(const char *nom) {
    const char *appel = getenv("MAGASIN_PANNE_APPEL");
    const char *rang = getenv("MAGASIN_PANNE_RANG");
    if (appel == NULL || rang == NULL || strcmp(appel, nom) != 0) {
        return 0;
    }
    if (++appelsVus != atol(rang)) {
        return 0;
    }
    const char *temoin = getenv("MAGASIN_PANNE_TEMOIN");
    if (temoin != NULL) {
        int fd = open(temoin, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
        }
    }
    return 1;
}

static int erreurVoulue(void) {
    const char *e = getenv("MAGASIN_PANNE_ERREUR");
    return e != NULL ? atoi(e) : EIO;
}

static int ordinaire(int fd) {
    struct stat etat;
    return fd > 2 && fstat(fd, &etat) == 0 && S_ISREG(etat.st_mode);
}

/* Vrai si cet appel sur « fd » (ou sans descripteur : fd = -1) doit échouer. */
static int enPanne(const char *nom, int fd) {
    return (fd == -1 || ordinaire(fd)) && sePrete(nom);
}

/* La vraie fonction de la bibliothèque C (memcpy : ISO C ne convertit pas un
 * pointeur d'objet en pointeur de fonction). */
#define SUIVANT(nom, vrai)                                                                      \
    __typeof__(&nom) vrai;                                                                       \
    do {                                                                                         \
        void *trouve = dlsym(RTLD_NEXT, #nom);                                                   \
        memcpy(&vrai, &trouve, sizeof vrai);                                                     \
    } while (0)

ssize_t write(int fd, const void *octets, size_t n) {
    if (enPanne("write", fd)) {
        errno = erreurVoulue();
        return -1;
    }
    SUIVANT(write, vrai);
    return vrai(fd, octets, n);
}

ssize_t pwrite(int fd, const void *octets, size_t n, off_t position) {
    if (enPanne("write", fd)) {
        errno = erreurVoulue();
        return -1;
    }
    SUIVANT(pwrite, vrai);
    return vrai(fd, octets, n, position);
}

ssize_t pwrite64(int fd, const void *octets, size_t n, off_t position) {
    return pwrite(fd, octets, n, position);
}

int fsync(int fd) {
    if (enPanne("fsync", fd)) {
        errno = erreurVoulue();
        return -1;
    }
    SUIVANT(fsync, vrai);
    return vrai(fd);
}

int ftruncate(int fd, off_t longueur) {
    if (enPanne("ftruncate", fd)) {
        errno = erreurVoulue();
        return -1;
    }
    SUIVANT(ftruncate, vrai);
    return vrai(fd, longueur);
}

int ftruncate64(int fd, off_t longueur) {
    return ftruncate(fd, longueur);
}

int posix_fallocate(int fd, off_t debut, off_t longueur) {
    if (enPanne("posix_fallocate", fd)) {
        return erreurVoulue(); /* rendue, pas mise dans errno */
    }
    SUIVANT(posix_fallocate, vrai);
    return vrai(fd, debut, longueur);
}

int posix_fallocate64(int fd, off_t debut, off_t longueur) {
    return posix_fallocate(fd, debut, longueur);
}

int rename(const char *de, const char *vers) {
    if (enPanne("rename", -1)) {
        errno = erreurVoulue();
        return -1;
    }
    SUIVANT(rename, vrai);
    return vrai(de, vers);
}

int link(const char *de, const char *vers) {
    if (enPanne("link", -1)) {
        errno = erreurVoulue();
        return -1;
    }
    SUIVANT(link, vrai);
    return vrai(de, vers);
}
