#!/usr/bin/env bash
# Les exemples de donnee/commandes.txt et de la liste des commandes que donnent
# les pages de manuel et le README sont ceux du programme :
#   verifier_exemples.sh MAGASIN_COMMANDES ARTICLES DOCUMENT...
# Dans chaque DOCUMENT (page .1 ou README .md), une ligne d'exemple de
# commande (elle commence par son numéro puis la date, ou, plus ancienne, par
# la date ; une ligne d'état, qui finit par prete, retiree ou annulee, n'en
# est pas une) se liste sans un avertissement, et son
# total est celui de ses lignes (le total enregistré est celui du
# récapitulatif) ; un exemple « $ magasin-commandes … » suivi de sa sortie
# est rejoué, sur les lignes d'exemple de ce document et le catalogue
# ARTICLES, et doit donner cette sortie octet pour octet.
set -euo pipefail
programme=$(realpath "$1") articles=$(realpath "$2")
shift 2

travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT

# Les blocs d'exemple d'un document, chacun suivi d'une ligne « @@bloc@@ » : pour une
# page, le texte entre .EX et .EE rendu par groff (échappements compris),
# pour le README, celui des blocs ```.
blocs() {
    case $1 in
    *.1)
        awk '/^\.EX/ { dedans = 1; next } /^\.EE/ { dedans = 0; print "\\&@@bloc@@"; next }
             dedans' "$1" >"$travail/blocs.man"
        { printf '.TH X 1\n.SH X\n.EX\n\\&@@debut@@\n'; cat "$travail/blocs.man"; printf '.EE\n'; } |
            groff -man -Tutf8 -P-cbou 2>/dev/null |
            awk '/^ *@@bloc@@$/ { print "@@bloc@@"; next }
                 f { print substr($0, 8) } /^ *@@debut@@$/ { f = 1 }'
        ;;
    *.md)
        awk '/^```/ { if (dedans) print "@@bloc@@"; dedans = !dedans; next } dedans' "$1" ;;
    esac
}

# Les lignes d'exemple de donnee/commandes.txt, prises dans le texte même du
# document (groff ferait des blancs des tabulations) ; dans une page, un
# tiret s'écrit \- et une tabulation \et ou telle quelle.
lignes_de_commande() {
    case $1 in
    *.1)
        awk '/^\.EX/ { dedans = 1; next } /^\.EE/ { dedans = 0 }
             dedans && (/^[0-9][0-9][0-9][0-9]\\-[0-9][0-9]\\-[0-9][0-9]T/ ||
                        /^[1-9][0-9]*(\\et|\t)[0-9][0-9][0-9][0-9]\\-[0-9][0-9]\\-[0-9][0-9]T/) &&
             !/\\et(prete|retiree|annulee)$/' "$1" |
            sed -e 's/\\-/-/g' -e 's/\\et/\t/g' ;;
    *.md)
        awk '/^```/ { dedans = !dedans; next }
             dedans && (/^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T/ ||
                        /^[1-9][0-9]*\t[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T/) &&
             !/\t(prete|retiree|annulee)$/' "$1" ;;
    esac
}

lister() {
    rm -rf "$travail/magasin"
    mkdir -p "$travail/magasin/donnee"
    cp "$articles" "$travail/magasin/donnee/articles.txt"
    cat >"$travail/magasin/donnee/commandes.txt"
    (cd "$travail/magasin" && "$programme" "$@")
}

echec=0
for document in "$@"; do
    nom=$(basename "$document")
    blocs "$document" >"$travail/blocs"
    lignes_de_commande "$document" >"$travail/lignes"
    if [ ! -s "$travail/lignes" ]; then
        echo "$nom : aucune ligne d'exemple de donnee/commandes.txt" >&2
        echec=1
        continue
    fi
    while IFS= read -r ligne; do
        if ! printf '%s\n' "$ligne" | lister >"$travail/liste" 2>"$travail/erreur" ||
            [ -s "$travail/erreur" ]; then
            echo "$nom : la ligne d'exemple « $ligne » ne se liste pas sans avertissement :" >&2
            cat "$travail/erreur" >&2
            echec=1
            continue
        fi
        lignes=$(awk '/^  Total des lignes/ { print $4 }' "$travail/liste")
        annonce=$(awk '/^  Total annoncé au client/ { print $6 }' "$travail/liste")
        if [ "$lignes" != "$annonce" ]; then
            echo "$nom : la ligne d'exemple « $ligne » annonce $annonce pour des lignes qui font $lignes" >&2
            echec=1
        fi
    done <"$travail/lignes"

    # Chaque exemple de la liste : la commande, puis la sortie attendue.
    awk -v dossier="$travail" '
        /^@@bloc@@$/ { if (f) close(fichier); f = 0; next }
        !f && /^\$ magasin-commandes/ { n++; fichier = dossier "/exemple." n; f = 1 }
        f { print > fichier }' "$travail/blocs"
    for exemple in "$travail"/exemple.*; do
        [ -e "$exemple" ] || continue
        read -r -a arguments < <(head -n 1 "$exemple" | cut -d ' ' -f 3-)
        tail -n +2 "$exemple" >"$travail/attendu"
        lister "${arguments[@]}" <"$travail/lignes" >"$travail/obtenu" 2>&1 || true
        if ! diff -u --label "$nom (attendu)" --label "magasin-commandes ${arguments[*]}" \
            "$travail/attendu" "$travail/obtenu" >&2; then
            echec=1
        fi
        rm -f "$exemple"
    done
done
exit "$echec"
