# Installe la construction CONSTRUCTION dans le préfixe neuf PREFIXE, puis
# vérifie que s'y trouvent exactement les trois programmes, qu'ils tournent,
# et les trois pages de manuel telles que dans SOURCES/doc.
file(REMOVE_RECURSE "${PREFIXE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${CONSTRUCTION}" --prefix "${PREFIXE}"
  RESULT_VARIABLE statut OUTPUT_VARIABLE sortie ERROR_VARIABLE erreur)
if(NOT statut EQUAL 0)
  message(FATAL_ERROR "cmake --install a échoué (${statut}) :\n${sortie}${erreur}")
endif()

file(GLOB_RECURSE installes RELATIVE "${PREFIXE}" "${PREFIXE}/*")
list(SORT installes)
set(attendus bin/magasin bin/magasin-commandes bin/magasin-mdp share/man/man1/magasin-commandes.1
  share/man/man1/magasin-mdp.1 share/man/man1/magasin.1)
if(NOT installes STREQUAL attendus)
  message(FATAL_ERROR "fichiers installés : ${installes}\nattendus : ${attendus}")
endif()

foreach(page magasin magasin-mdp magasin-commandes)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
    "${SOURCES}/doc/${page}.1" "${PREFIXE}/share/man/man1/${page}.1" RESULT_VARIABLE difference)
  if(NOT difference EQUAL 0)
    message(FATAL_ERROR "la page installée ${page}.1 diffère de doc/${page}.1")
  endif()
endforeach()

# Les programmes installés se lancent : magasin montre le choix de l'interface
# puis s'arrête sur l'entrée vide, magasin-mdp refuse un argument,
# magasin-commandes dit que l'enregistrement des commandes n'est pas activé.
set(travail "${PREFIXE}/travail")
file(MAKE_DIRECTORY "${travail}")
execute_process(COMMAND "${PREFIXE}/bin/magasin" INPUT_FILE /dev/null WORKING_DIRECTORY "${travail}"
  RESULT_VARIABLE statut OUTPUT_VARIABLE sortie ERROR_VARIABLE erreur)
if(NOT statut EQUAL 2 OR NOT sortie MATCHES "^Choix de l'interface")
  message(FATAL_ERROR "bin/magasin : statut ${statut}, sortie :\n${sortie}${erreur}")
endif()
execute_process(COMMAND "${PREFIXE}/bin/magasin-mdp" essai INPUT_FILE /dev/null
  WORKING_DIRECTORY "${travail}" RESULT_VARIABLE statut OUTPUT_VARIABLE sortie ERROR_VARIABLE erreur)
if(NOT statut EQUAL 1 OR NOT erreur MATCHES "aucun argument")
  message(FATAL_ERROR "bin/magasin-mdp : statut ${statut}, erreur :\n${erreur}")
endif()
execute_process(COMMAND "${PREFIXE}/bin/magasin-commandes" INPUT_FILE /dev/null
  WORKING_DIRECTORY "${travail}" RESULT_VARIABLE statut OUTPUT_VARIABLE sortie ERROR_VARIABLE erreur)
if(NOT statut EQUAL 1 OR NOT erreur MATCHES "n'est pas activé")
  message(FATAL_ERROR "bin/magasin-commandes : statut ${statut}, erreur :\n${erreur}")
endif()
file(REMOVE_RECURSE "${PREFIXE}")
