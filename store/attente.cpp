/*
 * Writes a record of a save to disk before the save touches its data, and finds and reads back the
 * records left by saves that were cut short. commencerAvance reserves the memory and sets the
 * identity, the parts and the line can then be filled in, ecrireAvance writes the record, and
 * finirAvance removes it or leaves it and releases the memory. To resume, listerAttentes gives the
 * names and lireAttente locks and parses one. The flock held through Attente::fd tells a save
 * under way from an abandoned one. formaterAttente and analyserAttente must keep the same field
 * order.
 */
#include "store/attente.h"

#include "shell/texte/ajout_texte.h"
#include "shell/texte/flux.h"
#include "shell/texte/sortie.h"
#include "store/disque/remplacement.h"
#include "store/tables/reserve.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* DOSSIER = "donnee";
constexpr const char* PREFIXE = ".attente-";
constexpr const char* SUFFIXE_PARTIEL = ".partiel";
constexpr const char* ENTETE = "magasin-attente 1";

// A finished record has at least one character after the prefix and does not end in the partial
// suffix, so a record still being written is not offered for resuming.
bool estAttente(const char* nom) {
    std::size_t n = std::strlen(nom);
    std::size_t p = std::strlen(PREFIXE);
    std::size_t s = std::strlen(SUFFIXE_PARTIEL);
    return n > p && std::strncmp(nom, PREFIXE, p) == 0 &&
           !(n > s && std::strcmp(nom + n - s, SUFFIXE_PARTIEL) == 0);
}

// Des octets tels quels après leur longueur.
bool ajouterOctets(char* t, std::size_t cap, std::size_t& l, const char* octets, std::size_t n) {
    // At least one byte stays free after the copy: with cap 10 and l 4, five bytes fit and six are
    // refused. The subtraction relies on l never exceeding cap.
    if (n >= cap - l) {
        return false;
    }
    std::memcpy(t + l, octets, n);
    l += n;
    return true;
}

// A part that the save does not write adds nothing and counts as a success. The content follows
// its length as raw bytes, so it may hold blanks and newlines without confusing the reader.
bool ecrirePartie(char* t, std::size_t cap, std::size_t& l, const char* nom,
                  const PartieAttente& p) {
    return !p.ecrite ||
           (ajouterTexte(t, cap, l, "partie %s %d %llu %llu %llu %llu %d %zu\n", nom,
                         p.present ? 1 : 0, static_cast<unsigned long long>(p.avant.taille),
                         static_cast<unsigned long long>(p.avant.hachage),
                         static_cast<unsigned long long>(p.apres.taille),
                         static_cast<unsigned long long>(p.apres.hachage), p.copierAvant ? 1 : 0,
                         p.longueur) &&
            ajouterOctets(t, cap, l, p.contenu, p.longueur));
}

bool formaterAttente(const Attente& a, TexteAttente& texte, std::size_t& l) {
    char* t = texte.octets;
    const std::size_t cap = sizeof texte.octets;
    l = 0;
    bool tient =
        ajouterTexte(t, cap, l, "%s\nid %s\nquand %lld\ndemeure %s\n", ENTETE, a.id,
                     static_cast<long long>(a.quand), a.serveur ? "serveur" : "fichiers") &&
        ecrirePartie(t, cap, l, "articles", a.articles) &&
        ecrirePartie(t, cap, l, "clients", a.clients);
    // The hash of the line goes before the line itself, so that analyserAttente can check the
    // bytes before it copies them.
    if (tient && a.longueurLigne > 0) {
        Empreinte e = empreinteOctets(a.ligne, a.longueurLigne);
        tient =
            ajouterTexte(t, cap, l, "%s %llu %llu\nligne %zu\n", a.ligneEtat ? "etat" : "commande",
                         static_cast<unsigned long long>(a.tailleCommandesAvant),
                         static_cast<unsigned long long>(e.hachage), a.longueurLigne) &&
            ajouterOctets(t, cap, l, a.ligne, a.longueurLigne);
    }
    std::size_t reste = 0;
    // ecrireChangement counts from zero in the space it is given, so it receives the rest of the
    // buffer and its length is added to l afterwards.
    tient = tient && ecrireChangement(*a.changement, t + l, cap - l, reste);
    l += tient ? reste : 0;
    return tient;
}

// La lecture d'un enregistrement : des mots et des nombres séparés d'un blanc.
struct Curseur {
    const char* p;
    const char* fin;
    bool lu;
};

