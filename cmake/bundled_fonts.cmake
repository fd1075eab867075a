# Bundled bitmap fonts, made by the fontgen tool from the DejaVu fonts (fonts-dejavu-core):
# the level scripts' font in <build>/data/localisation/english/font, the menu, HUD and small
# fonts in <build>/data/fonts, and the device's <build>/Engine/Textures/devfont.png.
set(OZRA_TTF_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Folder holding the DejaVu TrueType fonts")
set(ozra_font_outputs
  ${CMAKE_BINARY_DIR}/data/localisation/english/font/font.data
  ${CMAKE_BINARY_DIR}/data/fonts/menu/font.data
  ${CMAKE_BINARY_DIR}/data/fonts/hud/font.data
  ${CMAKE_BINARY_DIR}/data/fonts/small/font.data
  ${CMAKE_BINARY_DIR}/Engine/Textures/devfont.png)
add_custom_command(OUTPUT ${ozra_font_outputs}
  COMMAND fontgen --bundled ${OZRA_TTF_DIR} ${CMAKE_BINARY_DIR}
  DEPENDS fontgen
  COMMENT "Making the bundled fonts"
  VERBATIM)
add_custom_target(ozra_bundled_fonts ALL DEPENDS ${ozra_font_outputs})

if(OZRA_TESTS)
  enable_testing()
  add_test(NAME bundled_fonts_load COMMAND ozra_render_tests --gtest_filter=BundledFonts.*)
  set_tests_properties(bundled_fonts_load PROPERTIES ENVIRONMENT "OZRA_BUNDLED_FONT_DIR=${CMAKE_BINARY_DIR}")
endif()
