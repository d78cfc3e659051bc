#!/usr/bin/env bash
# Banc d'essai (pas un test) du verrou et de la relecture des sauvegardes,
# quand plusieurs caisses partagent un même donnee/ :
#   1. N sessions client qui quittent toutes ensemble, contre les mêmes N qui
#      quittent l'une après l'autre (du signal de sortie à la fin de la
#      dernière ; les sessions tournent librement, seules les sauvegardes
#      passent chacune à leur tour) ;
#   2. les appels système d'une sauvegarde sans concurrence : un verrou, une
#      relecture de plus par fichier sauvé, puis l'écriture sûre habituelle.
#
# Ce qu'on attend : « ensemble » du même ordre que « l'une après l'autre »
# (chaque sauvegarde dure une fraction de milliseconde sous le verrou) ; dans
# la trace, un seul flock et une seule relecture (pread) du fichier sauvé.
#
# Usage : bench/caisses.sh [N]   (N sessions, 16 par défaut)
set -euo pipefail
cd "$(dirname "$0")/.."
. outils/prerequis.sh
exiger_construction
besoin_commande strace strace

N=${1:-16}
cmake -S . -B build-bench-caisses -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench-caisses --target magasin caisses -j4 >/dev/null
MAGASIN=$PWD/build-bench-caisses/magasin
TRAVAIL=$(mktemp -d /tmp/magasin-banc-caisses-XXXXXX)
trap 'rm -rf "$TRAVAIL"' EXIT

echo "1. Sorties simultanées ou successives ($MAGASIN)"
build-bench-caisses/tests/caisses "$MAGASIN" --banc --sessions "$N" --tours 9

echo
echo "2. Appels système de la sauvegarde d'une session client, sans concurrence"
mkdir -p "$TRAVAIL/donnee"
cp exemple/donnee/articles.txt exemple/donnee/client.txt "$TRAVAIL/donnee/"
(cd "$TRAVAIL" && printf '2\n1\n0\n10\n10\n9\n0\n' |
    strace -o trace -e trace=%file,%desc,flock,rename,fsync "$MAGASIN" >/dev/null)
# De l'ouverture de donnee/ pour le verrou jusqu'à sa fermeture.
awk '/"donnee", O_RDONLY\|O_CLOEXEC\|O_DIRECTORY\) = [0-9]+$/ && !p {p=1; fd=$NF}
     p {print "    " $0}
     p && $0 ~ "^close\\(" fd "\\)" {exit}' "$TRAVAIL/trace"
printf '   verrous : %s ; relectures (pread) sous le verrou : %s\n' \
    "$(grep -c '^flock(' "$TRAVAIL/trace")" \
    "$(awk '/flock\(/ {p=1} p && /^pread64\(/ && !/= 0$/ {n++} END {print n+0}' "$TRAVAIL/trace")"
