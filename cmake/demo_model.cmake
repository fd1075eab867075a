# The demo model later issues draw: written by model3dn_writer into <game folder>/data/models/demo.3dn.
# With the tests on, modeldump's trace of it is compared with the golden trace the loader
# tests also use.
set(ozra_demo_model ${OZRA_GAME_DIR}/data/models/demo.3dn)
add_custom_command(OUTPUT ${ozra_demo_model}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${OZRA_GAME_DIR}/data/models
  COMMAND model3dn_writer --demo ${ozra_demo_model}
  DEPENDS model3dn_writer
  COMMENT "Writing data/models/demo.3dn"
  VERBATIM)
add_custom_target(ozra_demo_model ALL DEPENDS ${ozra_demo_model})

if(OZRA_TESTS)
  enable_testing()
  add_test(NAME modeldump_demo_model_matches_golden_trace
    COMMAND ${CMAKE_COMMAND} -DMODELDUMP=$<TARGET_FILE:modeldump> -DMODEL=${ozra_demo_model}
            -DGOLDEN=${CMAKE_SOURCE_DIR}/tests/engine/loader/golden/demo_model.trace
            -P ${CMAKE_SOURCE_DIR}/cmake/compare_modeldump.cmake)
endif()

# The engine textures (the missing-texture image among them) into Engine/Textures, the demo
# model's material library and texture, and the demo scene ("demo_scene.3dn" with its library and
# textures) into data/models and the background of a level's movies (data/movier.bg.png), written by
# demo_content into the game folder.
set(ozra_demo_content ${OZRA_GAME_DIR}/data/models/demo.3dnmat ${OZRA_GAME_DIR}/data/models/demo_scene.3dn
  ${OZRA_GAME_DIR}/data/models/demo_scene.3dnmat ${OZRA_GAME_DIR}/data/models/crate.3dnmat
  ${OZRA_GAME_DIR}/data/textures/identity_cube.dds ${OZRA_GAME_DIR}/data/textures/warm_cube.dds
  ${OZRA_GAME_DIR}/data/movier.bg.png)
add_custom_command(OUTPUT ${ozra_demo_content}
  COMMAND demo_content ${OZRA_GAME_DIR}
  DEPENDS demo_content
  COMMENT "Writing the engine textures, the demo model's materials and the demo scene"
  VERBATIM)
add_custom_target(ozra_demo_content ALL DEPENDS ${ozra_demo_content})

# The demo scene's physics (a static ground, the crate a box of mass 5) and the crate type the
# program drops on it (model3dn_writer's crate, bulletgen's box of mass 5) beside their models.
set(ozra_demo_physics ${OZRA_GAME_DIR}/data/models/demo_scene.bullet ${OZRA_GAME_DIR}/data/models/crate.bullet
  ${OZRA_GAME_DIR}/data/models/crate.3dn)
add_custom_command(OUTPUT ${ozra_demo_physics}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${OZRA_GAME_DIR}/data/models
  COMMAND bulletgen demo-scene ${OZRA_GAME_DIR}/data/models/demo_scene.bullet
  COMMAND bulletgen crate ${OZRA_GAME_DIR}/data/models/crate.bullet
  COMMAND model3dn_writer --crate ${OZRA_GAME_DIR}/data/models/crate.3dn
  DEPENDS bulletgen model3dn_writer
  COMMENT "Writing the demo scene's physics and the crate type"
  VERBATIM)
add_custom_target(ozra_demo_physics ALL DEPENDS ${ozra_demo_physics})
