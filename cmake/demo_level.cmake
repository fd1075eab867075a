# The bundled demo level: levelgen writes its scene property files, overlay picture and map into
# the game folder's data/levels/level01 (the level_path of data/config.lua), the map's object types
# (the animated lamp, the crate) and its construct file into data/assets and the lens-flare
# configurations into data/flares, and the weapons' content: the pistol's weapon file and the
# shared configurations into data/mechanics, its model into data/models/weapons/pistol; the covers'
# and rage's content, the recorded playthrough of the level, the recorded input of its quick-time
# route, of its stage fight and of its media route (the movie played to its end, and skipped), the
# stage's configuration (data/minigames/stage) and the physical materials
# (data/physical_materials.conf); and the kill cam's level, data/levels/level05.
set(ozra_demo_level ${OZRA_GAME_DIR}/data/levels/level01/postprocess.png)
add_custom_command(OUTPUT ${ozra_demo_level} ${OZRA_GAME_DIR}/data/assets/lamp/lamp.3dn
  ${OZRA_GAME_DIR}/data/assets/crate/crate.bullet ${OZRA_GAME_DIR}/data/assets/crate/crates/crate.ai
  ${OZRA_GAME_DIR}/data/levels/level01/level01.hf3map ${OZRA_GAME_DIR}/data/levels/level01/level01.ls
  ${OZRA_GAME_DIR}/data/assets/stack.cnst ${OZRA_GAME_DIR}/data/levels/level01/rig.3dn
  ${OZRA_GAME_DIR}/data/sounds/reverb.settings ${OZRA_GAME_DIR}/data/assets/__reactions/basic.ai
  ${OZRA_GAME_DIR}/data/levels/level01/paths.3dn ${OZRA_GAME_DIR}/data/assets/walker/walker.3dn
  ${OZRA_GAME_DIR}/data/flares/glow/new_config.flare ${OZRA_GAME_DIR}/data/ai/crate.ai
  ${OZRA_GAME_DIR}/data/levels/level01/config ${OZRA_GAME_DIR}/data/levels/level01/world.3dn
  ${OZRA_GAME_DIR}/data/levels/level01/paths.ai ${OZRA_GAME_DIR}/data/assets/walker/walker.bullet
  ${OZRA_GAME_DIR}/data/levels/level01/decals.3dnmat
  ${OZRA_GAME_DIR}/data/mechanics/weapons/pistol.gun ${OZRA_GAME_DIR}/data/mechanics/weapons/config.lua
  ${OZRA_GAME_DIR}/data/mechanics/avatar/config.lua ${OZRA_GAME_DIR}/data/models/weapons/pistol/pistol.3dn
  ${OZRA_GAME_DIR}/data/models/weapons/pistol/pistol.3dnss ${OZRA_GAME_DIR}/data/models/weapons/pistol/pistol.3dnmat
  ${OZRA_GAME_DIR}/data/mechanics/covers/covers.lua ${OZRA_GAME_DIR}/data/mechanics/rage/config.lua
  ${OZRA_GAME_DIR}/data/levels/level01/playthrough_level.input
  ${OZRA_GAME_DIR}/data/levels/level01/playthrough_menu.input ${OZRA_GAME_DIR}/data/physical_materials.conf
  ${OZRA_GAME_DIR}/data/levels/level01/quick_time.input ${OZRA_GAME_DIR}/data/levels/level01/stage.input
  ${OZRA_GAME_DIR}/data/minigames/stage/config.lua
  ${OZRA_GAME_DIR}/data/levels/level01/movie_end.input ${OZRA_GAME_DIR}/data/levels/level01/movie_skip.input
  ${OZRA_GAME_DIR}/data/levels/level05/config ${OZRA_GAME_DIR}/data/levels/level05/world.3dn
  ${OZRA_GAME_DIR}/data/levels/level05/level05.ls ${OZRA_GAME_DIR}/data/assets/enemy/enemy_archer.ai
  COMMAND levelgen ${OZRA_GAME_DIR}/data
  DEPENDS levelgen
  COMMENT "Writing the demo level into data/levels/level01 and the flares into data/flares"
  VERBATIM)
add_custom_target(ozra_demo_level ALL DEPENDS ${ozra_demo_level})

# flaretool's listing of the bundled sun flare and its quads at one screen position.
if(OZRA_TESTS)
  add_test(NAME flaretool_sun_matches_golden_text
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:flaretool> -DARGUMENT=data/flares/sun/new_config.flare
            "-DEXTRA=0.3 -0.2 40 0.5"
            -DGOLDEN=${CMAKE_SOURCE_DIR}/tests/tools/flaretool/sun.txt
            -P ${CMAKE_SOURCE_DIR}/cmake/compare_tool_output.cmake
    WORKING_DIRECTORY ${OZRA_GAME_DIR})
endif()
