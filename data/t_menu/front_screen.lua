-- Shows a front screen over the backdrop once a level has gone.
function ShowFrontScreen(from, name)
  for _, level in ipairs({ "hud", "qte_screen", "misc_screen", "in_game_menu", "death_popup" }) do
    local screen = from:GetScreen(level)
    if screen then _cpp_Show(screen, false) end
  end
  local background = from:GetScreen("background")
  if background then _cpp_Show(background, true, false) end
  local screen = from:GetScreen(name)
  if screen then _cpp_Show(screen, true) end
end
