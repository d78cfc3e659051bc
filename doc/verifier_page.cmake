# groff rend 0 même quand il avertit : la page n'est propre que si l'erreur
# standard reste vide. PAGE : chemin de la page.
execute_process(COMMAND groff -ww -z -K utf8 -man "${PAGE}"
  RESULT_VARIABLE statut ERROR_VARIABLE avertissements)
if(NOT statut EQUAL 0 OR NOT avertissements STREQUAL "")
  message(FATAL_ERROR "groff (${statut}) sur ${PAGE} :\n${avertissements}")
endif()
