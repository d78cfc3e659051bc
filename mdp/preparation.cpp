#include "mdp/preparation.h"

#include "shell/dialogue/console.h"
#include "shell/dialogue/motdepasse.h"
#include "shell/texte/analyse.h"
#include "shell/texte/chemins.h"
#include "shell/texte/sortie.h"
#include "store/disque/remplacement.h"
#include "store/disque/verrou.h"

#include <cerrno>
#include <crypt.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Une ligne tapée, assez pour le plus long mot de passe ; au-delà, sa
// longueur seule compte.
constexpr std::size_t TAILLE_LIGNE = LONGUEUR_MAX_MDP + 1;

void signalerFin() {
    avertir("Fin de l'entrée : rien n'a été écrit.\n");
}

// nullptr si le mot peut servir de mot de passe, sinon la raison du refus.
// « longueur » est la vraie longueur en octets ; au-delà de la limite du
// format, « mot » peut n'en garder que le début.
const char* refusMotDePasse(const char* mot, std::size_t longueur, FormatFichierMDP format) {
    if (longueur == 0) {
        return "il est vide.";
    }
    if (format == FormatFichierMDP::Cesar && longueur > LONGUEUR_MAX_CESAR) {
        return "il dépasse 19 octets (une lettre accentuée en compte deux).";
    }
    if (longueur > LONGUEUR_MAX_MDP) {
        return "il dépasse 128 octets (une lettre accentuée en compte deux).";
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
    if (saisirSecret(FormeSecret::Ligne, ligne, TAILLE_LIGNE, longueur) != Lecture::Ok) {
        signalerFin();
        return false;
    }
    return true;
}

// Le mot deux fois, identique, et acceptable ; sinon un message et faux.
bool saisirMotDePasse(FormatFichierMDP format, char (&mot)[TAILLE_LIGNE], std::size_t& longueur) {
    if (!saisirCache("Nouveau mot de passe : ", mot, longueur)) {
        return false;
    }
    const char* refus = refusMotDePasse(mot, longueur, format);
    if (refus != nullptr) {
        avertirf("Mot de passe refusé : %s Rien n'a été écrit.\n", refus);
        return false;
    }
    char confirmation[TAILLE_LIGNE];
    std::size_t longueurConfirmation = 0;
    if (!saisirCache("Retapez-le pour confirmer : ", confirmation, longueurConfirmation)) {
        return false;
    }
    bool identiques =
        longueurConfirmation == longueur && std::memcmp(confirmation, mot, longueur) == 0;
    explicit_bzero(confirmation, sizeof confirmation);
    if (!identiques) {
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

// « etape » : ce qui a échoué avant même l'écriture (le calcul de
// l'empreinte), nullptr pour l'écriture elle-même.
void signalerEchec(const char* etape, int numeroErreur) {
    avertirf("Écriture de %s impossible (%s%s%s). Rien n'a été changé.\n", CHEMIN_MDP,
             etape != nullptr ? etape : "", etape != nullptr ? " : " : "",
             texteErreur(numeroErreur));
}

// L'empreinte de « mot », par la méthode que la bibliothèque préfère (yescrypt
// sur Debian) et un sel neuf tiré du système ; faux, avec un message, si la
// bibliothèque refuse.
bool calculerEmpreinte(const char* mot, char (&empreinte)[CRYPT_OUTPUT_SIZE]) {
    char sel[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, sel, sizeof sel) == nullptr) {
        signalerEchec("crypt_gensalt", errno);
        return false;
    }
    struct crypt_data calcul = {};
    const char* resultat = crypt_rn(mot, sel, &calcul, sizeof calcul);
    if (resultat == nullptr) {
        signalerEchec("crypt", errno);
    } else {
        std::snprintf(empreinte, sizeof empreinte, "%s", resultat);
    }
    explicit_bzero(&calcul, sizeof calcul);
    return resultat != nullptr;
}

// « contenu » (n octets) à la place de donnee/mdp.txt, par le remplacement sûr
// des fichiers de données (temporaire, fsync, rename, lien suivi, propriétaire
// gardé), toujours en 0600 et même si l'ancien était en lecture seule ; faux,
// avec un message et sans rien laisser derrière, si une étape échoue.
bool ecrireFichierMDP(const char* contenu, std::size_t n, bool& remplace) {
    Cible cible;
    int erreur = 0;
    if (!trouverCible(CHEMIN_MDP, cible, erreur)) {
        signalerEchec(nullptr, erreur);
        return false;
    }
    remplace = cible.existe;
    cible.mode = S_IRUSR | S_IWUSR;
    // Sous le verrou des caisses : les temporaires laissés par une écriture
    // tuée sont enlevés sans risque d'enlever celui d'une autre en cours.
    VerrouDonnee verrou;
    verrouillerDonnee(verrou);
    int retour = 0;
    bool ecrit = remplacerFichier(cible, contenu, n, erreur, &retour);
    deverrouillerDonnee(verrou);
    if (!ecrit) {
        signalerEchec(nullptr, erreur);
        if (retour != 0) {
            avertirf("Attention : l'ancien %s n'a pas pu être remis en place (%s) : il peut être "
                     "incomplet.\n",
                     CHEMIN_MDP, texteErreur(retour));
        }
        return false;
    }
    return true;
}

void signalerEnregistrement(bool remplace) {
    ecriref("Mot de passe enregistré dans %s%s.\n", CHEMIN_MDP,
            remplace ? " (l'ancien est remplacé)" : "");
}

// L'ancien format : le fichier garde le mot déjà décalé, le contrôle décale
// la saisie de la même façon et compare. Le mot fait 19 octets au plus.
int enregistrerCesar(char* mot) {
    std::int32_t decalage = 0;
    if (!saisirDecalage(decalage)) {
        return 1;
    }
    dechiffrerCesar(mot, decalage);
    // 19 octets, un blanc, 11 au plus pour le décalage, le saut de ligne.
    char contenu[40];
    int n = std::snprintf(contenu, sizeof contenu, "%s %d\n", mot, decalage);
    bool remplace = false;
    bool ecrit = ecrireFichierMDP(contenu, static_cast<std::size_t>(n), remplace);
    // Le mot décalé se déchiffre à la main : il ne reste pas en mémoire.
    explicit_bzero(contenu, sizeof contenu);
    if (!ecrit) {
        return 1;
    }
    signalerEnregistrement(remplace);
    ecriref("Il contient le mot chiffré par le décalage %d, suivi de ce décalage.\n", decalage);
    ecrire("Seul son propriétaire peut le lire (permissions 0600).\n");
    return 0;
}

int enregistrerEmpreinte(const char* mot) {
    char empreinte[CRYPT_OUTPUT_SIZE];
    if (!calculerEmpreinte(mot, empreinte)) {
        return 1;
    }
    char contenu[CRYPT_OUTPUT_SIZE + 1];
    int n = std::snprintf(contenu, sizeof contenu, "%s\n", empreinte);
    bool remplace = false;
    if (!ecrireFichierMDP(contenu, static_cast<std::size_t>(n), remplace)) {
        return 1;
    }
    // La méthode se lit au début de l'empreinte, jusqu'au deuxième « $ ».
    const char* finMethode = std::strchr(empreinte + 1, '$');
    int longueurMethode = finMethode == nullptr ? static_cast<int>(std::strlen(empreinte))
                                                : static_cast<int>(finMethode - empreinte + 1);
    signalerEnregistrement(remplace);
    ecriref("Il contient l'empreinte du mot de passe (crypt, méthode %.*s), pas le mot "
            "lui-même.\n",
            longueurMethode, empreinte);
    ecrire("Seul son propriétaire peut le lire (permissions 0600).\n");
    return 0;
}

} // namespace

int preparerMotDePasse(FormatFichierMDP format) {
    if (!estDossier(DOSSIER_DONNEE)) {
        avertir("Pas de dossier donnee/ ici : lancez magasin-mdp dans le dossier où vous lancez "
                "magasin. Rien n'a été écrit.\n");
        return 1;
    }
    ecrire("Préparation du mot de passe responsable (donnee/mdp.txt).\n");
    char mot[TAILLE_LIGNE];
    std::size_t longueur = 0;
    int statut = 1;
    if (saisirMotDePasse(format, mot, longueur)) {
        statut =
            format == FormatFichierMDP::Cesar ? enregistrerCesar(mot) : enregistrerEmpreinte(mot);
    }
    explicit_bzero(mot, sizeof mot);
    return statut;
}
