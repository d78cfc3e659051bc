#!/usr/bin/env bash
# Construit et passe tous les tests : d'abord la construction ordinaire
# (build/), puis la même suite sous AddressSanitizer et UndefinedBehaviorSanitizer
# (build-san/). Sort en erreur au premier échec.
set -euo pipefail
cd "$(dirname "$0")"
. outils/prerequis.sh
exiger_construction

cmake --workflow --preset defaut
cmake --workflow --preset sanitize
