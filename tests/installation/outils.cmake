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

# exemples(VAR) : les exemples des sources, relatifs à exemple/ (donnee/…,
# borne.sh), installés sous share/magasin/exemple/.
function(exemples variable)
  file(GLOB_RECURSE liste RELATIVE "${SOURCES}/exemple" "${SOURCES}/exemple/*")
  set(${variable} "${liste}" PARENT_SCOPE)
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
  list(APPEND attendus share/doc/magasin/README.md share/doc/magasin/copyright
    share/doc/magasin/changelog.gz)
  exemples(liste)
  foreach(exemple IN LISTS liste)
    list(APPEND attendus share/magasin/exemple/${exemple})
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

# verifier_copyright(FICHIER) : le format lisible par machine de Debian (1.0),
# paragraphes de champs « Nom: valeur » et de lignes de suite, un paragraphe
# « Files: * », et la licence Expat (MIT) qui redit LICENSE mot pour mot.
function(verifier_copyright fichier)
  file(READ "${fichier}" texte)
  set(format "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
  string(FIND "${texte}" "${format}" position)
  if(NOT position EQUAL 0)
    message(FATAL_ERROR "${fichier} ne commence pas par ${format}")
  endif()
  if(NOT texte MATCHES "[^\n]\n$" OR texte MATCHES "\n\n\n")
    message(FATAL_ERROR "${fichier} : paragraphes mal séparés")
  endif()
  # Un point-virgule couperait la liste des lignes : remplacé le temps du tri.
  string(ASCII 30 separateur)
  string(REPLACE ";" "${separateur}" sansListe "${texte}")
  string(REGEX MATCHALL "[^\n]*\n" lignes "${sansListe}")
  foreach(ligne IN LISTS lignes)
    if(NOT ligne MATCHES "^(\n|[A-Za-z][-A-Za-z]*: [^\n]+\n| [^\n]+\n)$")
      message(FATAL_ERROR "${fichier} : ligne qui n'est ni un champ ni une suite : ${ligne}")
    endif()
  endforeach()
  if(NOT texte MATCHES "^[^\n]*\nUpstream-Name: magasin\n")
    message(FATAL_ERROR "${fichier} : Upstream-Name: magasin absent de l'en-tête")
  endif()
  file(READ "${SOURCES}/LICENSE" licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])" _ "${licence}")
  set(titulaires "${CMAKE_MATCH_1}")
  set(corps "${CMAKE_MATCH_2}")
  if(NOT "\n${texte}" MATCHES "\n\nFiles: \\*\nCopyright: ([^\n]+)\nLicense: Expat\n")
    message(FATAL_ERROR "${fichier} : pas de paragraphe Files: * / Copyright / License: Expat")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL titulaires)
    message(FATAL_ERROR "${fichier} : Copyright: ${CMAKE_MATCH_1}, LICENSE dit ${titulaires}")
  endif()
  if(NOT texte MATCHES "\n\nLicense: Expat\n(( [^\n]*\n)+)")
    message(FATAL_ERROR "${fichier} : pas de paragraphe License: Expat avec son texte")
  endif()
  string(REGEX REPLACE "^ " "" recopie "${CMAKE_MATCH_1}")
  string(REPLACE "\n " "\n" recopie "${recopie}")
  string(REPLACE "\n.\n" "\n\n" recopie "${recopie}")
  string(STRIP "${recopie}" recopie)
  if(NOT recopie STREQUAL corps)
    message(FATAL_ERROR "${fichier} : le texte de la licence diffère de LICENSE :\n${recopie}")
  endif()
endfunction()

# verifier_journal(FICHIER_GZ TRAVAIL) : le journal des versions redonne
# doc/changelog, que dpkg-parsechangelog lit sans un avertissement ; une
# entrée par version, la plus récente en tête et à la version VERSION.
function(verifier_journal compresse travail)
  execute_process(COMMAND "${GZIP}" -dc "${compresse}" OUTPUT_FILE "${travail}/changelog"
    RESULT_VARIABLE statut)
  if(NOT statut EQUAL 0)
    message(FATAL_ERROR "gzip -dc sur ${compresse} (${statut})")
  endif()
  memes_octets("${SOURCES}/doc/changelog" "${travail}/changelog")
  execute_process(COMMAND "${DPKG_PARSECHANGELOG}" -l "${travail}/changelog" --all --format rfc822
    RESULT_VARIABLE statut OUTPUT_VARIABLE entrees ERROR_VARIABLE avertissements)
  if(NOT statut EQUAL 0 OR NOT avertissements STREQUAL "")
    message(FATAL_ERROR "dpkg-parsechangelog sur doc/changelog (${statut}) :\n${avertissements}")
  endif()
  string(REGEX MATCHALL "(^|\n)Version: [^\n]+" versions "${entrees}")
  list(TRANSFORM versions REPLACE "^\n?Version: " "")
  list(GET versions 0 derniere)
  if(NOT derniere STREQUAL VERSION)
    message(FATAL_ERROR "doc/changelog commence par la version ${derniere}, "
      "le projet est à la version ${VERSION} : une entrée par version, la nouvelle en tête")
  endif()
  set(uniques ${versions})
  list(REMOVE_DUPLICATES uniques)
  if(NOT uniques STREQUAL versions)
    message(FATAL_ERROR "doc/changelog : une version a plusieurs entrées : ${versions}")
  endif()
