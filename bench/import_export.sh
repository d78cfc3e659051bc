#!/usr/bin/env bash
# Banc d'essai (pas un test) des passages en bloc entre les fichiers et la
# base : magasin-base importer, puis exporter, contre un serveur PostgreSQL
# jetable (pg_virtualenv, boucle locale), à 1 000 et à 100 000 lignes :
#   1. N articles et N clients (sans commandes) ;
#   2. N commandes de 3 lignes chacune (sans articles ni clients).
# Chaque mesure est le programme entier, connexion comprise.
#
# Ce qu'on attend : 100 000 articles et 100 000 clients importés, puis
# exportés, chacun en moins de 2 s ; un temps qui suit le nombre de lignes.
#
# Usage : bench/import_export.sh [N…]   (1000 100000 par défaut)
#         MAGASIN_BASE=/chemin/magasin-base bench/import_export.sh   (un programme déjà construit)
set -euo pipefail
cd "$(dirname "$0")/.."
. outils/prerequis.sh
preparer construction tests banc || exit 1
if [ -z "${PGPORT:-}" ]; then
    # Un serveur à ce banc seul, supprimé à la fin.
    exec bash tests/outils/serveur_pg.sh seul "$(mktemp -d /tmp/magasin-banc-pg-XXXXXX)" "$0" "$@"
fi

TAILLES=("$@")
[ ${#TAILLES[@]} -gt 0 ] || TAILLES=(1000 100000)
if [ -z "${MAGASIN_BASE:-}" ]; then
    cmake -S . -B build-bench-base -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build build-bench-base --target magasin-base -j4 >/dev/null
    MAGASIN_BASE=$PWD/build-bench-base/base/magasin-base
fi
TRAVAIL=$(mktemp -d /tmp/magasin-banc-import-XXXXXX)
trap 'rm -rf "$TRAVAIL"' EXIT
export LC_ALL=C TZ=UTC

maintenant() { date +%s%N; }
secondes() { awk -v d="$1" -v f="$2" 'BEGIN { printf "%.2f s", (f - d) / 1e9 }'; }

# Une mesure : la commande dans le dossier du magasin, son temps ; un échec
# arrête le banc avec ce que le programme a dit.
mesurer() { # dossier commande…
    local d=$1 debut fin
    shift
    debut=$(maintenant)
    if ! (cd "$d" && "$MAGASIN_BASE" "$@" >"$d/sortie" 2>"$d/erreur"); then
        cat "$d/erreur" >&2
        exit 1
    fi
    fin=$(maintenant)
    secondes "$debut" "$fin"
}

for n in "${TAILLES[@]}"; do
    d=$TRAVAIL/m$n
    mkdir -p "$d/donnee"
    psql -q -X -d postgres -c "CREATE DATABASE banc_$n" >/dev/null
    echo "dbname=banc_$n" >"$d/donnee/base.conf"
    (cd "$d" && "$MAGASIN_BASE" creer >/dev/null)
    awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "\t %d\t  1.50\t 2.00\t %.2f\n", i, 4.25 + i % 7 }' \
        >"$d/donnee/articles.txt"
    awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "%d %.2f %d\n", i, i % 1000 / 4, i % 2 }' \
        >"$d/donnee/client.txt"
    import=$(mesurer "$d" importer)
    export=$(mesurer "$d" exporter "$d/export")
    cmp -s "$d/donnee/client.txt" "$d/export/client.txt" || echo "   (export des clients différent du fichier importé)"
    printf '   %6d articles et %6d clients : importer %s, exporter %s\n' "$n" "$n" "$import" "$export"

    rm "$d/donnee/articles.txt" "$d/donnee/client.txt"
    awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "2026-12-24T09:15:02+0100\t%d\t34.60\t1.00\t12:3:4.25\t20:2:2.30\t45:%d:1.15\n", i, i % 9 + 1 }' \
        >"$d/donnee/commandes.txt"
    import=$(mesurer "$d" importer --remplacer)
    export=$(mesurer "$d" exporter "$d/export")
    cmp -s "$d/donnee/commandes.txt" "$d/export/commandes.txt" || echo "   (export des commandes différent du fichier importé)"
    printf '   %6d commandes de 3 lignes   : importer %s, exporter %s\n' "$n" "$import" "$export"
done
