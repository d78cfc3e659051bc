# Passe le paquet Debian de CONSTRUCTION, construit par cpack dans le dossier
# neuf TRAVAIL, à lintian, le contrôleur des paquets de Debian : aucune erreur,
# aucun avertissement. Les étiquettes d'information qui restent sont montrées.
include(${CMAKE_CURRENT_LIST_DIR}/outils.cmake)

find_program(LINTIAN lintian)
find_program(DPKG_DEB dpkg-deb)
if(NOT LINTIAN OR NOT DPKG_DEB)
  message("IGNORÉ : lintian et dpkg-deb (paquets lintian et dpkg) ne sont pas installés")
  return()
endif()

file(REMOVE_RECURSE "${TRAVAIL}")
lancer("${CPACK}" -G DEB --config "${CONSTRUCTION}/CPackConfig.cmake" -B "${TRAVAIL}")
file(GLOB paquet "${TRAVAIL}/*.deb")
execute_process(COMMAND "${LINTIAN}" --fail-on error,warning --display-info --pedantic ${paquet}
  RESULT_VARIABLE statut OUTPUT_VARIABLE etiquettes ERROR_VARIABLE erreur)
message("lintian ${paquet} :\n${etiquettes}")
if(NOT statut EQUAL 0 OR etiquettes MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian refuse le paquet (${statut}) :\n${etiquettes}${erreur}")
endif()
file(REMOVE_RECURSE "${TRAVAIL}")
