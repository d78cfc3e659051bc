# La construction d'un empaqueteur : cmake -DBUILD_TESTING=OFF dans le dossier
# neuf TRAVAIL, GoogleTest rendu introuvable, configure et construit les
# programmes et les pages avec le seul compilateur COMPILATEUR, sans -Werror
# (les avertissements ne sont fatals que dans les presets), puis s'installe.
include(${CMAKE_CURRENT_LIST_DIR}/outils.cmake)

set(construction "${TRAVAIL}/construction")
file(REMOVE_RECURSE "${TRAVAIL}")
lancer("${CMAKE_COMMAND}" -S "${SOURCES}" -B "${construction}"
  -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
  "-DCMAKE_CXX_COMPILER=${COMPILATEUR}" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
lancer("${CMAKE_COMMAND}" --build "${construction}" -j 2)

file(READ "${construction}/compile_commands.json" commandes)
if(commandes MATCHES "-Werror")
  message(FATAL_ERROR "-Werror hors des presets :\n${commandes}")
endif()
# Chaque source compilée avec les protections de Debian (la construction par
# défaut est optimisée : la fortification s'y applique), en code indépendant
# de la position.
string(REGEX MATCHALL "\"command\": \"[^\n]*" compilations "${commandes}")
foreach(compilation IN LISTS compilations)
  foreach(drapeau IN ITEMS -fstack-protector-strong -fstack-clash-protection
      -D_FORTIFY_SOURCE=2)
    string(FIND "${compilation}" " ${drapeau} " position)
    if(position EQUAL -1)
      message(FATAL_ERROR "${drapeau} manque à : ${compilation}")
    endif()
  endforeach()
  if(NOT compilation MATCHES " -fPI[EC] ")
    message(FATAL_ERROR "ni -fPIE ni -fPIC : ${compilation}")
  endif()
endforeach()

installer_et_verifier("${construction}" "${TRAVAIL}/prefixe")
file(REMOVE_RECURSE "${TRAVAIL}")
