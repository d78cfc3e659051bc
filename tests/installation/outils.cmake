# Outils des vérifications de l'installation, du paquet et de la construction
# sans tests : ce qu'elles doivent trouver, tiré des listes du projet
# (PROGRAMMES, PAGES) et des données d'exemple de SOURCES, et l'essai des
# programmes installés.

# lancer(COMMANDE...) : échoue avec ses messages si la commande échoue ; sinon
# sa sortie standard dans la variable sortie.
function(lancer)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE statut OUTPUT_VARIABLE texte
    ERROR_VARIABLE erreur)
  if(NOT statut EQUAL 0)
    string(REPLACE ";" " " commande "${ARGN}")
    message(FATAL_ERROR "${commande} (${statut}) :\n${texte}${erreur}")
  endif()
  set(sortie "${texte}" PARENT_SCOPE)
endfunction()

# fichiers_attendus(VAR) : les fichiers installés, relatifs au préfixe, triés.
function(fichiers_attendus variable)
  set(attendus)
  foreach(programme IN LISTS PROGRAMMES)
    list(APPEND attendus bin/${programme})
  endforeach()
  foreach(page IN LISTS PAGES)
    string(REGEX REPLACE ".*\\." "" section ${page})
    list(APPEND attendus share/man/man${section}/${page}.gz)
  endforeach()
  list(APPEND attendus share/doc/magasin/README.md)
  file(GLOB exemples RELATIVE "${SOURCES}/exemple" "${SOURCES}/exemple/donnee/*")
  foreach(exemple IN LISTS exemples)
    list(APPEND attendus share/doc/magasin/${exemple})
  endforeach()
  list(SORT attendus)
  set(${variable} "${attendus}" PARENT_SCOPE)
endfunction()

# memes_octets(A B) : échoue si les deux fichiers diffèrent.
function(memes_octets a b)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${a}" "${b}"
    RESULT_VARIABLE difference)
  if(NOT difference EQUAL 0)
    message(FATAL_ERROR "${b} diffère de ${a}")
  endif()
endfunction()

# contenus_attendus(CONSTRUCTION PREFIXE) : README et données d'exemple comme
# dans SOURCES, pages compressées comme dans la construction.
function(contenus_attendus construction prefixe)
  memes_octets("${SOURCES}/README.md" "${prefixe}/share/doc/magasin/README.md")
  file(GLOB exemples RELATIVE "${SOURCES}/exemple" "${SOURCES}/exemple/donnee/*")
  foreach(exemple IN LISTS exemples)
    memes_octets("${SOURCES}/exemple/${exemple}" "${prefixe}/share/doc/magasin/${exemple}")
  endforeach()
  foreach(page IN LISTS PAGES)
    string(REGEX REPLACE ".*\\." "" section ${page})
    memes_octets("${construction}/doc/${page}.gz" "${prefixe}/share/man/man${section}/${page}.gz")
  endforeach()
endfunction()

# installer_et_verifier(CONSTRUCTION PREFIXE) : cmake --install dans le
# préfixe neuf PREFIXE, qui contient ensuite exactement les fichiers promis.
function(installer_et_verifier construction prefixe)
  file(REMOVE_RECURSE "${prefixe}")
  lancer("${CMAKE_COMMAND}" --install "${construction}" --prefix "${prefixe}")
  file(GLOB_RECURSE installes RELATIVE "${prefixe}" "${prefixe}/*")
  list(SORT installes)
  fichiers_attendus(attendus)
  if(NOT installes STREQUAL attendus)
    message(FATAL_ERROR "fichiers installés : ${installes}\nattendus : ${attendus}")
  endif()
  contenus_attendus("${construction}" "${prefixe}")
endfunction()

# essayer_programmes(BIN TRAVAIL) : les programmes installés dans BIN se
# lancent dans le dossier neuf TRAVAIL ; magasin montre le choix de l'interface
# puis s'arrête sur l'entrée vide, magasin-mdp refuse un argument,
# magasin-commandes dit que l'enregistrement des commandes n'est pas activé.
function(essayer_programmes bin travail)
  file(MAKE_DIRECTORY "${travail}")
  execute_process(COMMAND "${bin}/magasin" INPUT_FILE /dev/null WORKING_DIRECTORY "${travail}"
    RESULT_VARIABLE statut OUTPUT_VARIABLE sortie ERROR_VARIABLE erreur)
  if(NOT statut EQUAL 2 OR NOT sortie MATCHES "^Choix de l'interface")
    message(FATAL_ERROR "${bin}/magasin : statut ${statut}, sortie :\n${sortie}${erreur}")
  endif()
  execute_process(COMMAND "${bin}/magasin-mdp" essai INPUT_FILE /dev/null
    WORKING_DIRECTORY "${travail}" RESULT_VARIABLE statut OUTPUT_VARIABLE sortie ERROR_VARIABLE erreur)
  if(NOT statut EQUAL 1 OR NOT erreur MATCHES "aucun argument")
    message(FATAL_ERROR "${bin}/magasin-mdp : statut ${statut}, erreur :\n${erreur}")
  endif()
  execute_process(COMMAND "${bin}/magasin-commandes" INPUT_FILE /dev/null
    WORKING_DIRECTORY "${travail}" RESULT_VARIABLE statut OUTPUT_VARIABLE sortie ERROR_VARIABLE erreur)
  if(NOT statut EQUAL 1 OR NOT erreur MATCHES "n'est pas activé")
    message(FATAL_ERROR "${bin}/magasin-commandes : statut ${statut}, erreur :\n${erreur}")
  endif()
  file(REMOVE_RECURSE "${travail}")
endfunction()