// Takes the word and exactly one separator: "id" followed by a blank moves p by 3. The strict size
// test makes c.p[n] readable. A failure leaves p in place and lu false, and later reads then fail
// too, so callers can chain reads and test once.
bool motLu(Curseur& c, const char* mot) {
    std::size_t n = std::strlen(mot);
    c.lu = c.lu && static_cast<std::size_t>(c.fin - c.p) > n && std::memcmp(c.p, mot, n) == 0 &&
           (c.p[n] == ' ' || c.p[n] == '\n');
    c.p += c.lu ? n + 1 : 0;
    return c.lu;
}

// Just one separator is consumed after the number, which matters before raw bytes: on "5\nabcde"
// the cursor ends on the "a". A number that overflows or has no separator after it clears lu.
template <typename Entier> Entier entierLu(Curseur& c) {
    Entier v = 0;
    if (c.lu) {
        auto [q, ec] = std::from_chars(c.p, c.fin, v);
        c.lu = ec == std::errc() && q < c.fin && (*q == ' ' || *q == '\n');
        c.p = c.lu ? q + 1 : c.p;
    }
    return v;
}

bool partieLue(Curseur& c, const char* nom, PartieAttente& p) {
    // The words are tried on a copy, because an absent part is normal: c then stays where it was,
    // still valid, for the next field. If reading had already failed, c.lu stays false and the
    // caller sees it at the end.
    Curseur essai = c;
    p.ecrite = motLu(essai, "partie") && motLu(essai, nom);
    if (!p.ecrite) {
        return true;
    }
    c = essai;
    p.present = entierLu<int>(c) == 1;
    p.avant.taille = entierLu<std::uint64_t>(c);
    p.avant.hachage = entierLu<std::uint64_t>(c);
    p.apres.taille = entierLu<std::uint64_t>(c);
    p.apres.hachage = entierLu<std::uint64_t>(c);
    p.copierAvant = entierLu<int>(c) == 1;
    p.longueur = entierLu<std::size_t>(c);
    // The announced length is checked against what remains before the content is hashed or
    // skipped. contenu points into the text being read, so that buffer must outlive the part.
    c.lu = c.lu && static_cast<std::size_t>(c.fin - c.p) >= p.longueur;
    p.contenu = c.p;
    c.p += c.lu ? p.longueur : 0;
    // Le contenu est celui de l'empreinte d'après, ou l'enregistrement est abîmé.
    Empreinte e = c.lu ? empreinteOctets(p.contenu, p.longueur) : Empreinte{0, 0};
    c.lu = c.lu && e.taille == p.apres.taille && e.hachage == p.apres.hachage;
    return c.lu;
}

// Reads the fields in the order formaterAttente wrote them. On a false result, a and lu may be
// partly filled and must not be used.
bool analyserAttente(const char* texte, std::size_t longueur, Attente& a, Changement& lu) {
    Curseur c{texte, texte + longueur, true};
    std::size_t n = std::strlen(ENTETE);
    // The newline is part of the test: a first line ending in "12" instead of "1" is another
    // version and is refused.
    c.lu = longueur > n && std::memcmp(texte, ENTETE, n) == 0 && texte[n] == '\n';
    c.p += c.lu ? n + 1 : 0;
    motLu(c, "id");
    // The identifier runs to the end of its line and must have from 1 to sizeof a.id - 1
    // characters, which leaves room for the terminator.
    const char* finId =
        c.lu ? static_cast<const char*>(std::memchr(c.p, '\n', c.fin - c.p)) : nullptr;
    c.lu = finId != nullptr && finId > c.p && static_cast<std::size_t>(finId - c.p) < sizeof a.id;
    if (!c.lu) {
        return false;
    }
    std::memcpy(a.id, c.p, finId - c.p);
    a.id[finId - c.p] = '\0';
    c.p = finId + 1;
    motLu(c, "quand");
    a.quand = static_cast<std::time_t>(entierLu<long long>(c));
    a.ecrite = timespec{a.quand, 0};
    motLu(c, "demeure");
    // Each of the two words is tried from the same place. The first try uses a copy, since a
    // failed motLu would leave c unusable for the second.
    Curseur serveur = c;
    a.serveur = motLu(serveur, "serveur");
    c.lu = c.lu && (a.serveur || motLu(c, "fichiers"));
    c.p = a.serveur ? serveur.p : c.p;
    partieLue(c, "articles", a.articles);
    partieLue(c, "clients", a.clients);
    a.longueurLigne = 0;
    a.ligneEtat = false;
    // The same method for an optional line: with neither word present, c has not moved and the
    // change is read from there.
    Curseur essai = c;
    Curseur etat = c;
    a.ligneEtat = c.lu && motLu(etat, "etat");
    if (c.lu && (a.ligneEtat || motLu(essai, "commande"))) {
        c = a.ligneEtat ? etat : essai;
        a.tailleCommandesAvant = entierLu<std::uint64_t>(c);
        std::uint64_t hachage = entierLu<std::uint64_t>(c);
        motLu(c, "ligne");
        std::size_t l = entierLu<std::size_t>(c);
        // The bounds come before the hash, which reads l bytes. The line is then copied without a
        // terminator: longueurLigne alone says where it ends.
        c.lu = c.lu && l > 0 && l < sizeof a.ligne && static_cast<std::size_t>(c.fin - c.p) >= l &&
               empreinteOctets(c.p, l).hachage == hachage;
        if (!c.lu) {
            return false;
        }
        std::memcpy(a.ligne, c.p, l);
        a.longueurLigne = l;
        c.p += l;
    }
    return c.lu && lireChangement(c.p, static_cast<std::size_t>(c.fin - c.p), lu);
}

} // namespace

