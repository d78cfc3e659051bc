# Vérifie la page de manuel PAGE : ASCII pur, en-tête .TH daté et à la version
# VERSION du projet, et groff la lit sans un avertissement.

file(READ "${PAGE}" texte)
get_filename_component(fichier "${PAGE}" NAME)

# Les lettres accentuées s'écrivent avec les échappements de groff (\('e,
# \(`a, \(,c...) : groff lit alors la page sans -K utf8 ni preconv, et rien ne
# dépend de l'encodage de la machine. outils/page_ascii.sh les met.
string(REGEX MATCH "[^\t\n -~]" octet "${texte}")
if(NOT octet STREQUAL "")
  string(FIND "${texte}" "${octet}" position)
  string(SUBSTRING "${texte}" 0 ${position} avant)
  string(REGEX MATCHALL "\n" lignes "${avant}")
  list(LENGTH lignes ligne)
  math(EXPR ligne "${ligne} + 1")
  message(FATAL_ERROR "${fichier}:${ligne} : octet hors de l'ASCII imprimable ; "
    "outils/page_ascii.sh doc/${fichier} remplace les lettres accentuées par leurs "
    "échappements groff")
endif()

# .TH NOM SECTION "AAAA-MM-JJ" "magasin VERSION" "titre"
string(REGEX REPLACE "\\.[^.]*$" "" nom "${fichier}")
string(REGEX REPLACE "^.*\\." "" section "${fichier}")
string(TOUPPER "${nom}" NOM)
set(motif "^\\.TH ([^ ]+) ([^ ]+) \"([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\" \"magasin ([^\"]*)\" \"[^\"]+\"\n")
if(NOT texte MATCHES "${motif}")
  string(REGEX MATCH "^[^\n]*" premiere "${texte}")
  message(FATAL_ERROR "${fichier}:1 : en-tête attendu "
    ".TH ${NOM} ${section} \"AAAA-MM-JJ\" \"magasin ${VERSION}\" \"...\", lu :\n${premiere}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL NOM OR NOT CMAKE_MATCH_2 STREQUAL section)
  message(FATAL_ERROR "${fichier}:1 : .TH ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}, "
    "attendu .TH ${NOM} ${section} d'après le nom du fichier")
endif()
if(NOT CMAKE_MATCH_4 STREQUAL VERSION)
  message(FATAL_ERROR "${fichier}:1 : la page dit magasin ${CMAKE_MATCH_4}, "
    "le projet est à la version ${VERSION} (project() de CMakeLists.txt)")
endif()

# groff rend 0 même quand il avertit : la page n'est propre que si l'erreur
# standard reste vide. Exactement la commande d'un relecteur, sans -K ni preconv.
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff introuvable (paquet Debian groff-base)")
endif()
execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z "${PAGE}"
  RESULT_VARIABLE statut OUTPUT_VARIABLE sortie ERROR_VARIABLE avertissements)
if(NOT statut EQUAL 0 OR NOT avertissements STREQUAL "" OR NOT sortie STREQUAL "")
  message(FATAL_ERROR "groff -man -Tutf8 -ww -z ${fichier} (${statut}) :\n${sortie}${avertissements}")
endif()
