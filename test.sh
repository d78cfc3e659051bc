#!/usr/bin/env bash
# Construit et passe tous les tests : d'abord la construction ordinaire
# (build/), puis la même suite sous AddressSanitizer et UndefinedBehaviorSanitizer
# (build-san/), enfin une courte passe des cibles de fuzzing (clang++, build-fuzz/).
# Sort en erreur au premier échec.
set -euo pipefail
cd "$(dirname "$0")"
. outils/prerequis.sh
exiger_construction
exiger_fuzzing

cmake --workflow --preset defaut
cmake --workflow --preset sanitize
cmake --workflow --preset fuzz
