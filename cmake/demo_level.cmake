# The bundled demo level's generated files: levelgen writes its models, material libraries, events
# files, textures and physics into the game folder's data/levels/level01 (the level_path of
# data/config.lua) and data/levels/level05 (the kill cam's level), the map's object types' models
# into data/assets, the lens flares' images into data/flares and the weapons' and mechanics' models
# into data/models/weapons and data/mechanics. The text content beside them (the levels' configs,
# looks, maps, LS scripts and recorded inputs, the weapon and projectile tables, the mechanics'
# configurations, the object scripts, the flare configurations, the physical materials and the
# reverb presets) is written by hand under data/ and copied by cmake/game_folder.cmake. The
# spawn points' model paths.3dn places the enemies where the level's script does, so levelgen
# reads level01.ls and runs again when it changes.
set(ozra_level_script ${CMAKE_SOURCE_DIR}/data/levels/level01/level01.ls)
set(ozra_demo_level ${OZRA_GAME_DIR}/data/levels/level01/postprocess.png)
add_custom_command(OUTPUT ${ozra_demo_level} ${OZRA_GAME_DIR}/data/assets/lamp/lamp.3dn
  ${OZRA_GAME_DIR}/data/assets/crate/crate.bullet ${OZRA_GAME_DIR}/data/levels/level01/rig.3dn
  ${OZRA_GAME_DIR}/data/levels/level01/paths.3dn ${OZRA_GAME_DIR}/data/assets/walker/walker.3dn
  ${OZRA_GAME_DIR}/data/flares/glow/disc.png ${OZRA_GAME_DIR}/data/levels/level01/world.3dn
  ${OZRA_GAME_DIR}/data/assets/walker/walker.bullet ${OZRA_GAME_DIR}/data/levels/level01/decals.3dnmat
  ${OZRA_GAME_DIR}/data/models/weapons/pistol/pistol.3dn
  ${OZRA_GAME_DIR}/data/models/weapons/pistol/pistol.3dnss ${OZRA_GAME_DIR}/data/models/weapons/pistol/pistol.3dnmat
  ${OZRA_GAME_DIR}/data/levels/level05/world.3dn
  COMMAND levelgen ${OZRA_GAME_DIR}/data ${ozra_level_script}
  DEPENDS levelgen ${ozra_level_script}
  COMMENT "Writing the demo level's models, textures and physics into data/levels and data/assets"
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
