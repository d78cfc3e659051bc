#!/usr/bin/env bash
# Banc d'essai (pas un test) des caisses qui quittent en même temps :
#   1. sur les fichiers d'un donnee/ partagé (chaque sauvegarde sous le verrou
#      du dossier), 2. sur un serveur PostgreSQL jetable (pg_virtualenv, boucle
#      locale, max_connections = 150, caisses réparties sur deux dossiers).
#      Pour N = 1, 10, 16, 50 et 100 caisses, chacune sur son client, puis
#      toutes sur le même : les N caisses attendent à leur menu, sont lâchées
#      ensemble (du lâcher à la dernière fin), et les mêmes l'une après
#      l'autre (chacune lâchée quand la précédente a fini). Une ligne par N :
#      le total, la médiane et le pire par caisse (de son lâcher à sa fin), le
#      rapport des totaux « ensemble / l'une après l'autre » (médianes des
#      tours), les crédits reçus par les cagnottes contre ceux attendus ; puis
#      le rapport le plus haut de la demeure ;
#   3. les appels système d'une sauvegarde sans concurrence : un verrou, une
#      relecture de plus par fichier sauvé, puis l'écriture sûre habituelle.
#
# Ce qu'on attend : dans chaque demeure, un rapport d'au plus 1,2 pour chaque
# N de 2 et plus (une caisse qui attend prend le verrou, ou la ligne du
# client, dès qu'il se libère : ensemble ne coûte pas plus que l'une après
# l'autre) ; aucun crédit perdu (sinon le banc le dit et sort en erreur) ;
# dans la trace, un seul flock et une seule relecture (pread) du fichier sauvé.
#
# Usage : bench/caisses.sh [N…]   (par défaut 1 10 16 50 100 ; au plus 100,
# la capacité des tables). BANC_TOURS : tours par mesure (6 par défaut) ;
# BANC_DOSSIER : où jouer les fichiers (par défaut le dossier temporaire).
set -euo pipefail
cd "$(dirname "$0")/.."
SCRIPT=$PWD/bench/caisses.sh
export LC_ALL=C.UTF-8 TZ=UTC
CONSTRUCTION=$PWD/build-bench-caisses
CAISSES=$CONSTRUCTION/tests/caisses
MAGASIN=$CONSTRUCTION/magasin
BASE=$CONSTRUCTION/base/magasin-base
TOURS=${BANC_TOURS:-6}
[ $# -gt 0 ] || set -- 1 10 16 50 100
for n in "$@"; do
    if ! [[ $n =~ ^[1-9][0-9]*$ ]] || [ "$n" -gt 100 ]; then
        echo "Usage : bench/caisses.sh [N…], chaque N de 1 à 100 (la capacité des tables) : « $n »" >&2
        exit 2
    fi
done
OBJECTIF=1.2

entete() {
    printf '  caisses  clients     ensemble : total  médiane   pire   une à une : total  médiane   pire   rapport   crédits reçus / attendus (€)\n'
}

# Une demeure : ses lignes, puis son rapport le plus haut contre l'objectif ;
# rend 1 si une mesure a échoué (crédit perdu, caisse en échec).
mesurer() { # nom option…
    local nom=$1 pire=0 echecs=0 ligne rapport n mode
    shift
    entete
    for mode in différents un; do
        for n in "${ARGUMENTS[@]}"; do
            local options=(--banc --sessions "$n" --tours "$TOURS")
            [ "$mode" = un ] && options+=(--un-client)
            if ligne=$("$CAISSES" "$MAGASIN" "${options[@]}" "$@" 2>"$TRAVAIL/erreur"); then
                echo "$ligne"
                # Une caisse seule quitte de la même façon des deux manières.
                if [ "$n" -gt 1 ]; then
                    rapport=$(awk '{print $9}' <<<"$ligne")
                    pire=$(echo "if ($rapport > $pire) $rapport else $pire" | bc)
                fi
            else
                printf '%7s  %s ÉCHEC :\n' "$n" "$mode"
                sed 's/^/      /' "$TRAVAIL/erreur" | head -20
                echecs=$((echecs + 1))
            fi
        done
    done
    if [ "$(echo "$pire <= $OBJECTIF" | bc)" = 1 ]; then
        printf '   %s : rapport le plus haut (2 caisses et plus) %.2f, objectif %s tenu\n' \
            "$nom" "$pire" "$OBJECTIF"
    else
        printf '   %s : rapport le plus haut (2 caisses et plus) %.2f, objectif %s DÉPASSÉ\n' \
            "$nom" "$pire" "$OBJECTIF"
    fi
    [ "$echecs" = 0 ]
}

# La partie serveur, relancée par serveur_pg.sh seul avec l'environnement du
# serveur jetable (arrêté et supprimé quand elle finit).
if [ "${BANC_CAISSES_PARTIE:-}" = serveur ]; then
    ARGUMENTS=("$@")
    TRAVAIL=$(mktemp -d /tmp/magasin-banc-caisses-XXXXXX)
    trap 'rm -rf "$TRAVAIL"' EXIT
    # 100 caisses et leurs exports : plus que les 100 connexions d'origine.
    # Relancé par pg_ctl sur son dossier : pg_ctlcluster se fie à un fichier
    # de pid commun à tous les serveurs jetables de la machine.
    psql -q -X -d postgres -c 'ALTER SYSTEM SET max_connections = 150' >/dev/null
    donnees=$(psql -X -A -t -d postgres -c 'SHOW data_directory')
    relancer=("/usr/lib/postgresql/$PGVERSION/bin/pg_ctl" -D "$donnees" -l "$donnees/banc.log"
        -w -s -m fast restart)
    if [ "$(stat -c %u "$donnees")" = "$(id -u)" ]; then
        "${relancer[@]}" >/dev/null
    else
        runuser -u "$(stat -c %U "$donnees")" -- "${relancer[@]}" >/dev/null
    fi
    echo "2. Serveur PostgreSQL jetable (boucle locale, port $PGPORT, max_connections" \
        "$(psql -X -A -t -d postgres -c 'SHOW max_connections'), deux dossiers)"
    mesurer "serveur" --base "$BASE"
    exit
fi

. outils/prerequis.sh
preparer construction tests banc || exit 1
cmake -S . -B "$CONSTRUCTION" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$CONSTRUCTION" --target magasin magasin-base caisses -j4 >/dev/null
ARGUMENTS=("$@")
racine=${BANC_DOSSIER:-${TMPDIR:-/tmp}}
TRAVAIL=$(mktemp -d "$racine/magasin-banc-caisses-XXXXXX")
SERVEUR=$(mktemp -d /tmp/magasin-banc-caisses-pg-XXXXXX)
trap 'rm -rf "$TRAVAIL" "$SERVEUR"' EXIT
echec=0

echo "1. Fichiers ($racine, $(df -T "$TRAVAIL" | awk 'NR == 2 {print $2}')) : $TOURS tours par mesure, temps en ms"
TMPDIR=$TRAVAIL mesurer "fichiers" || echec=1

echo
if ! command -v pg_virtualenv >/dev/null 2>&1; then
    echo "2. IGNORÉ : le serveur PostgreSQL (pg_virtualenv absent) ; outils/prerequis.sh" \
        "installe postgresql et postgresql-common"
else
    # Les lignes de pg_virtualenv sur la création et la suppression du serveur en moins.
    if ! BANC_CAISSES_PARTIE=serveur bash tests/outils/serveur_pg.sh seul "$SERVEUR" \
        bash "$SCRIPT" "$@" | { grep -v '^Creating new PostgreSQL cluster\|^Dropping cluster' || true; }; then
        echec=1
    fi
fi

echo
echo "3. Appels système de la sauvegarde d'une session client, sans concurrence"
mkdir -p "$TRAVAIL/trace/donnee"
cp exemple/donnee/articles.txt exemple/donnee/client.txt "$TRAVAIL/trace/donnee/"
(cd "$TRAVAIL/trace" && printf '2\n1\n0\n10\n10\n9\n0\n' |
    strace -o trace -e trace=%file,%desc,flock,rename,fsync "$MAGASIN" >/dev/null)
# De l'ouverture de donnee/ pour le verrou jusqu'à sa fermeture.
awk '/"donnee", O_RDONLY\|O_CLOEXEC\|O_DIRECTORY\) = [0-9]+$/ && !p {p=1; fd=$NF}
     p {print "    " $0}
     p && $0 ~ "^close\\(" fd "\\)" {exit}' "$TRAVAIL/trace/trace"
printf '   verrous : %s ; relectures (pread) sous le verrou : %s\n' \
    "$(grep -c '^flock(' "$TRAVAIL/trace/trace")" \
    "$(awk '/flock\(/ {p=1} p && /^pread64\(/ && !/= 0$/ {n++} END {print n+0}' "$TRAVAIL/trace/trace")"
exit "$echec"
