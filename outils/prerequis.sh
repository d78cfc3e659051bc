# À sourcer : vérifie les outils de construction et de test, et installe ceux
# qui manquent quand c'est possible (Debian, root), sinon dit quel paquet installer.

_installer() { # paquet...
    if command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
        echo "Installation de : $*" >&2
        if [ -z "${_PREREQUIS_MAJ:-}" ]; then
            apt-get update -qq >/dev/null 2>&1 || true
            _PREREQUIS_MAJ=1
        fi
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
    else
        echo "Il manque le paquet Debian : $* (sudo apt-get install $*)" >&2
        return 1
    fi
}

# besoin_commande COMMANDE PAQUET
besoin_commande() {
    command -v "$1" >/dev/null 2>&1 || _installer "$2" || exit 1
    command -v "$1" >/dev/null 2>&1 || { echo "Introuvable après installation : $1" >&2; exit 1; }
}

# besoin_fichier MOTIF PAQUET (le motif est un chemin avec jokers)
besoin_fichier() {
    compgen -G "$1" >/dev/null || _installer "$2" || exit 1
    compgen -G "$1" >/dev/null || { echo "Introuvable après installation : $1" >&2; exit 1; }
}

exiger_construction() {
    besoin_commande cmake cmake
    besoin_commande g++ g++
    besoin_commande make make
    besoin_fichier '/usr/lib/*/cmake/GTest/GTestConfig.cmake' libgtest-dev
    besoin_fichier '/usr/include/crypt.h' libcrypt-dev
    # Les tests vérifient que les pages de manuel se lisent sans avertissement.
    besoin_commande groff groff
}

# Les cibles de fuzzing : clang++ et la bibliothèque de libFuzzer.
exiger_fuzzing() {
    besoin_commande clang++ clang
    besoin_fichier '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' libclang-rt-dev
}
