#!/usr/bin/env bash
# Construit et passe tous les tests : d'abord la construction ordinaire
# (build/), puis la même suite sous AddressSanitizer et UndefinedBehaviorSanitizer
# (build-san/), la même suite avec des tables de 1000 lignes (build-1000/), le
# test d'un fichier plein et chaque opération sur la base à 100 000 lignes
# (build-banc/), enfin une courte
# passe des cibles de fuzzing (clang++, build-fuzz/).
# Sort en erreur au premier échec.
set -euo pipefail
cd "$(dirname "$0")"
. outils/prerequis.sh

# Tout ce qui manque est installé ou nommé d'un coup. Sans root, si seul
# l'outillage du fuzzing manque, les deux premières suites passent quand même
# et le fuzzing s'arrête ensuite sur la même ligne apt-get.
if ! preparer construction tests fuzzing; then
    [ -z "$(prerequis_manquants construction tests)" ] || exit 1
    echo "Le fuzzing attendra ces paquets ; les suites ordinaire et sous sanitizers passent d'abord." >&2
fi

# Configure, construit et teste un preset ; ctest sur tous les cœurs, que
# les presets ne fixent pas (la machine d'un autre n'en a pas autant).
suite() {
    oublier_autre_generateur "$1"
    cmake --preset "$1"
    cmake --build --preset "$1"
    ctest --preset "$1" -j "$(nproc)"
}

suite defaut
suite sanitize
# Les mêmes tests avec des tables de 1000 lignes, puis un fichier plein de
# 100 000 lignes et chaque opération sur la base dans la construction du banc
# (sous la pile ordinaire : rien de ce qui suit la capacité n'y vit).
suite capacite-1000
suite banc
preparer fuzzing || exit 1
suite fuzz
