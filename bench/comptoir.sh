#!/usr/bin/env bash
# Banc d'essai (pas un test) du comptoir : magasin-commandes sur un
# donnee/commandes.txt de 1 000 puis 100 000 commandes (trois lignes chacune),
# dont un tiers prêtes et un tiers retirées dans donnee/etats_commandes.txt :
# la liste, la feuille de préparation, un changement d'état (retiree, puis
# annuler, qui réécrit aussi donnee/client.txt) et le bilan d'un jour. Chaque
# mesure est le programme entier, sortie vers /dev/null ; un changement
# d'état est la moyenne de plusieurs.
#
# Ce qu'on attend : des coûts linéaires dans le nombre de commandes, le
# fichier des commandes ne faisant que grandir ; le coût par commande
# (µs/commande) à peu près le même à 1 000 et à 100 000.
#
# Usage : bench/comptoir.sh [N…]   (1000 100000 par défaut)
#         MAGASIN_COMMANDES=/chemin/magasin-commandes bench/comptoir.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. outils/prerequis.sh
preparer construction || exit 1

TAILLES=("$@")
[ ${#TAILLES[@]} -gt 0 ] || TAILLES=(1000 100000)
if [ -z "${MAGASIN_COMMANDES:-}" ]; then
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build build-bench --target magasin-commandes -j4 >/dev/null
    MAGASIN_COMMANDES=$PWD/build-bench/commandes/magasin-commandes
fi
TRAVAIL=$(mktemp -d /tmp/magasin-banc-comptoir-XXXXXX)
trap 'rm -rf "$TRAVAIL"' EXIT
export LC_ALL=C TZ=UTC
REPETITIONS=5

maintenant() { date +%s%N; }

# Le temps d'une commande en nanosecondes ; un échec arrête le banc avec ce
# que le programme a dit.
mesurer() { # dossier entrée argument…
    local d=$1 entree=$2 debut fin
    shift 2
    debut=$(maintenant)
    if ! (cd "$d" && "$MAGASIN_COMMANDES" "$@" <"$entree" >/dev/null 2>"$d/erreur"); then
        cat "$d/erreur" >&2
        exit 1
    fi
    fin=$(maintenant)
    echo $((fin - debut))
}

# « 12.34 ms (0.12 µs/commande) »
dire() { # nanosecondes commandes
    awk -v t="$1" -v n="$2" 'BEGIN { printf "%9.2f ms (%6.3f µs/commande)", t / 1e6, t / 1e3 / n }'
}

printf '%10s  %-32s %-32s %-32s %-32s %-32s\n' commandes liste preparer "retiree (un)" \
    "annuler (un)" bilan
for n in "${TAILLES[@]}"; do
    d=$TRAVAIL/m$n
    mkdir -p "$d/donnee"
    for i in $(seq 1 100); do printf '\t %d\t  1.50\t 2.00\t 4.25\n' "$i"; done >"$d/donnee/articles.txt"
    for i in $(seq 1 100); do printf '%d 10.00 0\n' "$i"; done >"$d/donnee/client.txt"
    printf 'banc 0\n' >"$d/donnee/mdp.txt"
    printf 'banc\n' >"$d/mdp"
    awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++)
        printf "%d\t2026-12-24T09:15:02+0100\t%d\t34.60\t1.00\t3.46\t%d:3:4.25\t%d:2:2.30\t%d:4:1.15\n",
               i, i % 100 + 1, i % 100 + 1, (i + 7) % 100 + 1, (i + 31) % 100 + 1 }' \
        >"$d/donnee/commandes.txt"
    awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) {
        if (i % 3 != 0) printf "%d\t2026-12-24T12:00:00+0100\tprete\n", i
        if (i % 3 == 1) printf "%d\t2026-12-24T17:00:00+0100\tretiree\n", i } }' \
        >"$d/donnee/etats_commandes.txt"
    liste=$(mesurer "$d" /dev/null)
    feuille=$(mesurer "$d" /dev/null preparer)
    # Des commandes prêtes (i % 3 == 2), jamais deux fois la même.
    retiree=0 annulee=0
    for k in $(seq 1 $REPETITIONS); do
        retiree=$((retiree + $(mesurer "$d" /dev/null retiree $((n - 3 * k + 2)))))
        annulee=$((annulee + $(mesurer "$d" "$d/mdp" annuler $((n - 3 * k - 3 * REPETITIONS + 2)))))
    done
    bilan=$(mesurer "$d" /dev/null bilan --jour 2026-12-24)
    printf '%10d  %-32s %-32s %-32s %-32s %-32s\n' "$n" "$(dire "$liste" "$n")" \
        "$(dire "$feuille" "$n")" "$(dire $((retiree / REPETITIONS)) "$n")" \
        "$(dire $((annulee / REPETITIONS)) "$n")" "$(dire "$bilan" "$n")"
done
