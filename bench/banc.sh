#!/usr/bin/env bash
# Banc d'essai (pas un test) : de longues sessions scriptées jouées par le vrai
# programme, entrée depuis un fichier et sortie vers un fichier. Pour chaque
# session : temps écoulé, mémoire de pointe, appels read et write (strace -c),
# rapportés au nombre d'opérations et aux octets lus et écrits.
#
# Ce qu'on attend :
#   - la sortie n'est vidée qu'avant d'attendre l'entrée, avant d'écrire sur
#     l'erreur standard et à la fin : write ≈ octets écrits / tampon (≥ 4 Kio),
#     read ≈ octets lus / tampon ;
#   - mémoire de pointe à moins de 1,2 fois celle d'un programme C++ trivial ;
#   - un coût par opération qui ne grandit pas avec la longueur de la session
#     (la session longue est jouée aussi au dixième de sa longueur).
#
# Usage : bench/banc.sh [NOMBRE]   (NOMBRE d'opérations, 100000 par défaut)
#         MAGASIN=chemin/vers/magasin bench/banc.sh   (sinon construit build-bench/)
set -euo pipefail
cd "$(dirname "$0")/.."
. outils/prerequis.sh
if [ -z "${MAGASIN:-}" ]; then
    preparer construction banc || exit 1
else
    preparer banc || exit 1
fi

N=${1:-100000}
if [ -z "${MAGASIN:-}" ]; then
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build build-bench --target magasin -j4 >/dev/null
    MAGASIN=$PWD/build-bench/magasin
fi
TRAVAIL=$(mktemp -d /tmp/magasin-banc-XXXXXX)
trap 'rm -rf "$TRAVAIL"' EXIT

# Programme de référence pour la mémoire : le C++ trivial (bibliothèque
# standard C++ chargée), même compilateur.
printf '#include <iostream>\nint main() { std::cout << "x\\n"; }\n' >"$TRAVAIL/trivial.cpp"
g++ -O2 -std=c++20 "$TRAVAIL/trivial.cpp" -o "$TRAVAIL/trivial"

# Données : un catalogue de 100 articles, quelques clients, le mot de passe « banc ».
preparer() { # dossier
    mkdir -p "$1/donnee"
    for i in $(seq 1 100); do
        printf '\t %d\t  1.50\t 2.00\t 4.25\n' "$i"
    done >"$1/donnee/articles.txt"
    printf '1 0.00 0\n2 10.00 0\n' >"$1/donnee/client.txt"
    printf 'banc 0\n' >"$1/donnee/mdp.txt"
}

# Sessions : n opérations chacune.
session_client() { # n : ajouts et retraits alternés, le panier reste court
    printf '2\n1\n0\n1000000\n1000000\n'
    for ((i = 0; i < $1 / 2; i++)); do printf '2\n12\n1\n3\n12\n'; done
    printf '9\n0\n'
}
session_responsable() { # n : listes du catalogue de 100 articles
    printf '1\nbanc\n'
    for ((i = 0; i < $1; i++)); do printf '1\n'; done
    printf '11\n'
}

# mesurer NOM N GENERATEUR
mesurer() {
    local nom=$1 n=$2 gen=$3 d="$TRAVAIL/$1-$2"
    preparer "$d"
    "$gen" "$n" >"$d/entree"
    (cd "$d" && /usr/bin/time -v -o temps "$MAGASIN" <entree >sortie 2>erreur) || true
    preparer "$d" # la session a réécrit les fichiers : même départ pour strace
    (cd "$d" && strace -c -o appels -e trace=read,write "$MAGASIN" <entree >sortie 2>erreur) || true
    local lus ecrits reads writes ecoule pointe secondes
    lus=$(stat -c %s "$d/entree")
    ecrits=$(stat -c %s "$d/sortie")
    reads=$(awk '$NF == "read" {print $4}' "$d/appels")
    writes=$(awk '$NF == "write" {print $4}' "$d/appels")
    ecoule=$(awk -F': ' '/Elapsed/ {print $2}' "$d/temps")
    pointe=$(awk -F': ' '/Maximum resident/ {print $2}' "$d/temps")
    secondes=$(echo "$ecoule" | awk -F: '{print $(NF-1) * 60 + $NF}')
    printf '%-12s %7d op  %6.2f s  %6.2f µs/op  %5d Kio (%.2fx)  read : %3d pour %8d o (%.4f/op)  write : %6d pour %9d o (%.0f o/write, %.3f/op)\n' \
        "$nom" "$n" "$secondes" "$(echo "$secondes * 1000000 / $n" | bc -l)" "$pointe" \
        "$(echo "$pointe / $TRIVIAL" | bc -l)" "${reads:-0}" "$lus" "$(echo "${reads:-0} / $n" | bc -l)" \
        "${writes:-0}" "$ecrits" "$(echo "$ecrits / ${writes:-1}" | bc -l)" \
        "$(echo "${writes:-0} / $n" | bc -l)"
}

/usr/bin/time -v -o "$TRAVAIL/temps-trivial" "$TRAVAIL/trivial" >/dev/null
TRIVIAL=$(awk -F': ' '/Maximum resident/ {print $2}' "$TRAVAIL/temps-trivial")
echo "programme C++ trivial : $TRIVIAL Kio de mémoire de pointe ; programme : $MAGASIN"
mesurer client $((N / 10)) session_client
mesurer client "$N" session_client
mesurer responsable $((N / 50)) session_responsable
mesurer responsable $((N / 5)) session_responsable
