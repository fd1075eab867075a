# The bundled demo menu: menugen writes the main screen (its layer-tree export and
# images) into the game folder's data/t_menu/main, the profile's level and challenge lists
# into data/t_menu, the language tables, text styles and button images into
# data/localisation, the loading screen's dot into data/dot.png and the recorded walk through the
# front end into data/front_end.input. With the tests on,
# layertree's listing of it is compared with its golden text.
set(ozra_demo_menu ${OZRA_GAME_DIR}/data/t_menu/main/layers_AMMO.txt)
add_custom_command(OUTPUT ${ozra_demo_menu} ${OZRA_GAME_DIR}/data/localisation/translation.csv
    ${OZRA_GAME_DIR}/data/t_menu/select_level.lua ${OZRA_GAME_DIR}/data/t_menu/gorrick.lua
    ${OZRA_GAME_DIR}/data/t_menu/hud.lua ${OZRA_GAME_DIR}/data/t_menu/menu_calls.lua
    ${OZRA_GAME_DIR}/data/t_menu/splash.lua ${OZRA_GAME_DIR}/data/dot.png
    ${OZRA_GAME_DIR}/data/t_menu/loading_screen.lua ${OZRA_GAME_DIR}/data/essential_screens.lua
    ${OZRA_GAME_DIR}/data/front_end.input
  COMMAND menugen ${OZRA_GAME_DIR}/data
  DEPENDS menugen
  COMMENT "Writing the demo menu into data/t_menu"
  VERBATIM)
add_custom_target(ozra_demo_menu ALL DEPENDS ${ozra_demo_menu} ${OZRA_GAME_DIR}/data/localisation/translation.csv
  ${OZRA_GAME_DIR}/data/sounds/menu_sounds/click.wav)
# The buttons click with soundgen's click.
add_custom_command(OUTPUT ${OZRA_GAME_DIR}/data/sounds/menu_sounds/click.wav
  COMMAND ${CMAKE_COMMAND} -E copy ${OZRA_GAME_DIR}/data/sounds/click.wav ${OZRA_GAME_DIR}/data/sounds/menu_sounds/click.wav
  DEPENDS ${OZRA_GAME_DIR}/data/sounds/click.wav
  VERBATIM)

if(OZRA_TESTS)
  enable_testing()
  add_test(NAME layertree_demo_main_matches_golden_text
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:layertree> -DARGUMENT=data/t_menu/main
            -DGOLDEN=${CMAKE_SOURCE_DIR}/tests/tools/layertree/demo_main.txt
            -P ${CMAKE_SOURCE_DIR}/cmake/compare_tool_output.cmake
    WORKING_DIRECTORY ${OZRA_GAME_DIR})
endif()

# menuanim's listing of the demo animations, sampled at the start, half way, the end and the wrap.
if(OZRA_TESTS)
  add_test(NAME menuanim_demo_animations_match_golden_text
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:menuanim> -DARGUMENT=data/t_menu/!!!animations "-DEXTRA=0 6 12 13"
            -DGOLDEN=${CMAKE_SOURCE_DIR}/tests/tools/menuanim/demo_animations.txt
            -P ${CMAKE_SOURCE_DIR}/cmake/compare_tool_output.cmake
    WORKING_DIRECTORY ${OZRA_GAME_DIR})
endif()
