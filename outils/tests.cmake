# Ce que partagent les exécutables de test du projet (tests/, mdp/,
# commandes/) : GoogleTest, un test CTest par TEST, et les scénarios joués sur
# un vrai programme.
find_package(GTest REQUIRED)
include(GoogleTest)

# magasin_tests_gtest(CIBLE SOURCES fichiers… LIENS bibliothèques…
#                     [PREFIXE p.] [PROGRAMMES DEFINITION=programme…])
# Chaque DEFINITION devient, dans les tests, le chemin du programme construit.
# NO_PRETTY_VALUES : le nom d'un cas est celui que donne son générateur, jamais
# les octets de son paramètre (qui changent d'une construction à l'autre).
function(magasin_tests_gtest cible)
  cmake_parse_arguments(PARSE_ARGV 1 T "" "PREFIXE" "SOURCES;LIENS;PROGRAMMES")
  add_executable(${cible} ${T_SOURCES})
  target_link_libraries(${cible} PRIVATE ${T_LIENS} outils_lanceur GTest::gtest GTest::gtest_main)
  foreach(paire IN LISTS T_PROGRAMMES)
    string(REPLACE "=" ";" paire ${paire})
    list(GET paire 0 definition)
    list(GET paire 1 programme)
    target_compile_definitions(${cible} PRIVATE ${definition}="$<TARGET_FILE:${programme}>")
    add_dependencies(${cible} ${programme})
  endforeach()
  set(prefixe)
  if(T_PREFIXE)
    set(prefixe TEST_PREFIX ${T_PREFIXE})
  endif()
  gtest_discover_tests(${cible} NO_PRETTY_VALUES ${prefixe}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "LC_ALL=C;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# Le serveur PostgreSQL de test (tests/outils/serveur_pg.sh), démarré une
# fois pour tous les tests qui le demandent et arrêté après eux ; ils ont son
# environnement (PGHOST, PGPORT…) par MAGASIN_LANCER_PG, ou par le fichier
# MAGASIN_SERVEUR_PG/env pour les exécutables GoogleTest.
set(MAGASIN_SERVEUR_PG ${CMAKE_BINARY_DIR}/serveur-pg)
set(MAGASIN_LANCER_PG bash ${PROJECT_SOURCE_DIR}/tests/outils/serveur_pg.sh lancer
  ${MAGASIN_SERVEUR_PG})
add_test(NAME base.serveur.demarrer
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/outils/serveur_pg.sh demarrer ${MAGASIN_SERVEUR_PG})
add_test(NAME base.serveur.arreter
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/outils/serveur_pg.sh arreter ${MAGASIN_SERVEUR_PG})
set_tests_properties(base.serveur.demarrer PROPERTIES FIXTURES_SETUP serveur_pg
  SKIP_REGULAR_EXPRESSION "IGNORÉ : ")
set_tests_properties(base.serveur.arreter PROPERTIES FIXTURES_CLEANUP serveur_pg)

# magasin_sur_serveur(TEST…) : ces tests ont besoin du serveur ; sans lui
# (pg_virtualenv absent), ils sont sautés avec un message, jamais réussis.
function(magasin_sur_serveur)
  set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED serveur_pg
    SKIP_REGULAR_EXPRESSION "IGNORÉ : "
    ENVIRONMENT "LC_ALL=C;MAGASIN_SERVEUR_PG=${MAGASIN_SERVEUR_PG}")
endfunction()

# magasin_scenarios(PREFIXE PROGRAMME DOSSIER) : un test PREFIXE.NOM par
# scénario de DOSSIER, joué sur PROGRAMME ; un dossier qui a cas/ est un
# groupe, un test PREFIXE.GROUPE.CAS par cas, sur les données du groupe.
# Chacun est aussi rejoué sur le serveur de test (base.PREFIXE.NOM).
function(magasin_scenario nom programme dossier)
  add_test(NAME ${nom} COMMAND jouer_scenario $<TARGET_FILE:${programme}> ${dossier})
  set_tests_properties(${nom} PROPERTIES SKIP_REGULAR_EXPRESSION "IGNORÉ : ")
  add_test(NAME base.${nom} COMMAND ${MAGASIN_LANCER_PG} $<TARGET_FILE:jouer_scenario>
    --base $<TARGET_FILE:magasin-base> $<TARGET_FILE:${programme}> ${dossier})
  magasin_sur_serveur(base.${nom})
endfunction()

function(magasin_scenarios prefixe programme dossier)
  file(GLOB scenarios CONFIGURE_DEPENDS LIST_DIRECTORIES true ${dossier}/*)
  foreach(scenario IN LISTS scenarios)
    get_filename_component(nom ${scenario} NAME)
    if(IS_DIRECTORY ${scenario}/cas)
      file(GLOB cas CONFIGURE_DEPENDS LIST_DIRECTORIES true ${scenario}/cas/*)
      foreach(un IN LISTS cas)
        get_filename_component(nomCas ${un} NAME)
        magasin_scenario(${prefixe}.${nom}.${nomCas} ${programme} ${un})
      endforeach()
    elseif(IS_DIRECTORY ${scenario})
      magasin_scenario(${prefixe}.${nom} ${programme} ${scenario})
    endif()
  endforeach()
endfunction()
