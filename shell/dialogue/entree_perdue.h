// Un terminal perdu (SIGHUP : fenêtre fermée, connexion coupée) ou un arrêt
// demandé (SIGTERM) ne doit pas faire perdre le travail du responsable : ces
// signaux ferment alors l'entrée standard, la lecture en cours finit comme à
// la fin de l'entrée, et la session enregistre ce qu'elle a changé.
#pragma once

// À appeler une fois, au début de la session. Un signal ignoré par qui a
// lancé le programme (nohup) le reste.
void fermerEntreeAuxSignauxDePerte();
