#!/usr/bin/env bash
# Un serveur PostgreSQL primaire et son secours en réplication, deux groupes
# jetables (initdb, pg_basebackup -R, pg_ctl) sur la boucle locale, sans mot
# de passe (trust), chacun sur un port pris au hasard :
#   deux_serveurs.sh demarrer DOSSIER    le primaire sur 127.0.0.1, le secours
#                                        sur 127.0.0.2 ; DOSSIER/ports reçoit
#                                        « P1 P2 »
#   deux_serveurs.sh promouvoir DOSSIER  le secours devient primaire
#   deux_serveurs.sh arreter DOSSIER primaire|secours
#   deux_serveurs.sh detruire DOSSIER    arrête ce qui tourne encore
# En root, les serveurs tournent sous le compte postgres (initdb refuse root).
# Sans initdb, le script le dit (« IGNORÉ : ») et s'arrête avec le code 77.
set -euo pipefail
action=$1
dossier=$2

bin=$(pg_config --bindir 2>/dev/null || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    echo "IGNORÉ : initdb introuvable (pg_config --bindir) ; outils/prerequis.sh installe postgresql"
    exit 77
fi

# Les commandes du serveur, sous le compte qui le fait tourner.
pg() {
    if [ "$(id -u)" = 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

arreter() {
    if [ -f "$dossier/$1/postmaster.pid" ]; then
        pg "$bin/pg_ctl" -D "$dossier/$1" -m fast -w stop >/dev/null
    fi
}

# Un port libre sur cette adresse, à cet instant.
port_libre() {
    local p
    for _ in $(seq 1 50); do
        p=$((20000 + RANDOM % 30000))
        if ! (exec 3<>"/dev/tcp/$1/$p") 2>/dev/null; then
            echo "$p"
            return
        fi
    done
    return 1
}

reglages() {
    cat >>"$dossier/$1/postgresql.conf" <<EOF
port = $2
listen_addresses = '$3'
unix_socket_directories = '$dossier'
fsync = off
EOF
}

# Démarre le serveur NOM sur ADRESSE ; « port » reçoit son port. Un port libre
# à l'instant du choix peut être pris avant le démarrage par un autre serveur
# des épreuves : un autre port, quelques fois (le dernier « port = » du
# fichier l'emporte) ; faux si le serveur ne répond toujours pas.
lancer() {
    for _ in 1 2 3 4 5; do
        port=$(port_libre "$2")
        reglages "$1" "$port" "$2"
        if pg "$bin/pg_ctl" -D "$dossier/$1" -l "$dossier/$1.log" -w start \
            >>"$dossier/journal" 2>&1; then
            return 0
        fi
    done
    return 1
}

case $action in
demarrer)
    mkdir -p "$dossier"
    if [ "$(id -u)" = 0 ]; then
        chmod 755 "$dossier"
        chown postgres "$dossier"
    fi
    pg "$bin/initdb" -D "$dossier/primaire" -U postgres --auth=trust >"$dossier/journal" 2>&1
    printf 'host all all 127.0.0.0/8 trust\nhost replication all 127.0.0.0/8 trust\n' |
        pg tee -a "$dossier/primaire/pg_hba.conf" >/dev/null
    lancer primaire 127.0.0.1
    p1=$port
    pg "$bin/pg_basebackup" -h 127.0.0.1 -p "$p1" -U postgres -D "$dossier/secours" -R -c fast \
        >>"$dossier/journal" 2>&1
    lancer secours 127.0.0.2
    p2=$port
    echo "$p1 $p2" >"$dossier/ports"
    ;;
promouvoir)
    pg "$bin/pg_ctl" -D "$dossier/secours" -w promote >/dev/null
    ;;
arreter)
    arreter "$3"
    ;;
detruire)
    arreter secours || true
    arreter primaire || true
    ;;
*)
    echo "usage : $0 demarrer|promouvoir|arreter|detruire DOSSIER [primaire|secours]" >&2
    exit 2
    ;;
esac
