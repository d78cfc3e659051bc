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

# magasin_scenarios(PREFIXE PROGRAMME DOSSIER) : un test PREFIXE.NOM par
# scénario de DOSSIER, joué sur PROGRAMME ; un dossier qui a cas/ est un
# groupe, un test PREFIXE.GROUPE.CAS par cas, sur les données du groupe.
function(magasin_scenarios prefixe programme dossier)
  file(GLOB scenarios CONFIGURE_DEPENDS LIST_DIRECTORIES true ${dossier}/*)
  foreach(scenario IN LISTS scenarios)
    get_filename_component(nom ${scenario} NAME)
    if(IS_DIRECTORY ${scenario}/cas)
      file(GLOB cas CONFIGURE_DEPENDS LIST_DIRECTORIES true ${scenario}/cas/*)
      foreach(un IN LISTS cas)
        get_filename_component(nomCas ${un} NAME)
        add_test(NAME ${prefixe}.${nom}.${nomCas}
          COMMAND jouer_scenario $<TARGET_FILE:${programme}> ${un})
        set_tests_properties(${prefixe}.${nom}.${nomCas} PROPERTIES SKIP_REGULAR_EXPRESSION "IGNORÉ : ")
      endforeach()
    elseif(IS_DIRECTORY ${scenario})
      add_test(NAME ${prefixe}.${nom} COMMAND jouer_scenario $<TARGET_FILE:${programme}> ${scenario})
      set_tests_properties(${prefixe}.${nom} PROPERTIES SKIP_REGULAR_EXPRESSION "IGNORÉ : ")
    endif()
  endforeach()
endfunction()
