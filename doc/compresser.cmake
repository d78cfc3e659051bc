# Compresse SOURCE (une page de manuel, le journal des versions) en CIBLE,
# au plus fort comme le veut Debian. Avec
# gzip -n, l'en-tête ne porte ni nom ni date et deux constructions donnent les
# mêmes octets ; sans gzip, CMake compresse seul (la date reste dans l'en-tête).
find_program(GZIP gzip)
if(GZIP)
  execute_process(COMMAND ${GZIP} -9 -n -c "${SOURCE}" OUTPUT_FILE "${CIBLE}"
    RESULT_VARIABLE statut)
  if(NOT statut EQUAL 0)
    message(FATAL_ERROR "gzip (${statut}) sur ${SOURCE}")
  endif()
else()
  file(ARCHIVE_CREATE OUTPUT "${CIBLE}" PATHS "${SOURCE}" FORMAT raw
    COMPRESSION GZip COMPRESSION_LEVEL 9)
endif()
