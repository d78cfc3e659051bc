#!/usr/bin/env bash
# Construit les programmes et les pages de manuel (ce que cmake --install
# installe), puis lance magasin dans essai/, un dossier de travail rempli à
# chaque lancement par une copie des données d'exemple (exemple/donnee n'est
# jamais modifié).
set -euo pipefail
cd "$(dirname "$0")"
. outils/prerequis.sh
preparer construction || exit 1

oublier_autre_generateur defaut
cmake --preset defaut >/dev/null
cmake --build --preset defaut --target installables >/dev/null
rm -rf essai
mkdir essai
cp -R exemple/donnee essai/donnee
# Le mot de passe, même en empreinte, ne se lit que par son propriétaire.
chmod 600 essai/donnee/mdp.txt
cd essai
exec ../build/magasin