void identifiantSauvegarde(char (&id)[TAILLE_IDENTIFIANT]) {
    unsigned char octets[16] = {};
    if (::getrandom(octets, sizeof octets, 0) != static_cast<ssize_t>(sizeof octets)) {
        // Sans aléa du noyau : l'heure fine et le processus restent uniques ici.
        timespec t;
        ::clock_gettime(CLOCK_REALTIME, &t);
        std::snprintf(id, sizeof id, "%lx-%lx-%x", static_cast<long>(t.tv_sec),
                      static_cast<long>(t.tv_nsec), static_cast<unsigned>(::getpid()));
        return;
    }
    // Sixteen bytes give 32 digits, a byte of 10 becoming "0a". Each call also writes a
    // terminator, which the next pair overwrites and the last one leaves in place.
    for (std::size_t i = 0; i < sizeof octets; ++i) {
        std::snprintf(id + 2 * i, 3, "%02x", octets[i]);
    }
}

bool empreinteActuelle(const char* chemin, bool& present, Empreinte& empreinte, int& erreur) {
    int fd = ouvrirFichierOrdinaire(chemin, erreur);
    present = fd >= 0;
    empreinte = Empreinte{0, 0};
    if (fd < 0) {
        // A missing file is a valid answer: the result is true, present is false and the
        // fingerprint is zero. Other opening failures give false.
        return erreur == ENOENT;
    }
    bool lu = prendreEmpreinte(fd, empreinte, erreur);
    ::close(fd);
    return lu;
}

// The order is what protects the record: lock, write, fsync, rename, then sync the folder. The
// final name thus appears only over complete content, and the lock, tied to the open file and not
// to its name, survives the rename.
bool ecrireAttente(Attente& a, TexteAttente& texte, int& erreur) {
    std::size_t longueur = 0;
    if (!formaterAttente(a, texte, longueur)) {
        erreur = ENOBUFS;
        return false;
    }
    std::tm utc;
    char date[24] = "";
    std::time_t secondes = a.ecrite.tv_sec;
    if (::gmtime_r(&secondes, &utc) != nullptr) {
        std::strftime(date, sizeof date, "%Y%m%dT%H%M%S", &utc);
    }
    // The nanoseconds are padded to nine digits so that the order of names is the order of time:
    // 000000042 sorts before 000000100, whereas 42 would sort after 100.
    std::snprintf(a.chemin, sizeof a.chemin, "%s/%s%s.%09ldZ-%s", DOSSIER, PREFIXE, date,
                  static_cast<long>(a.ecrite.tv_nsec), a.id);
    char partiel[TAILLE_CHEMIN + 16];
    std::snprintf(partiel, sizeof partiel, "%s%s", a.chemin, SUFFIXE_PARTIEL);
    // O_EXCL makes the creation fail if the name exists, so two writers cannot share one temporary
    // file.
    int fd = ::open(partiel, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        erreur = errno;
        return false;
    }
    // Tenu jusqu'à la fin de la sauvegarde : personne ne la reprend en route.
    bool ecrit = ::flock(fd, LOCK_EX) == 0 || (erreur = errno, false);
    ecrit = ecrit && ecrireTout(fd, texte.octets, longueur, erreur);
    // Without this step before the rename, a power cut could leave the final name on content that
    // never reached the disk.
    if (ecrit && ::fsync(fd) != 0) {
        erreur = errno;
        ecrit = false;
    }
    if (ecrit && ::rename(partiel, a.chemin) != 0) {
        erreur = errno;
        ecrit = false;
    }
    if (!ecrit) {
        ::unlink(partiel);
        ::close(fd);
        // An empty path tells retirerAttente that there is no file to delete.
        a.chemin[0] = '\0';
        return false;
    }
    a.fd = fd;
    synchroniserDossierDe(a.chemin);
    return true;
}

