# Bundled bitmap fonts, made by the fontgen tool from the DejaVu fonts (fonts-dejavu-core):
# the level scripts' font in data/localisation/english/font (and the same font for the menu's
# german and france folders), the menu, HUD and small fonts in
# data/fonts, and the device's Engine/Textures/devfont.png, all in the game folder.
set(OZRA_TTF_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Folder holding the DejaVu TrueType fonts")
set(ozra_font_outputs
  ${OZRA_GAME_DIR}/data/localisation/english/font/font.data
  ${OZRA_GAME_DIR}/data/localisation/german/font/font.data
  ${OZRA_GAME_DIR}/data/localisation/france/font/font.data
  ${OZRA_GAME_DIR}/data/fonts/menu/font.data
  ${OZRA_GAME_DIR}/data/fonts/hud/font.data
  ${OZRA_GAME_DIR}/data/fonts/small/font.data
  ${OZRA_GAME_DIR}/Engine/Textures/devfont.png)
add_custom_command(OUTPUT ${ozra_font_outputs}
  COMMAND fontgen --bundled ${OZRA_TTF_DIR} ${OZRA_GAME_DIR}
  DEPENDS fontgen
  COMMENT "Making the bundled fonts"
  VERBATIM)
add_custom_target(ozra_bundled_fonts ALL DEPENDS ${ozra_font_outputs})

if(OZRA_TESTS)
  enable_testing()
  add_test(NAME bundled_fonts_load COMMAND ozra_render_tests --gtest_filter=BundledFonts.*)
  set_tests_properties(bundled_fonts_load PROPERTIES ENVIRONMENT "OZRA_BUNDLED_FONT_DIR=${OZRA_GAME_DIR}")
endif()
