// Tous les chemins des données, relatifs au dossier courant : les programmes
// se lancent depuis le dossier du magasin, celui qui contient donnee/. Les
// textes d'aide et les pages de manuel les citent en toutes lettres.
#pragma once

// Le dossier lui-même : c'est lui que la sauvegarde verrouille.
constexpr const char* DOSSIER_DONNEE = "donnee";

// Le catalogue et les comptes, avec la copie que la sauvegarde garde d'un
// fichier dont la suite n'a pas été chargée (puis .bak.1, .bak.2…).
constexpr const char* CHEMIN_ARTICLES = "donnee/articles.txt";
constexpr const char* COPIE_ARTICLES = "donnee/articles.txt.bak";
constexpr const char* CHEMIN_CLIENTS = "donnee/client.txt";
constexpr const char* COPIE_CLIENTS = "donnee/client.txt.bak";

// Les commandes laissées par les clients, si le magasin a créé ce fichier.
constexpr const char* CHEMIN_COMMANDES = "donnee/commandes.txt";
// Les changements d'état des commandes (prête, retirée, annulée), une ligne
// par changement, jamais réécrites ; créé par le premier changement.
constexpr const char* CHEMIN_ETATS_COMMANDES = "donnee/etats_commandes.txt";

// Présent, il nomme le serveur PostgreSQL où vivent articles, clients et
// commandes (store/serveur/base.h) : les trois fichiers ci-dessus ne servent plus.
constexpr const char* CHEMIN_BASE_CONF = "donnee/base.conf";

// Le mot de passe du responsable ; seul magasin-mdp l'écrit.
constexpr const char* CHEMIN_MDP = "donnee/mdp.txt";

// Le nom d'un de ces fichiers sans son dossier (« articles.txt ») : un export
// écrit les mêmes noms dans un autre dossier.
constexpr const char* nomSansDossier(const char* chemin) {
    const char* nom = chemin;
    for (const char* c = chemin; *c != '\0'; ++c) {
        if (*c == '/') {
            nom = c + 1;
        }
    }
    return nom;
}
