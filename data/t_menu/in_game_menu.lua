-- The in-game menu: resume, restart or leave for the main menu.
in_game_menu = { said = "in_game_menu" }

function in_game_menu:OnCreate(node)
  PopupChoices(self, { "resume", "restart", "menu" }, { "RESUME", "RESTART", "MENU" }, "ChooseOption")
  local panel = _cpp_GetChildByName(node, "panel")
  if panel then _cpp_CreateChildUnit(self, panel) end
  _cpp_Connect(self, TMENU, "Start", in_game_menu.Start)
end

function in_game_menu:Reset() self:Arrange() end

function in_game_menu:Start(missingController)
  MenuCallSaid("in_game_menu", "Start", missingController)
  _cpp_Show(self, true)
  self:Arrange()
end
