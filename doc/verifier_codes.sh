#!/usr/bin/env bash
# Une seule table des codes de retour : celle de « PROGRAMME --help » est aussi
# dans la section CODES DE RETOUR de sa page de manuel et dans le README.
#   verifier_codes.sh PROGRAMME PAGE README
# Pour magasin, chaque sens que l'aide donne se retrouve mot pour mot (casse
# et blancs mis à part) au même code dans la page et dans la première table du
# README ; pour magasin-commandes, les mêmes codes que la troisième, la
# sienne ; pour les autres programmes, les mêmes codes dans la page, et chacun
# dans la seconde table du README, celle qu'ils partagent.
set -euo pipefail
programme=$1 page=$2 readme=$3
nom=$(basename "$programme")

# Une entrée par ligne : « code<TAB>texte », blancs réduits, minuscules ASCII.
normaliser() {
    awk -F '\t' '{ t = tolower($2); gsub(/`/, "", t); gsub(/[ \t]+/, " ", t);
                   sub(/^ /, "", t); sub(/ $/, "", t); print $1 "\t" t }'
}

# L'aide : « Codes de retour : », puis « ··N··texte » et ses suites « ·····texte ».
dans_aide() {
    "$programme" --help | awk '
        /^Codes de retour/ { dedans = 1; next }
        dedans && /^  [0-9]  / { if (code != "") print code "\t" texte;
                                 code = substr($0, 3, 1); texte = substr($0, 6); next }
        dedans && /^     [^ ]/ && code != "" { texte = texte " " substr($0, 6); next }
        dedans { dedans = 0 }
        END { if (code != "") print code "\t" texte }' | normaliser
}

# La page rendue par groff : dans CODES DE RETOUR, « N » en marge puis son texte.
dans_page() {
    groff -man -Tutf8 -P-cbou "$page" 2>/dev/null | awk '
        /^CODES DE RETOUR/ { dedans = 1; next }
        dedans && /^[^ ]/ { dedans = 0 }
        dedans && /^       [0-9]  / { if (code != "") print code "\t" texte;
                                      code = substr($0, 8, 1); texte = substr($0, 10); next }
        dedans && /^ +[^ ]/ && code != "" { texte = texte " " $0 }
        END { if (code != "") print code "\t" texte }' | normaliser
}

# Le README : les lignes « | N | texte | » de la table voulue (1re ou 2e)
# de la section « Codes de retour ».
dans_readme() {
    awk -v voulue="$1" '
        /^## Codes de retour/ { dedans = 1; next }
        dedans && /^## / { dedans = 0 }
        dedans && /^\| code \|/ { table++ }
        dedans && table == voulue && /^\| [0-9] \|/ {
            ligne = $0; sub(/^\| /, "", ligne); sub(/ \|$/, "", ligne)
            code = substr(ligne, 1, 1); sub(/^[0-9] \| /, "", ligne); print code "\t" ligne }' \
        "$readme" | normaliser
}

codes() { cut -f1 | tr '\n' ' '; }

aide=$(dans_aide)
[ -n "$aide" ] || { echo "$nom --help ne donne pas de table « Codes de retour »" >&2; exit 1; }
pages=$(dans_page)
case $nom in
magasin) table=1 ;;
magasin-commandes) table=3 ;;
*) table=2 ;;
esac
readme_lignes=$(dans_readme "$table")

echec=0
# Les codes de l'aide absents de la table partagée.
absents() {
    local code
    for code in $(codes <<<"$aide"); do
        [[ " $(codes <<<"$readme_lignes") " == *" $code "* ]] || printf '%s ' "$code"
    done
}

for source in page README; do
    if [ "$source" = page ]; then autre=$pages; else autre=$readme_lignes; fi
    if [ "$source" = README ] && [ "$nom" != magasin ]; then
        if [ -n "$(absents)" ]; then
            echo "$nom : codes de --help absents de la table du README : $(absents)" >&2
            echec=1
        fi
        continue
    fi
    if [ "$(codes <<<"$aide")" != "$(codes <<<"$autre")" ]; then
        echo "$nom : codes de --help ($(codes <<<"$aide")) et de la $source ($(codes <<<"$autre")) diffèrent" >&2
        echec=1
        continue
    fi
    # Pour magasin, la table est la sienne : chaque sens de l'aide y est.
    if [ "$nom" = magasin ]; then
        while IFS=$'\t' read -r code texte; do
            ailleurs=$(awk -F '\t' -v c="$code" '$1 == c { print $2 }' <<<"$autre")
            if [[ $ailleurs != *"$texte"* ]]; then
                echo "$nom, code $code : « $texte » (--help) absent de la $source : « $ailleurs »" >&2
                echec=1
            fi
        done <<<"$aide"
    fi
done
exit "$echec"
