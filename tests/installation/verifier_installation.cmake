# Installe la construction CONSTRUCTION dans le préfixe neuf PREFIXE : exactement
# les fichiers promis, tels que dans SOURCES et CONSTRUCTION, et des programmes
# qui tournent.
include(${CMAKE_CURRENT_LIST_DIR}/outils.cmake)

installer_et_verifier("${CONSTRUCTION}" "${PREFIXE}")
essayer_programmes("${PREFIXE}/bin" "${PREFIXE}-travail")
file(REMOVE_RECURSE "${PREFIXE}")
