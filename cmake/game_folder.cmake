# The game folder, <build>/game: the program and everything it reads from its
# working folder, laid out as it looks for it.
#   tharrow          the program
#   shaders.cache    the shader database (cmake/shader_database.cmake)
#   data/            the bundled content written by hand (copied from data/), the
#                    packed archives, fonts, sounds, movies, demo model, demo scene and demo level (made by the tools)
#   Engine/shaders/  the effect files (copied from data/shaders)
#   Engine/Textures/ the device's textures and the missing-texture image (made by the tools)
# Generated files are written here by their tools; bundled sources are copied here, and
# copied again when they change.
set(ozra_game_copies)
function(ozra_copy_into_game source target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${target}
    DEPENDS ${source}
    VERBATIM)
  set(ozra_game_copies ${ozra_game_copies} ${target} PARENT_SCOPE)
endfunction()

# Every file under data/ reaches <game folder>/data at the same path, less the folders that are
# packed into archives (persistent, scripts, menu: cmake/bundled_archives.cmake) and the effect
# files (shaders, into Engine/shaders below). Editing one needs only a build of ozra_game_folder.
set(ozra_data_src ${CMAKE_SOURCE_DIR}/data)
file(GLOB_RECURSE ozra_data_files RELATIVE ${ozra_data_src} CONFIGURE_DEPENDS ${ozra_data_src}/*)
list(FILTER ozra_data_files EXCLUDE REGEX "^(persistent|scripts|menu|shaders)/")
foreach(f ${ozra_data_files})
  ozra_copy_into_game(${ozra_data_src}/${f} ${OZRA_GAME_DIR}/data/${f})
endforeach()
file(GLOB_RECURSE ozra_effect_files RELATIVE ${ozra_data_src}/shaders CONFIGURE_DEPENDS ${ozra_data_src}/shaders/*.fx)
foreach(f ${ozra_effect_files})
  ozra_copy_into_game(${ozra_data_src}/shaders/${f} ${OZRA_GAME_DIR}/Engine/shaders/${f})
endforeach()

add_custom_target(ozra_game_folder ALL DEPENDS ${ozra_game_copies})
add_dependencies(ozra_game_folder tharrow ozra_bundled_sounds ozra_bundled_movies ozra_bundled_fonts
  ozra_demo_model ozra_demo_content ozra_demo_physics ozra_demo_menu ozra_demo_level)
if(TARGET ozra_shader_database)
  add_dependencies(ozra_game_folder ozra_shader_database)
endif()

# Every text file of the game folder comes from data/ unchanged, and every file of data/ reaches
# the game folder.
if(OZRA_TESTS)
  add_test(NAME game_folder_text_comes_from_data
    COMMAND ${CMAKE_COMMAND} -DGAME=${OZRA_GAME_DIR} -DDATA=${ozra_data_src}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_game_folder_content.cmake)
endif()
