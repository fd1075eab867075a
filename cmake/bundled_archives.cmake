# Bundled archives. Each source folder data/persistent, data/scripts and data/menu
# that exists is packed by blbpack into <game folder>/data/<name>.blb, and the MD5 of
# every packed archive is generated into the engine as that archive's expected
# digest. Without source
# folders nothing is packed and the program expects no digest.
set(OZRA_DATA_SOURCE_DIR ${CMAKE_SOURCE_DIR}/data CACHE PATH "Folder holding the sources of the bundled archives")

set(ozra_digest_src ${CMAKE_BINARY_DIR}/generated/bundled_blob_digests.cpp)
set(ozra_archives)
foreach(name persistent scripts menu)
  set(src ${OZRA_DATA_SOURCE_DIR}/${name})
  if(IS_DIRECTORY ${src})
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${src}/*)
    set(out ${OZRA_GAME_DIR}/data/${name}.blb)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${OZRA_GAME_DIR}/data
      COMMAND blbpack ${out} ${src} data/
      DEPENDS blbpack ${inputs}
      COMMENT "Packing data/${name}.blb"
      VERBATIM)
    list(APPEND ozra_archives ${out})
  endif()
endforeach()

string(REPLACE ";" "|" ozra_archive_arg "${ozra_archives}")
add_custom_command(OUTPUT ${ozra_digest_src}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ozra_digest_src} -DARCHIVES=${ozra_archive_arg}
          -P ${CMAKE_SOURCE_DIR}/cmake/write_blob_digests.cmake
  DEPENDS ${ozra_archives} ${CMAKE_SOURCE_DIR}/cmake/write_blob_digests.cmake
  COMMENT "Writing the expected archive digests"
  VERBATIM)
target_sources(ozra_core PRIVATE ${ozra_digest_src})

# With archives packed, a test mounts them from the game folder and checks that
# none fails its built-in digest.
if(OZRA_TESTS AND ozra_archives)
  enable_testing()
  add_test(NAME bundled_archives_match_built_in_digests
    COMMAND ozra_core_tests --gtest_filter=BundledArchives.*)
  set_tests_properties(bundled_archives_match_built_in_digests PROPERTIES
    ENVIRONMENT "OZRA_BUNDLED_ARCHIVE_DIR=${OZRA_GAME_DIR}")
endif()

# Bundled short sounds, made by the soundgen tool into <game folder>/data/sounds (the level's
# preloaded ones into its preload folder, the weapons' and the avatar's into weapons/ and avatar/,
# the covers' into covers/ and rage's into rage/; the menu's and the credits' music loops and the
# level's theme).
set(ozra_sounds_dir ${OZRA_GAME_DIR}/data/sounds)
add_custom_command(OUTPUT ${ozra_sounds_dir}/click.wav ${ozra_sounds_dir}/pickup.wav
                          ${ozra_sounds_dir}/tone.ogg ${ozra_sounds_dir}/ambience.ogg ${ozra_sounds_dir}/lamp_buzz.wav
                          ${ozra_sounds_dir}/step.wav ${ozra_sounds_dir}/clang.wav
                          ${ozra_sounds_dir}/preload/Thud.wav ${ozra_sounds_dir}/preload/Shot.WAV
                          ${ozra_sounds_dir}/weapons/pistol_shot.wav ${ozra_sounds_dir}/weapons/empty_magazine.wav
                          ${ozra_sounds_dir}/weapons/reload_fail.wav ${ozra_sounds_dir}/weapons/reload_ok.wav
                          ${ozra_sounds_dir}/weapons/reload_perfect.wav ${ozra_sounds_dir}/avatar/death.wav
                          ${ozra_sounds_dir}/covers/left_1.wav ${ozra_sounds_dir}/covers/down_3.wav
                          ${ozra_sounds_dir}/rage/start.wav ${ozra_sounds_dir}/rage/finish.wav
                          ${ozra_sounds_dir}/menu_music.ogg ${ozra_sounds_dir}/credits_music.ogg
                          ${ozra_sounds_dir}/theme.ogg
  COMMAND soundgen ${ozra_sounds_dir}
  DEPENDS soundgen
  COMMENT "Making the bundled sounds"
  VERBATIM)
add_custom_target(ozra_bundled_sounds ALL DEPENDS ${ozra_sounds_dir}/click.wav)

# The bundled intro movie, made by the moviegen tool into <game folder>/data/movies.
set(ozra_movies_dir ${OZRA_GAME_DIR}/data/movies)
add_custom_command(OUTPUT ${ozra_movies_dir}/intro.ogv
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ozra_movies_dir}
  COMMAND moviegen ${ozra_movies_dir}/intro.ogv --size 320x180 --frames 50 --fps 25 --audio 2 --rate 22050
  DEPENDS moviegen
  COMMENT "Making the bundled intro movie"
  VERBATIM)
add_custom_target(ozra_bundled_movies ALL DEPENDS ${ozra_movies_dir}/intro.ogv)
