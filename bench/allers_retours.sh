#!/usr/bin/env bash
# Banc d'essai (pas un test) : les allers-retours d'une session client avec un
# serveur PostgreSQL jetable (pg_virtualenv, boucle locale), sous son
# authentification ordinaire (SCRAM-SHA-256 par TCP), connexion comprise.
# Le relais des tests (tests/outils/allers_retours.cpp), placé entre magasin
# et le serveur, compte chaque salve du client suivie d'une réponse, et coupe
# le compte au premier ReadyForQuery : la connexion, puis la session.
#
# Ce qu'on attend : 5 en tout sous SCRAM, la connexion en coûtant 3 à elle
# seule (SASL, SASLContinue, SASLFinal), puis le chargement et la sauvegarde,
# chacun en une transaction en pipeline ; 3 sous trust.
#
# Usage : bench/allers_retours.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. outils/prerequis.sh
preparer construction tests || exit 1
# Construit avant le serveur (la seconde fois, dans le serveur, rien n'est à refaire).
cmake -S . -B build-bench-allers -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench-allers --target magasin magasin-base allers_retours -j4 >/dev/null
if [ -z "${PGPORT:-}" ]; then
    # Un serveur à ce banc seul, supprimé à la fin.
    exec bash tests/outils/serveur_pg.sh seul "$(mktemp -d /tmp/magasin-banc-pg-XXXXXX)" "$0" "$@"
fi

CONSTRUCTION=$PWD/build-bench-allers
RELAIS=$CONSTRUCTION/tests/allers_retours
TRAVAIL=$(mktemp -d /tmp/magasin-banc-allers-XXXXXX)
trap 'rm -rf "$TRAVAIL"' EXIT
export LC_ALL=C

# Les données de l'exemple dans une base neuve, sans le relais.
mkdir "$TRAVAIL/donnee"
cp exemple/donnee/articles.txt exemple/donnee/client.txt "$TRAVAIL/donnee/"
: >"$TRAVAIL/donnee/commandes.txt"
nom=banc_allers_$$
psql -q -X -d postgres -c "CREATE DATABASE $nom" >/dev/null
echo "dbname=$nom" >"$TRAVAIL/donnee/base.conf"
(cd "$TRAVAIL" && "$CONSTRUCTION/base/magasin-base" creer >/dev/null &&
    "$CONSTRUCTION/base/magasin-base" importer >/dev/null)
rm "$TRAVAIL"/donnee/{articles,client,commandes}.txt

# Le relais tient tant que son entrée est ouverte (--suite : une
# reconnexion se compte aussi).
coproc RELAIS_PROC { exec "$RELAIS" "$PGHOST" "$PGPORT" "$TRAVAIL/comptes" --suite; }
pid=$RELAIS_PROC_PID
entree=${RELAIS_PROC[1]}
read -r _ port <&"${RELAIS_PROC[0]}"
echo "host=127.0.0.1 port=$port dbname=$nom sslmode=disable" >"$TRAVAIL/donnee/base.conf"

# Client 2, sans budget, grande voiture, un article 12, quitte en déduisant 2.00.
code=0
(cd "$TRAVAIL" && printf '2\n0\n50\n50\n2\n12\n1\n9\n1\n2.00\n' |
    "$CONSTRUCTION/magasin" --client >/dev/null) || code=$?
exec {entree}>&-
relais=0
wait "$pid" || relais=$?

valeur() { sed -n "s/^$1 //p" "$TRAVAIL/comptes"; }
if [ "$code" -ne 0 ] || [ "$relais" -ne 0 ]; then
    echo "ÉCHEC : magasin a rendu $code, le relais $relais" >&2
    cat "$TRAVAIL/comptes" >&2 2>/dev/null || true
    exit 1
fi
connexion=$(valeur connexion)
session=$(valeur session)
echo "Session client (un article, quitter en déduisant), authentification $(valeur authentification) :"
echo "   allers-retours : connexion $connexion, session $session, $((connexion + session)) en tout" \
    "($(valeur connexions) connexion(s) TCP)"
