#!/usr/bin/env bash
# Banc d'essai (pas un test) des coûts par ligne, pour les deux demeures des
# données : les fichiers de donnee/ (100 à 100 000 lignes), puis un serveur
# PostgreSQL jetable sur la boucle locale (1 000 à 100 000 lignes). Pour
# chacune : chargement, sauvegarde avec 1 % des lignes changées, fusion (1 %
# changé ici, 1 % d'autres lignes changé ailleurs depuis le chargement), et la
# sauvegarde d'un client qui n'a rien changé ; avec les fichiers, une session
# client de 20 opérations. Construit la construction du banc (preset banc :
# tables de 100 000 lignes, optimisé, build-banc/) et joue dans un dossier
# neuf, sur /dev/shm quand il existe (les fsync de la sauvegarde n'y coûtent
# rien : c'est le programme qu'on mesure, pas le disque ; BANC_DOSSIER=chemin
# pour mesurer ailleurs). Le serveur de pg_virtualenv tourne sans fsync.
#
# Ce qu'on attend : à 100 000 lignes, au plus 1,5 fois le temps par ligne à
# 1 000 pour le chargement, la sauvegarde et la fusion, dans les deux
# demeures (connexion au serveur exclue) ; sur le serveur, un client inchangé
# sauvé en moins de 0,1 s à 100 000 clients.
set -euo pipefail
cd "$(dirname "$0")/.."
. outils/prerequis.sh
preparer construction || exit 1

cmake --preset banc >/dev/null
cmake --build --preset banc --target magasin magasin-base banc_capacite >/dev/null
racine=${BANC_DOSSIER:-$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
TRAVAIL=$(mktemp -d "$racine/magasin-banc-capacite-XXXXXX")
SERVEUR=$TRAVAIL/serveur
# Le serveur jetable s'arrête avec le banc, même interrompu.
trap 'bash tests/outils/serveur_pg.sh arreter "$SERVEUR"; rm -rf "$TRAVAIL"' EXIT
echo "Dossier de travail : $TRAVAIL ($(df -T "$TRAVAIL" | awk 'NR == 2 {print $2}'))"
echo
build-banc/bench/banc_capacite fichiers "$PWD/build-banc/magasin" "$TRAVAIL/fichiers"
echo

# Sans serveur, les chiffres des fichiers restent : le dire, sans échouer.
if ! command -v pg_virtualenv >/dev/null 2>&1; then
    echo "IGNORÉ : le serveur PostgreSQL (pg_virtualenv absent) ; outils/prerequis.sh installe" \
        "postgresql et postgresql-common"
    exit 0
fi
if ! bash tests/outils/serveur_pg.sh demarrer "$SERVEUR" >/dev/null; then
    echo "IGNORÉ : le serveur PostgreSQL (le serveur jetable n'a pas démarré)"
    exit 0
fi
bash tests/outils/serveur_pg.sh lancer "$SERVEUR" \
    build-banc/bench/banc_capacite base "$PWD/build-banc/base/magasin-base" "$TRAVAIL/base"
