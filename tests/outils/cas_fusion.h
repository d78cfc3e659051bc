// La table des cas de fusion à trois, commune aux deux demeures des données :
// la fusion des fichiers (tests/unit/fusion_test.cpp) et la sauvegarde sur le
// serveur (tests/base/fusion_base_test.cpp) doivent donner, pour chaque cas,
// les mêmes lignes et les mêmes remarques.
#pragma once

#include "store/compte_rendu.h"
#include "store/fusion.h"
#include "store/tables/lignes.h"
#include "store/tables/tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace essai {

// Tables écrites comme les fichiers : "num cagnotte etat" ou "ref poids volume
// prix", enregistrements séparés par des blancs.
inline std::int32_t clients(const std::string& texte, TableClients& t) {
    std::istringstream in(texte);
    std::int32_t n = 0;
    while (n < TAILLE_MAX && in >> t.numClient[n] >> t.cagnotte[n] >> t.etat[n]) {
        ++n;
    }
    return n;
}

inline std::int32_t articles(const std::string& texte, TableArticles& t) {
    std::istringstream in(texte);
    std::int32_t n = 0;
    while (n < TAILLE_MAX && in >> t.ref[n] >> t.poids[n] >> t.volume[n] >> t.prix[n]) {
        ++n;
    }
    return n;
}

// « nos » : la table de la session, chargée depuis « base » puis changée.
template <typename Table>
void origine(const std::string& base, Table& nos,
             std::int32_t (*lire)(const std::string&, Table&)) {
    Table b{};
    nos.origine.nb = lire(base, b);
    for (std::int32_t i = 0; i < nos.origine.nb; ++i) {
        copierLigne(b, i, nos.origine, i);
    }
}

inline std::string texte(const TableClients& t, std::int32_t n) {
    std::string s;
    char ligne[64];
    for (std::int32_t i = 0; i < n; ++i) {
        std::snprintf(ligne, sizeof ligne, "%d %.2f %d\n", t.numClient[i],
                      static_cast<double>(t.cagnotte[i]), t.etat[i]);
        s += ligne;
    }
    return s;
}

inline std::string texte(const TableArticles& t, std::int32_t n) {
    std::string s;
    char ligne[96];
    for (std::int32_t i = 0; i < n; ++i) {
        std::snprintf(ligne, sizeof ligne, "%d %.2f %.2f %.2f\n", t.ref[i],
                      static_cast<double>(t.poids[i]), static_cast<double>(t.volume[i]),
                      static_cast<double>(t.prix[i]));
        s += ligne;
    }
    return s;
}

// Les avertissements d'un résultat, tels que la session les imprime.
inline std::string annonce(const ResultatFichier& r) {
    ::testing::internal::CaptureStderr();
    annoncerResultat(r);
    return ::testing::internal::GetCapturedStderr();
}

// Les messages que les sessions tirent des remarques de la fusion.
inline std::string messages(const Remarques& remarques, Genre genre, const char* chemin) {
    ResultatFichier r;
    commencerResultat(r, genre, chemin);
    r.issue = Issue::Ecrit;
    r.remarques = remarques;
    return annonce(r);
}

// Chaque message est une perte, sauf la ligne supprimée ici et changée ailleurs.
inline std::int32_t pertesAttendues(const std::string& erreur) {
    std::int32_t n = 0;
    std::istringstream in(erreur);
    for (std::string ligne; std::getline(in, ligne);) {
        n += ligne.find("supprimé quand même") == std::string::npos;
    }
    return n;
}

inline const std::string SUPPRIME = " : supprimé par une autre session, les changements de cette "
                                    "session ne sont pas enregistrés.\n";
inline const std::string AJOUTE = " : ajouté aussi par une autre session, c'est sa version qui "
                                  "est gardée.\n";
inline const std::string CHANGE_AILLEURS =
    " : changé par une autre session, supprimé quand même.\n";

struct CasFusion {
    const char* nom;
    std::string base;  // le fichier au chargement
    std::string nos;   // la table de la session à la sortie
    std::string leurs; // le fichier au moment de la sauvegarde
    std::string attendu;
    std::string erreur;
    // Le client d'une session cliente (0 : session du responsable) : seule
    // elle touche à la cagnotte, et elle sauvegarde avec sa déduction.
    std::int32_t client = 0;
    float deduit = 0.0f; // retiré à la sortie, déjà ôté de « nos »
};

// La déduction d'un cas de session cliente, comme la caisse la donne.
inline DeductionSortie deductionDuCas(const CasFusion& c, const TableClients& nos,
                                      std::int32_t nbNos) {
    std::int32_t ligne = trouver_index_client(c.client, nos.numClient, nbNos);
    float apres = ligne < 0 ? 0.0f : nos.cagnotte[ligne];
    return {c.client, c.deduit, apres + c.deduit, apres};
}

