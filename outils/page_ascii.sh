#!/usr/bin/env bash
# Réécrit des pages de manuel en ASCII pur : chaque caractère non ASCII (UTF-8)
# devient son échappement groff, que groff lit sans -K utf8 ni preconv et que
# la vérification des pages admet. Usage : outils/page_ascii.sh doc/PAGE.1...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage : $0 doc/PAGE.1..." >&2; exit 2; }
read -r -d '' programme <<'PERL' || true
use utf8;
# Noms de groff_char(7) : l'accent d'abord, puis la lettre.
our %nom = (
    'à' => '`a', 'â' => '^a', 'ä' => ':a', 'ç' => ',c', 'é' => "'e", 'è' => '`e',
    'ê' => '^e', 'ë' => ':e', 'î' => '^i', 'ï' => ':i', 'ô' => '^o', 'ö' => ':o',
    'ù' => '`u', 'û' => '^u', 'ü' => ':u', 'ÿ' => ':y', 'œ' => 'oe', 'æ' => 'ae',
    'À' => '`A', 'Â' => '^A', 'Ç' => ',C', 'É' => "'E", 'È' => '`E', 'Ê' => '^E',
    'Ë' => ':E', 'Î' => '^I', 'Ï' => ':I', 'Ô' => '^O', 'Ù' => '`U', 'Û' => '^U',
    'Ü' => ':U', 'Œ' => 'OE', 'Æ' => 'AE', '«' => 'Fo', '»' => 'Fc', '’' => 'cq',
    '–' => 'en', '—' => 'em', '€' => 'Eu');
while (<>) {
    s/\x{a0}/\\~/g; # espace insécable : celle de groff
    s/([^\x00-\x7f])/exists $nom{$1} ? "\\($nom{$1}" : sprintf('\\[u%04X]', ord $1)/ge;
    print;
}
PERL
exec perl -CSD -i -e "$programme" "$@"