// The file is deleted while the lock is still held. Released first, it could be taken and resumed
// by another process although its save is finished.
void retirerAttente(Attente& a) {
    if (a.chemin[0] != '\0' && ::unlink(a.chemin) == 0) {
        synchroniserDossierDe(a.chemin);
    }
    lacherAttente(a);
}

void lacherAttente(Attente& a) {
    if (a.fd >= 0) {
        ::close(a.fd);
    }
    // Closing the descriptor gives up the lock; -1 makes a second call do nothing and avoids
    // closing a number reused since.
    a.fd = -1;
}

std::int32_t listerAttentes(char (*noms)[TAILLE_CHEMIN], std::int32_t max) {
    DIR* d = ::opendir(DOSSIER);
    if (d == nullptr) {
        return 0;
    }
    std::int32_t n = 0;
    while (dirent* e = ::readdir(d)) {
        if (!estAttente(e->d_name)) {
            continue;
        }
        // Les « max » plus petits noms, dans l'ordre, par insertion.
        char nom[TAILLE_CHEMIN];
        std::snprintf(nom, sizeof nom, "%s/%s", DOSSIER, e->d_name);
        // readdir follows no useful order, so the array is kept sorted as names arrive. With max 2
        // and names C, A, B, it holds C, then A C, then A B: C drops off the end, and the result
        // is still 3, which tells the caller that more remain.
        std::int32_t garde = n < max ? n : max;
        std::int32_t i = garde;
        while (i > 0 && std::strcmp(noms[i - 1], nom) > 0) {
            --i;
        }
        if (i < max) {
            std::int32_t dernier = garde < max ? garde : max - 1;
            std::memmove(noms[i + 1], noms[i], (dernier - i) * sizeof noms[0]);
            std::memcpy(noms[i], nom, sizeof nom);
        }
        ++n;
    }
    ::closedir(d);
    return n;
}

bool attentesPresentes() {
    DIR* d = ::opendir(DOSSIER);
    if (d == nullptr) {
        return false;
    }
    bool trouve = false;
    while (dirent* e = trouve ? nullptr : ::readdir(d)) {
        // Partial records count here, unlike in listerAttentes. The loop stops at the first match.
        trouve = std::strncmp(e->d_name, PREFIXE, std::strlen(PREFIXE)) == 0;
    }
    ::closedir(d);
    return trouve;
}

namespace {

// Sans le verrou de donnee/, un enregistrement à moitié écrit n'est à
// personne que si son écrivain ne le tient plus et qu'il date : entre sa
// création et son verrou, il n'a que quelques microsecondes.
bool abandonne(int dossier, const char* nom) {
    int fd = ::openat(dossier, nom, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat etat;
    // The lock attempt does not wait: a writer still at work holds it and the answer is false. A
    // file 10 seconds old is still kept, one of 11 seconds can go. The close below releases the
    // lock taken for the test.
    bool libre = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &etat) == 0 &&
                 std::time(nullptr) - etat.st_mtime > 10;
    ::close(fd);
    return libre;
}

} // namespace

void nettoyerAttentesPartielles(bool sousVerrou) {
    DIR* d = ::opendir(DOSSIER);
    if (d == nullptr) {
        return;
    }
    bool enleve = false;
    const std::size_t p = std::strlen(PREFIXE);
    const std::size_t s = std::strlen(SUFFIXE_PARTIEL);
    while (dirent* e = ::readdir(d)) {
        std::size_t n = std::strlen(e->d_name);
        if (n > p + s && std::strncmp(e->d_name, PREFIXE, p) == 0 &&
            std::strcmp(e->d_name + n - s, SUFFIXE_PARTIEL) == 0 &&
            (sousVerrou || abandonne(::dirfd(d), e->d_name))) {
            // The deletion stands first in the test on purpose: with enleve on the left, the first
            // success would short-circuit the deletions that follow.
            enleve = ::unlinkat(::dirfd(d), e->d_name, 0) == 0 || enleve;
        }
    }
    ::closedir(d);
    // One sync after the loop covers all the deletions, and none is done when nothing was removed.
    if (enleve) {
        synchroniserDossierDe(CHEMIN_CLIENTS);
    }
}

