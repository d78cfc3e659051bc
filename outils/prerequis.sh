# À sourcer : vérifie les outils de construction et de test. Tout ce qui manque
# est nommé d'un coup : installé en une fois par apt-get (Debian, root), sinon
# donné sur une seule ligne « sudo apt-get install ... ».

# Un besoin par ligne : son groupe, le paquet Debian, puis ce qui prouve qu'il
# est là (une commande, ou un chemin avec jokers qui commence par /).
# Ajouter un outil, c'est une ligne ici.
PREREQUIS=(
    # Construire (le preset defaut cherche aussi GoogleTest).
    "construction cmake           cmake"
    "construction g++             g++"
    "construction make            make"
    # Le générateur des presets (make reste pour une construction sans preset).
    "construction ninja-build     ninja"
    "construction libgtest-dev    /usr/lib/*/cmake/GTest/GTestConfig.cmake"
    "construction libcrypt-dev    /usr/include/crypt.h"
    # libpq, le client de PostgreSQL (la base facultative du magasin).
    "construction libpq-dev       /usr/include/postgresql/libpq-fe.h"
    # Les tests des pages de manuel et du paquet Debian.
    "tests        groff-base      groff"
    "tests        file            file"
    "tests        dpkg-dev        dpkg-shlibdeps"
    "tests        lintian         lintian"
    # Le serveur PostgreSQL jetable des tests sur la base (pg_virtualenv), son client psql.
    "tests        postgresql      /usr/lib/postgresql/*/bin/postgres"
    "tests        postgresql-common pg_virtualenv"
    "tests        postgresql-client psql"
    # Les cibles de fuzzing : clang++ et la bibliothèque de libFuzzer.
    "fuzzing      clang           clang++"
    "fuzzing      libclang-rt-dev /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a"
    # Le banc d'essai.
    "banc         strace          strace"
    "banc         time            /usr/bin/time"
    "banc         bc              bc"
)

_present() { # preuve
    if [[ $1 == /* ]]; then
        compgen -G "$1" >/dev/null
    else
        command -v "$1" >/dev/null 2>&1
    fi
}

# prerequis_manquants GROUPE... : les paquets qui manquent à ces groupes,
# chacun une fois, sur une ligne.
prerequis_manquants() {
    local ligne groupe paquet preuve voulu manquants=()
    for ligne in "${PREREQUIS[@]}"; do
        read -r groupe paquet preuve <<<"$ligne"
        for voulu in "$@"; do
            if [ "$voulu" = "$groupe" ] && ! _present "$preuve" &&
                [[ " ${manquants[*]} " != *" $paquet "* ]]; then
                manquants+=("$paquet")
            fi
        done
    done
    echo "${manquants[*]}"
}

# preparer GROUPE... : rend 0 quand rien ne manque ; sinon installe tout d'un
# coup quand c'est possible (apt-get, root), ou nomme tous les paquets
# manquants sur la ligne qui les installe, et rend 1.
preparer() {
    local manquants
    manquants=$(prerequis_manquants "$@")
    [ -n "$manquants" ] || return 0
    if command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
        echo "Installation de : $manquants" >&2
        apt-get update -qq >/dev/null 2>&1 || true
        # shellcheck disable=SC2086 # un mot par paquet
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $manquants >/dev/null || true
        manquants=$(prerequis_manquants "$@")
        if [ -n "$manquants" ]; then
            echo "Toujours absent après apt-get install : $manquants" >&2
            return 1
        fi
    else
        echo "Il manque des paquets Debian ; pour les installer :" >&2
        echo "  sudo apt-get install $manquants" >&2
        return 1
    fi
}

# oublier_autre_generateur PRESET : un dossier de construction configuré par
# un autre générateur (build/ fait avec Unix Makefiles) ferait échouer cmake
# --preset ; son cache (CMakeCache.txt, CMakeFiles/) est retiré, le dire suffit.
oublier_autre_generateur() {
    local lu dossier generateur ancien
    lu=$(cmake -DPRESET="$1" -P "$(dirname "${BASH_SOURCE[0]}")/preset.cmake") || return 1
    { read -r dossier; read -r generateur; } <<<"$lu"
    [ -n "$generateur" ] && [ -f "$dossier/CMakeCache.txt" ] || return 0
    ancien=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$dossier/CMakeCache.txt")
    if [ "$ancien" != "$generateur" ]; then
        echo "$dossier était configuré pour « $ancien », le preset $1 veut « $generateur » : cache retiré" >&2
        rm -rf "$dossier/CMakeCache.txt" "$dossier/CMakeFiles"
    fi
}
