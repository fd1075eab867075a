# The shader database. tools/shaderdb builds <game folder>/shaders.cache from
# the effect sources in data/shaders, their program list and the material
# libraries of the game folder's data (the demo content's and the demo level's, whose marks
# draw with the decal variant); a test checks every
# blob of it with glslangValidator.
set(ozra_shader_src ${CMAKE_SOURCE_DIR}/data/shaders)
set(ozra_shader_db ${OZRA_GAME_DIR}/shaders.cache)
if(IS_DIRECTORY ${ozra_shader_src} AND TARGET shaderdb)
  file(GLOB_RECURSE ozra_shader_inputs CONFIGURE_DEPENDS ${ozra_shader_src}/*)
  add_custom_command(OUTPUT ${ozra_shader_db}
    COMMAND shaderdb build ${ozra_shader_db} ${ozra_shader_src} ${ozra_shader_src}/programs.txt
            ${OZRA_GAME_DIR}/data
    DEPENDS shaderdb ${ozra_shader_inputs} ${ozra_demo_content} ${OZRA_GAME_DIR}/data/levels/level01/decals.3dnmat
    COMMENT "Building shaders.cache"
    VERBATIM)
  add_custom_target(ozra_shader_database ALL DEPENDS ${ozra_shader_db})
  if(OZRA_TESTS)
    add_test(NAME shader_database_blobs_pass_glslang
      COMMAND ozra_platform_tests --gtest_filter=ShaderDatabaseBlobs.*)
    set_tests_properties(shader_database_blobs_pass_glslang PROPERTIES
      ENVIRONMENT "OZRA_SHADER_DATABASE=${ozra_shader_db}")
  endif()
endif()