bool lireAttente(const char* chemin, Attente& a, Changement& lu, TexteAttente& texte, int& erreur) {
    a.changement = &lu;
    a.fd = -1;
    int fd = ouvrirFichierOrdinaire(chemin, erreur);
    if (fd < 0) {
        return false;
    }
    // En route (sa sauvegarde le tient), ou enlevé entre-temps par elle.
    struct stat etat;
    // The lock comes before the fstat: the saver may have deleted the file between our open and
    // our lock, and a link count of 0 then shows that the descriptor leads to a record already
    // finished.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &etat) != 0 || etat.st_nlink == 0) {
        erreur = errno == EWOULDBLOCK ? EBUSY : ENOENT;
        ::close(fd);
        return false;
    }
    std::size_t l = 0;
    // A read may return less than asked or be interrupted, hence the loop up to end of file. A
    // full buffer is refused as too large, since nothing then shows whether more bytes follow.
    for (;;) {
        ssize_t n = ::read(fd, texte.octets + l, sizeof texte.octets - l);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            erreur = n < 0 ? errno : 0;
            break;
        }
        l += static_cast<std::size_t>(n);
        if (l == sizeof texte.octets) {
            erreur = EFBIG;
            break;
        }
    }
    std::snprintf(a.chemin, sizeof a.chemin, "%s", chemin);
    // The descriptor now belongs to a, so on a parsing failure lacherAttente closes it and
    // releases the lock. The file itself stays in place.
    a.fd = fd;
    if (erreur == 0 && !analyserAttente(texte.octets, l, a, lu)) {
        erreur = EINVAL;
    }
    if (erreur != 0) {
        lacherAttente(a);
        return false;
    }
    return true;
}

void texteDateAttente(std::time_t quand, char (&texte)[32]) {
    std::tm local;
    if (::localtime_r(&quand, &local) == nullptr ||
        std::strftime(texte, sizeof texte, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        // A date that cannot be converted is shown as its raw number of seconds, so the text is
        // filled in either case.
        std::snprintf(texte, sizeof texte, "%lld", static_cast<long long>(quand));
    }
}

void annoncerProtection(const EtatProtection& etat) {
    if (etat.protection == Protection::LectureSeule) {
        avertir("Attention : donnee/ en lecture seule : cette sauvegarde n'est pas protégée "
                "contre une coupure.\n");
    }
}

void commencerAvance(Avance& v, const Changement& changement, bool serveur) {
    v.etat = EtatProtection{Protection::Aucune, 0};
    v.texte = nullptr;
    v.attente = reserver<Attente>();
    if (v.attente != nullptr) {
        v.texte = reserver<TexteAttente>();
    }
    // This single test covers both reservations, because texte is not even requested when attente
    // failed. finirAvance is still needed afterwards to release what was obtained.
    if (v.texte == nullptr) {
        v.etat = EtatProtection{Protection::Impossible, ENOMEM};
        return;
    }
    Attente& a = *v.attente;
    identifiantSauvegarde(a.id);
    ::clock_gettime(CLOCK_REALTIME, &a.ecrite);
    a.quand = a.ecrite.tv_sec;
    a.serveur = serveur;
    a.articles.ecrite = false;
    a.clients.ecrite = false;
    a.longueurLigne = 0;
    a.ligneEtat = false;
    a.chemin[0] = '\0';
    a.fd = -1;
    // Only the address is kept: the change must outlive v, and its content is read when
    // ecrireAvance formats it.
    a.changement = &changement;
}

bool ecrireAvance(Avance& v) {
    // This test must come first: after a failed reservation v.attente may be null, and the next
    // line dereferences it.
    if (v.etat.protection == Protection::Impossible) {
        return false;
    }
    if (changementVide(*v.attente->changement)) {
        return true;
    }
    int erreur = 0;
    if (ecrireAttente(*v.attente, *v.texte, erreur)) {
        v.etat.protection = Protection::Ecrite;
    } else if (erreur == EACCES || erreur == EROFS || erreur == EPERM) {
        // The save goes ahead without a record in this case, so the function returns true;
        // annoncerProtection tells the user.
        v.etat.protection = Protection::LectureSeule;
    } else {
        v.etat = EtatProtection{Protection::Impossible, erreur};
        return false;
    }
    return true;
}

// garder, or a state other than Ecrite, leaves any file in place and only closes the descriptor.
// The null test covers a reservation that failed in commencerAvance.
void finirAvance(Avance& v, bool garder) {
    if (v.etat.protection == Protection::Ecrite && !garder) {
        retirerAttente(*v.attente);
    } else if (v.attente != nullptr) {
        lacherAttente(*v.attente);
    }
    rendre(v.texte);
    rendre(v.attente);
}
