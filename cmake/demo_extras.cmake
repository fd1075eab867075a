# The bring-up's extras (app/bringup/bringup_extras.*): their material library and textures, written by
# extrasgen into <game folder>/data/models; listed with the demo content so that the shader
# database holds their materials' programs.
set(ozra_demo_extras ${OZRA_GAME_DIR}/data/models/extras.3dnmat ${OZRA_GAME_DIR}/data/models/textures/glass.png
  ${OZRA_GAME_DIR}/data/models/textures/forward_box.png)
add_custom_command(OUTPUT ${ozra_demo_extras}
  COMMAND extrasgen ${OZRA_GAME_DIR}
  DEPENDS extrasgen
  COMMENT "Writing the bring-up extras' materials"
  VERBATIM)
add_custom_target(ozra_demo_extras ALL DEPENDS ${ozra_demo_extras})
list(APPEND ozra_demo_content ${ozra_demo_extras})
