#!/usr/bin/env bash
# outils/prerequis.sh sans root : tous les paquets manquants d'un coup, chacun
# une fois, sur la seule ligne apt-get qui les installe ; rien à dire quand
# rien ne manque. Lancé par root, le test se rejoue sous nobody (root
# installerait pour de vrai).
set -uo pipefail
if [ "$(id -u)" = 0 ]; then
    if ! command -v setpriv >/dev/null 2>&1; then
        echo "IGNORÉ : setpriv manque pour rejouer le test sous nobody" >&2
        exit 0
    fi
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups bash "$0" "$@"
fi
. "$(dirname "$0")/../../outils/prerequis.sh"

PREREQUIS=(
    "a present-un   sh"
    "a faux-un      commande-introuvable-1"
    "b faux-deux    commande-introuvable-2"
    "a faux-trois   /chemin/introuvable/*.a"
    "a faux-un      commande-introuvable-4"
    "c present-deux /bin/s*"
)
echecs=0
attendre() { # libellé attendu obtenu
    if [ "$2" != "$3" ]; then
        printf '%s :\n  attendu : %q\n  obtenu  : %q\n' "$1" "$2" "$3" >&2
        echecs=$((echecs + 1))
    fi
}

attendre "manquants de a" "faux-un faux-trois" "$(prerequis_manquants a)"
attendre "manquants de a et b" "faux-un faux-deux faux-trois" "$(prerequis_manquants b a)"
attendre "manquants de c" "" "$(prerequis_manquants c)"

erreur=$(preparer a b 2>&1 >/dev/null)
attendre "statut de preparer a b" 1 "$?"
attendre "message de preparer a b" "Il manque des paquets Debian ; pour les installer :
  sudo apt-get install faux-un faux-deux faux-trois" "$erreur"

erreur=$(preparer c 2>&1)
attendre "statut de preparer c" 0 "$?"
attendre "message de preparer c" "" "$erreur"

[ "$echecs" = 0 ] || exit 1
echo "prerequis : tout est nommé d'un coup"
