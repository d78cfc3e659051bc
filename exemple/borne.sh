#!/bin/sh
# Borne client : relance « magasin --client » après chaque client, dans le
# dossier du magasin (celui qui contient donnee/, ou le dossier donné en
# argument). Ctrl-C, Ctrl-\ et Ctrl-Z sont ignorés, par ce script et donc par
# le programme (un signal ignoré au lancement le reste) : aucune touche ne
# rend la main au client. Après chaque client, une pause de 2 secondes laisse
# lire le dernier message (et une installation cassée ne tourne pas à vide),
# puis l'écran et son historique sont effacés : le client suivant ne voit ni
# le numéro du précédent, qui suffit à ouvrir son compte, ni sa cagnotte.
# Après une fin anormale (code autre que 0 et 1 : entrée terminée, commande
# non enregistrée…), l'écran attend la touche Entrée : son message reste
# lisible pour le client et le personnel.
# Pour arrêter la borne, le personnel crée donnee/borne.stop : elle s'arrête
# à la fin du client en cours (le fichier reste, pour les autres bornes du
# même dossier ; le supprimer avant de relancer).
# MAGASIN : le programme à lancer (par défaut, magasin dans le PATH).
trap '' INT QUIT TSTP
if [ $# -gt 1 ]; then
    echo "Usage : borne.sh [DOSSIER_DU_MAGASIN]" >&2
    exit 2
fi
if [ $# -eq 1 ]; then
    cd "$1" || exit 1
fi
magasin=${MAGASIN:-magasin}
effacer() {
    if [ -t 1 ]; then
        printf '\033[H\033[2J\033[3J'
    fi
}
effacer
while [ ! -e donnee/borne.stop ]; do
    "$magasin" --client
    statut=$?
    sleep 2
    if [ "$statut" -gt 1 ] && [ -t 0 ]; then
        printf "\nLa session ne s'est pas terminée normalement (code %s) : le message ci-dessus dit pourquoi.\n" "$statut"
        printf 'Appuyez sur Entrée pour continuer.'
        read -r reponse || true
    fi
    effacer
done
echo "Borne arrêtée : donnee/borne.stop existe (le supprimer avant de relancer)." >&2
