# The bundled demo menu's pictures: menugen draws the main screen's background and plates
# into the game folder's data/t_menu/main, the other screens' pictures beside their layer trees,
# the menu's animations into data/t_menu/!!!animations, the button images into each language's
# font folder of data/localisation and the loading screen's dot into data/dot.png. The menu's
# text (scripts, layer trees, language tables, styles, the profile's lists and the recorded walk
# through the front end, data/front_end.input) is copied from data/ (game_folder.cmake). With the
# tests on, layertree's listing of the main screen is compared with its golden text.
set(ozra_demo_menu ${OZRA_GAME_DIR}/data/t_menu/main/bg.png)
add_custom_command(OUTPUT ${ozra_demo_menu} ${OZRA_GAME_DIR}/data/dot.png
  COMMAND menugen ${OZRA_GAME_DIR}/data
  DEPENDS menugen
  COMMENT "Drawing the demo menu's pictures into data/t_menu"
  VERBATIM)
add_custom_target(ozra_demo_menu ALL DEPENDS ${ozra_demo_menu} ${OZRA_GAME_DIR}/data/dot.png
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
