# The bundled demo level: levelgen writes its scene property files, overlay picture, animated
# lamp and map into the game folder's data/levels/level01 (the level_path of data/config.lua), and
# its construct file into data/assets.
set(ozra_demo_level ${OZRA_GAME_DIR}/data/levels/level01/postprocess.png)
add_custom_command(OUTPUT ${ozra_demo_level} ${OZRA_GAME_DIR}/data/levels/level01/objects/lamp/lamp.3dn
    ${OZRA_GAME_DIR}/data/levels/level01/level01.hf3map ${OZRA_GAME_DIR}/data/assets/stack.cnst
  COMMAND levelgen ${OZRA_GAME_DIR}/data
  DEPENDS levelgen
  COMMENT "Writing the demo level into data/levels/level01"
  VERBATIM)
add_custom_target(ozra_demo_level ALL DEPENDS ${ozra_demo_level})
