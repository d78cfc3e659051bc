// Le haut et le bas communs aux deux menus (responsable et client).
#pragma once

// Salutation encadrée, haut du grand cadre et « Que voulez-vous faire ? ».
void afficherHautMenu();

// La ligne qui ferme le grand cadre.
void afficherBasMenu();
