// Gestion du catalogue par le responsable : affichage, ajout, suppression,
// modification. Les dialogues posent toutes leurs questions avant que l'action
// ne consulte le catalogue. Quand l'entrée se termine au milieu d'un dialogue,
// l'opération s'arrête sans rien changer ni imprimer de plus.
#pragma once

#include "store/tables/tables.h"

#include <cstdint>

void affichArticles(const TableArticles& articles, std::int32_t nbArticles);
void affichUnArticle(const TableArticles& articles, std::int32_t nbArticles);

// 0 ajouté, -1 référence déjà présente, -2 catalogue plein, -3 entrée terminée.
std::int32_t ajouterArticle(TableArticles& articles, std::int32_t& nbArticles,
                            std::int32_t capacite);
void supprimerArticle(TableArticles& articles, std::int32_t& nbArticles);
void modifierArticle(TableArticles& articles, std::int32_t nbArticles);

void affichAjoutArticle(std::int32_t& ref, float& poids, float& volume, float& prix);
void affichSupprimerArticle(std::int32_t& ref);
void affichModifierArticle(std::int32_t& ref, float& poids, float& volume, float& prix);

// Indice de la première ligne de référence « ref » dans « indice », sinon -1
// après un avertissement sur l'erreur standard.
void rechercheRefArticle(const std::int32_t refs[], std::int32_t nbArticles, std::int32_t ref,
                         std::int32_t& indice);