endfunction()

# verifier_durcissement(PROGRAMME) : ce que readelf montre des protections
# de Debian : un exécutable PIE, des relocations en lecture seule (GNU_RELRO)
# résolues au chargement (BIND_NOW), la pile protégée (__stack_chk_fail), des
# fonctions fortifiées (__*_chk), et pas de section .comment.
function(verifier_durcissement programme)
  find_program(READELF readelf REQUIRED)
  lancer("${READELF}" -h -l -d -S -W --dyn-syms "${programme}")
  set(elf "${sortie}")
  foreach(attendu IN ITEMS "Type: +DYN \\(Position-Independent" "\n +GNU_RELRO "
      "\\(FLAGS\\) +[^\n]*BIND_NOW" "\\(FLAGS_1\\) +Flags: [^\n]*NOW"
      " __stack_chk_fail(@|\n)" " __[a-z]+_chk(@|\n)")
    if(NOT elf MATCHES "${attendu}")
      message(FATAL_ERROR "${programme} : readelf ne montre pas « ${attendu} » :\n${elf}")
    endif()
  endforeach()
  if(elf MATCHES "\\] \\.comment ")
    message(FATAL_ERROR "${programme} garde sa section .comment")
  endif()
endfunction()

# contenus_attendus(CONSTRUCTION PREFIXE) : README et données d'exemple comme
# dans SOURCES, pages et journal compressés comme dans la construction, et une
# licence au format de Debian.
function(contenus_attendus construction prefixe)
  memes_octets("${SOURCES}/README.md" "${prefixe}/share/doc/magasin/README.md")
  memes_octets("${construction}/doc/changelog.gz" "${prefixe}/share/doc/magasin/changelog.gz")
  verifier_copyright("${prefixe}/share/doc/magasin/copyright")
  exemples(liste)
  foreach(exemple IN LISTS liste)
    memes_octets("${SOURCES}/exemple/${exemple}" "${prefixe}/share/magasin/exemple/${exemple}")
  endforeach()
  # Rien de vide dans la documentation (le commandes.txt vide est un exemple).
  file(GLOB_RECURSE documents "${prefixe}/share/doc/magasin/*")
  foreach(document IN LISTS documents)
    file(SIZE "${document}" taille)
    if(taille EQUAL 0)
      message(FATAL_ERROR "fichier vide sous share/doc/magasin : ${document}")
    endif()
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
# puis s'arrête sur l'entrée vide, magasin-mdp refuse un argument (code 2),
# magasin-commandes dit que l'enregistrement des commandes n'est pas activé ;
# sur les données d'exemple installées à côté, il l'est (une liste vide).
function(essayer_programmes bin travail)
  file(MAKE_DIRECTORY "${travail}")
  execute_process(COMMAND "${bin}/magasin" INPUT_FILE /dev/null WORKING_DIRECTORY "${travail}"
    RESULT_VARIABLE statut OUTPUT_VARIABLE sortie ERROR_VARIABLE erreur)
  if(NOT statut EQUAL 2 OR NOT sortie MATCHES "^Choix de l'interface")
    message(FATAL_ERROR "${bin}/magasin : statut ${statut}, sortie :\n${sortie}${erreur}")
  endif()
  execute_process(COMMAND "${bin}/magasin-mdp" essai INPUT_FILE /dev/null
    WORKING_DIRECTORY "${travail}" RESULT_VARIABLE statut OUTPUT_VARIABLE sortie ERROR_VARIABLE erreur)
  if(NOT statut EQUAL 2 OR NOT erreur MATCHES "aucun argument")
    message(FATAL_ERROR "${bin}/magasin-mdp : statut ${statut}, erreur :\n${erreur}")
  endif()
  execute_process(COMMAND "${bin}/magasin-commandes" INPUT_FILE /dev/null
    WORKING_DIRECTORY "${travail}" RESULT_VARIABLE statut OUTPUT_VARIABLE sortie ERROR_VARIABLE erreur)
  if(NOT statut EQUAL 1 OR NOT erreur MATCHES "n'est pas activé")
    message(FATAL_ERROR "${bin}/magasin-commandes : statut ${statut}, erreur :\n${erreur}")
  endif()
  file(COPY "${bin}/../share/magasin/exemple/donnee" DESTINATION "${travail}/exemple")
  execute_process(COMMAND "${bin}/magasin-commandes" INPUT_FILE /dev/null
    WORKING_DIRECTORY "${travail}/exemple" RESULT_VARIABLE statut OUTPUT_VARIABLE sortie
    ERROR_VARIABLE erreur)
  if(NOT statut EQUAL 0)
    message(FATAL_ERROR "${bin}/magasin-commandes sur les données d'exemple : statut ${statut}, "
      "erreur :\n${erreur}")
  endif()
  file(REMOVE_RECURSE "${travail}")
endfunction()
