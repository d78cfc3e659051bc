#!/usr/bin/env bash
# Banc d'essai (pas un test) des coûts par ligne, de 100 à 100 000 lignes :
# chargement, sauvegarde sans fusion, sauvegarde avec fusion de 1 % de lignes
# changées de chaque côté, une session client de 20 opérations. Construit la
# construction du banc (preset banc : tables de 100 000 lignes, optimisé,
# build-banc/) et joue dans un dossier neuf, sur /dev/shm quand il existe
# (les fsync de la sauvegarde n'y coûtent rien : c'est le programme qu'on
# mesure, pas le disque ; BANC_DOSSIER=chemin pour mesurer ailleurs).
#
# Ce qu'on attend : à 100 000 lignes, moins de 1,5 fois le temps par ligne à
# 1 000 pour le chargement, la sauvegarde et la fusion.
set -euo pipefail
cd "$(dirname "$0")/.."
. outils/prerequis.sh
preparer construction || exit 1

cmake --preset banc >/dev/null
cmake --build --preset banc --target magasin banc_capacite >/dev/null
racine=${BANC_DOSSIER:-$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
TRAVAIL=$(mktemp -d "$racine/magasin-banc-capacite-XXXXXX")
trap 'rm -rf "$TRAVAIL"' EXIT
echo "Dossier de travail : $TRAVAIL ($(df -T "$TRAVAIL" | awk 'NR == 2 {print $2}'))"
build-banc/bench/banc_capacite "$PWD/build-banc/magasin" "$TRAVAIL"
