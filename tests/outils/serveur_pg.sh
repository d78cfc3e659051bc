#!/usr/bin/env bash
# Un serveur PostgreSQL jetable pour les tests, sur la boucle locale
# (pg_virtualenv de postgresql-common) ; son environnement (PGHOST, PGPORT,
# PGUSER, PGPASSWORD…) est gardé dans DOSSIER/env, lisible par son seul
# propriétaire.
#   serveur_pg.sh demarrer DOSSIER     démarre le serveur, rend la main quand il répond
#   serveur_pg.sh arreter DOSSIER      l'arrête et le supprime
#   serveur_pg.sh lancer DOSSIER CMD…  lance CMD avec son environnement
#   serveur_pg.sh seul DOSSIER CMD…    lance CMD avec un serveur à lui seul, que
#                                      CMD peut arrêter et relancer (pg_ctlcluster),
#                                      dans une session à eux
# Sans pg_virtualenv, chaque test le dit (« IGNORÉ : ») au lieu de passer.
set -euo pipefail
action=$1
dossier=$2
shift 2

ignorer() {
    echo "IGNORÉ : pas de serveur PostgreSQL de test ($1) ; outils/prerequis.sh installe postgresql et postgresql-common"
    exit 0
}

arreter() {
    [ -f "$dossier/pid" ] || return 0
    local pid
    pid=$(cat "$dossier/pid")
    touch "$dossier/arret"
    # pg_virtualenv arrête et supprime son serveur en sortant.
    for _ in $(seq 1 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    rm -f "$dossier/pid" "$dossier/env" "$dossier/arret"
}

case $action in
demarrer)
    arreter
    command -v pg_virtualenv >/dev/null 2>&1 || ignorer "pg_virtualenv absent"
    mkdir -p "$dossier"
    # Un port pris au hasard, un autre si le serveur n'a pas pu s'y lier
    # (d'autres suites de tests peuvent tourner sur la machine).
    for essai in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 30000))
        rm -f "$dossier/env" "$dossier/arret"
        # Le serveur vit une heure au plus, même si personne ne l'arrête.
        # Un fichier de pid à lui : celui que pg_createcluster donne par défaut
        # (/var/run/postgresql/VERSION-regress.pid) est le même pour tous les
        # serveurs jetables, et l'un empêcherait l'autre de redémarrer.
        PGPORT=$port setsid pg_virtualenv -t -o "external_pid_file=/tmp/magasin-pg-$$-$port.pid" sh -c '
            umask 077
            env | grep "^PG" | grep -v "^PG_CLUSTER_CONF_ROOT=" > "$1/env.tmp" && mv "$1/env.tmp" "$1/env"
            fin=$(($(date +%s) + 3600))
            while [ ! -e "$1/arret" ] && [ "$(date +%s)" -lt "$fin" ]; do sleep 0.2; done
        ' sh "$dossier" >"$dossier/journal" 2>&1 </dev/null &
        echo $! >"$dossier/pid"
        for _ in $(seq 1 300); do
            if [ -f "$dossier/env" ]; then
                echo "serveur PostgreSQL de test : localhost (boucle locale), port $port"
                exit 0
            fi
            kill -0 "$(cat "$dossier/pid")" 2>/dev/null || break
            sleep 0.2
        done
        echo "essai $essai : le serveur n'a pas démarré sur le port $port" >&2
        arreter
    done
    cat "$dossier/journal" >&2 || true
    echo "ÉCHEC : le serveur PostgreSQL de test n'a pas démarré" >&2
    exit 1
    ;;
arreter)
    arreter
    ;;
lancer)
    command -v pg_virtualenv >/dev/null 2>&1 || ignorer "pg_virtualenv absent"
    if [ ! -f "$dossier/env" ]; then
        echo "ÉCHEC : le serveur de test n'est pas démarré ($dossier/env absent)" >&2
        exit 1
    fi
    set -a
    # shellcheck disable=SC1091
    . "$dossier/env"
    set +a
    exec "$@"
    ;;
seul)
    command -v pg_virtualenv >/dev/null 2>&1 || ignorer "pg_virtualenv absent"
    mkdir -p "$dossier"
    for essai in 1 2 3 4 5; do
        rm -f "$dossier/lance"
        set +e
        # Une session à eux, comme le serveur de demarrer : sans elle, les
        # tests, le programme qu'ils gardent ouvert pendant que le serveur
        # s'arrête et repart, et pg_virtualenv vivent dans le groupe de
        # processus de ctest et sous son terminal, où un SIGHUP destiné au
        # groupe (terminal fermé, groupe orphelin qui garde un processus
        # arrêté) les tue. --wait rend le code de la commande.
        port=$((20000 + RANDOM % 30000))
        PGPORT=$port setsid --wait pg_virtualenv -t -o "external_pid_file=/tmp/magasin-pg-$$-$port.pid" \
            sh -c 'touch "$0"; exec "$@"' \
            "$dossier/lance" "$@" 2>"$dossier/journal" </dev/null &
        enfant=$!
        # Ctrl-C, ou l'arrêt demandé à ce script, arrête aussi leur session ;
        # un wait interrompu par le piège attend ensuite la vraie fin.
        trap 'interrompu=1; kill -TERM -- -"$enfant" 2>/dev/null' INT TERM
        while :; do
            interrompu=
            wait "$enfant"
            code=$?
            [ -n "$interrompu" ] || break
        done
        trap - INT TERM
        set -e
        # Sans la marque, c'est le serveur qui n'a pas démarré : un autre port.
        if [ -e "$dossier/lance" ]; then
            grep -v "^Creating new PostgreSQL cluster\|^Dropping cluster" "$dossier/journal" >&2 || true
            exit $code
        fi
        echo "essai $essai : le serveur n'a pas démarré" >&2
    done
    cat "$dossier/journal" >&2
    echo "ÉCHEC : le serveur PostgreSQL de test n'a pas démarré" >&2
    exit 1
    ;;
*)
    echo "usage : $0 demarrer|arreter|lancer|seul DOSSIER [COMMANDE…]" >&2
    exit 2
    ;;
esac
