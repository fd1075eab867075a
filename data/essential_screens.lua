ESSENTIAL_SCREENS = {
  do_not_unload = { "system", "hud", "qte_screen", "misc_screen", "subtitles", "in_game_menu", "death_popup", "path_chooser" },
}
