#!/usr/bin/env bash
# Banc d'essai (pas un test) des données sur un serveur PostgreSQL local
# (jetable, pg_virtualenv, boucle locale), à côté des mêmes chiffres avec les
# fichiers de donnee/ :
#   1. la sauvegarde d'une session client (un article, puis quitter) : temps
#      de la session entière et allers-retours avec le serveur (appels sendto
#      du programme, strace) ;
#   2. N caisses qui quittent toutes ensemble, contre les mêmes N l'une après
#      l'autre (du signal de sortie à la fin de la dernière).
#
# Ce qu'on attend : une sauvegarde client en une dizaine d'allers-retours
# (connexion et authentification comprises) et quelques millisecondes ; des
# caisses qui servent des clients différents ne s'attendent pas (« ensemble »
# nettement plus court que « l'une après l'autre »).
#
# Usage : bench/base.sh [N]   (N caisses, 16 par défaut)
set -euo pipefail
cd "$(dirname "$0")/.."
. outils/prerequis.sh
preparer construction tests banc || exit 1
if [ -z "${PGPORT:-}" ]; then
    # Un serveur à ce banc seul, supprimé à la fin.
    exec bash tests/outils/serveur_pg.sh seul "$(mktemp -d /tmp/magasin-banc-pg-XXXXXX)" "$0" "$@"
fi

N=${1:-16}
cmake -S . -B build-bench-base -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench-base --target magasin magasin-base -j4 >/dev/null
MAGASIN=$PWD/build-bench-base/magasin
BASE=$PWD/build-bench-base/base/magasin-base
TRAVAIL=$(mktemp -d /tmp/magasin-banc-base-XXXXXX)
trap 'rm -rf "$TRAVAIL"' EXIT
export LC_ALL=C TZ=UTC

# Un magasin de N clients, dans les fichiers ou dans une base neuve.
preparer_magasin() { # dossier fichiers|base
    mkdir -p "$1/donnee"
    cp exemple/donnee/articles.txt "$1/donnee/"
    : >"$1/donnee/commandes.txt"
    for i in $(seq 1 "$N"); do echo "$i 0.00 0"; done >"$1/donnee/client.txt"
    if [ "$2" = base ]; then
        local nom
        nom=banc_$(basename "$1" | tr -c 'a-zA-Z0-9\n' _)
        psql -q -X -d postgres -c "CREATE DATABASE $nom" >/dev/null
        echo "dbname=$nom" >"$1/donnee/base.conf"
        (cd "$1" && "$BASE" creer >/dev/null && "$BASE" importer >/dev/null)
        rm "$1/donnee/articles.txt" "$1/donnee/client.txt" "$1/donnee/commandes.txt"
    fi
}

maintenant() { date +%s%N; }
ms() { echo "$(( ($2 - $1) / 1000000 )) ms"; }

echo "1. Sauvegarde d'une session client (client 1, un article, quitter)"
for sorte in fichiers base; do
    d=$TRAVAIL/un-$sorte
    preparer_magasin "$d" "$sorte"
    entree='2\n1\n0\n50\n50\n2\n12\n1\n9\n0\n'
    debut=$(maintenant)
    (cd "$d" && printf "$entree" | "$MAGASIN" >/dev/null)
    fin=$(maintenant)
    (cd "$d" && printf "$entree" | strace -f -c -e trace=sendto,recvfrom,flock,fsync,rename \
        -o "$d/trace" "$MAGASIN" >/dev/null)
    appels=$(awk '$NF ~ /^(sendto|recvfrom|flock|fsync|rename)$/ { printf "%s %s, ", $NF, $4 }' "$d/trace")
    printf '   %-8s : %s ; %s\n' "$sorte" "$(ms "$debut" "$fin")" "${appels%, }"
done

echo
echo "2. $N caisses (clients différents) : sorties ensemble, puis l'une après l'autre"
# Chaque caisse lit un tube : tout jusqu'au menu d'abord, la sortie ensuite.
lancer_caisses() { # dossier
    for i in $(seq 1 "$N"); do
        mkfifo "$1/tube$i"
        (cd "$1" && "$MAGASIN" <"$1/tube$i" >/dev/null 2>"$1/erreur$i"; echo $? >"$1/code$i") &
        exec {fd}>"$1/tube$i"
        eval "tube_$i=$fd"
        printf '2\n%d\n0\n50\n50\n2\n12\n1\n' "$i" >&"$fd"
    done
    sleep 1 # toutes au menu
}
quitter() { # i
    local fd
    eval "fd=\$tube_$1"
    printf '9\n0\n' >&"$fd"
    exec {fd}>&-
}
for sorte in fichiers base; do
    d=$TRAVAIL/ensemble-$sorte
    preparer_magasin "$d" "$sorte"
    lancer_caisses "$d"
    debut=$(maintenant)
    for i in $(seq 1 "$N"); do quitter "$i"; done
    wait
    fin=$(maintenant)
    ensemble=$(ms "$debut" "$fin")
    d=$TRAVAIL/suite-$sorte
    preparer_magasin "$d" "$sorte"
    lancer_caisses "$d"
    debut=$(maintenant)
    for i in $(seq 1 "$N"); do
        quitter "$i"
        while [ ! -e "$d/code$i" ]; do sleep 0.001; done
    done
    wait
    fin=$(maintenant)
    echecs=$(cat "$d"/code* "$TRAVAIL/ensemble-$sorte"/code* | grep -vc '^0$' || true)
    printf '   %-8s : ensemble %s, l'"'"'une après l'"'"'autre %s (%s sorties en échec)\n' \
        "$sorte" "$ensemble" "$(ms "$debut" "$fin")" "$echecs"
done