inline const std::vector<CasFusion>& casClients() {
    static const std::vector<CasFusion> cas = {
        // Deux caisses créditent le même client : les deux crédits comptent.
        {"credits_du_meme_client", "1 1 0 2 2 0", "1 2 0 2 2 0", "1 3 0 2 2 0",
         "1 4.00 0\n2 2.00 0\n", "", 1},
        {"credits_de_clients_differents", "1 1 0 2 2 0", "1 2 0 2 2 0", "1 1 0 2 5 0",
         "1 2.00 0\n2 5.00 0\n", "", 1},
        // Suspendu par le responsable pendant les achats : il le reste.
        {"suspension_gardee", "1 1 0", "1 1.5 0", "1 1 1", "1 1.50 1\n", "", 1},
        {"etat_change_par_la_session", "1 1 0", "1 1 1", "1 7 0", "1 7.00 1\n", ""},
        // Ordre du fichier du moment, ajouts de la session à la suite.
        {"ajouts_des_deux_cotes", "1 1 0", "1 1 0 9 0 0 8 0 0", "5 0 0 1 1 0",
         "5 0.00 0\n1 1.00 0\n9 0.00 0\n8 0.00 0\n", ""},
        {"ajout_deja_fait_ailleurs", "1 1 0", "1 1 0 7 0 0", "1 1 0 7 3 1", "1 1.00 0\n7 3.00 1\n",
         "Attention : donnee/client.txt, client 7" + AJOUTE},
        // Le même ajout des deux côtés n'a rien perdu.
        {"meme_ajout_des_deux_cotes", "1 1 0", "1 1 0 7 3 1", "1 1 0 7 3 1", "1 1.00 0\n7 3.00 1\n",
         ""},
        // Supprimé ici et changé ailleurs : supprimé, mais dit.
        {"supprime_par_la_session", "1 1 0 2 2 0", "2 2 0", "1 9 0 2 2 0", "2 2.00 0\n",
         "Attention : donnee/client.txt, client 1" + CHANGE_AILLEURS},
        {"supprime_par_la_session_intact_ailleurs", "1 1 0 2 2 0", "2 2 0", "2 2 0 1 1 0",
         "2 2.00 0\n", ""},
        {"supprime_ailleurs_change_ici", "1 1 0 3 3 0", "1 1 0 3 4 0", "1 1 0", "1 1.00 0\n",
         "Attention : donnee/client.txt, client 3" + SUPPRIME, 3},
        {"supprime_ailleurs_intact_ici", "1 1 0 3 3 0", "1 1 0 3 3 0", "1 1 0", "1 1.00 0\n", ""},
        // La k-ième ligne d'une clé répond à la k-ième de l'autre table.
        {"doublons_par_rang", "4 1 0 4 2 0", "4 1 0 4 5 0", "4 1 1 4 2 0 4 9 0",
         "4 1.00 1\n4 5.00 0\n4 9.00 0\n", ""},
        {"fichier_vide_au_chargement", "", "2 0 0", "1 1 0", "1 1.00 0\n2 0.00 0\n", ""},
        // Des centimes au-delà de 2^63 se comparent encore : la déduction passe.
        {"deduction_sur_une_cagnotte_enorme", "1 300000006012263202816 0",
         "1 271499996117239595008 0", "1 310000002694234767360 0", "1 281499992799211159552.00 0\n",
         "", 1, 2.85e19f},
    };
    return cas;
}

inline const std::vector<CasFusion>& casArticles() {
    static const std::vector<CasFusion> cas = {
        // Un champ changé ici prend notre valeur, les autres celle du fichier.
        {"champs_changes_des_deux_cotes", "12 1 2 3", "12 1 2 9", "12 5 2 3", "12 5.00 2.00 9.00\n",
         ""},
        {"deux_responsables_ajoutent", "12 1 2 3", "12 1 2 3 30 3 3 3", "12 1 2 3 40 4 4 4",
         "12 1.00 2.00 3.00\n40 4.00 4.00 4.00\n30 3.00 3.00 3.00\n", ""},
        {"modifie_ici_supprime_ailleurs", "12 1 2 3 20 1 1 1", "12 1 2 3 20 2 2 2", "12 1 2 3",
         "12 1.00 2.00 3.00\n", "Attention : donnee/articles.txt, article 20" + SUPPRIME},
        // Supprimé ici : retiré du fichier du moment, même changé ailleurs.
        {"supprime_ici_modifie_ailleurs", "12 1 2 3 20 1 1 1", "12 1 2 3", "12 1 2 3 20 7 7 7",
         "12 1.00 2.00 3.00\n", "Attention : donnee/articles.txt, article 20" + CHANGE_AILLEURS},
        {"meme_ajout_des_deux_cotes", "12 1 2 3", "12 1 2 3 30 3 3 3", "12 1 2 3 30 3 3 3",
         "12 1.00 2.00 3.00\n30 3.00 3.00 3.00\n", ""},
        {"ajouts_differents_de_meme_reference", "12 1 2 3", "12 1 2 3 30 3 3 3",
         "12 1 2 3 30 3 3 4", "12 1.00 2.00 3.00\n30 3.00 3.00 4.00\n",
         "Attention : donnee/articles.txt, article 30" + AJOUTE},
    };
    return cas;
}

} // namespace essai
