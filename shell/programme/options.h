// La ligne de commande de magasin : l'interface choisie d'avance (borne
// client, bureau du responsable), l'aide et la version.
#pragma once

#include <cstdint>

enum class DemandeMagasin { Dialogue, Aide, Version, Usage };

struct OptionsMagasin {
    DemandeMagasin demande;
    // 1 (responsable) ou 2 (client) quand l'option l'a fixée ; 0 : le
    // dialogue du choix la demande.
    std::int32_t interface;
};

// Lit les options à la manière GNU (getopt_long) : noms exacts seulement,
// « -- » termine les options, aucun argument n'est pris en dehors d'elles.
// --help et --version l'emportent sur ce qui suit. Usage : l'erreur et la
// ligne d'usage sont déjà sur l'erreur standard.
OptionsMagasin lireOptionsMagasin(int argc, char** argv);

void afficherAideMagasin();
void afficherVersionMagasin();

// Avant tout le reste : une ligne sur l'erreur standard quand le dossier
// courant n'a pas de dossier donnee/, pour dire où lancer le programme.
void signalerDonneeAbsente();
