-- The loading screen: turning dots, then "Press Enter" once the level has loaded.
loading_screen = {}
loading_screen.TURN = 0.25

function loading_screen:OnCreate(node)
  self.dots = {}
  for i = 1, 3 do
    local dot = _cpp_GetChildByName(node, "dot" .. i)
    if dot then self.dots[i] = _cpp_CreateChildUnit(self, dot, true) end
  end
  self.lit = 1
  _cpp_Connect(self, TMENU, "LevelLoaded", loading_screen.LevelLoaded)
end

-- A reset clears the texts: they are set again.
function loading_screen:Reset()
  for _, dot in pairs(self.dots) do
    _cpp_SetTextStyle(dot, "menu_big")
    _cpp_SetHAlign(dot, 1)
    _cpp_SetVAlign(dot, 1)
    _cpp_SetText(dot, "<image=button_a>")
  end
  self:ShowState()
end

function loading_screen:OnShow(visible)
  if not visible then return end
  self.loaded, self.lit = false, 1
  self:ShowState()
  if not self.turning then
    self.turning = true
    _cpp_AddTimeCallback(self, loading_screen.Turn, loading_screen.TURN)
  end
end

function loading_screen:Turn()
  self.turning = false
  if not _cpp_IsVisible(self) then return end
  self.lit = self.lit % 3 + 1
  self:ShowState()
  self.turning = true
  _cpp_AddTimeCallback(self, loading_screen.Turn, loading_screen.TURN)
end

function loading_screen:ShowState()
  for i, dot in pairs(self.dots) do _cpp_Show(dot, i <= self.lit) end
  local press = _cpp_GetSubComponent(self, "T_TEXT press enter")
  if press then _cpp_Show(press, self.loaded == true, false) end
end

function loading_screen:LevelLoaded()
  self.loaded = true
  self:ShowState()
end

function loading_screen:OnAccept()
  if not self.loaded then return end
  self.loaded = false
  _cpp_Show(self, false)
  local background = self:GetScreen("background")
  if background then _cpp_Show(background, false, false) end
  local system = self:GetScreen("system")
  if system and system.ShowCursor then system:ShowCursor(false) end
  if self.ControllersSet then self.ControllersSet() end
  if self.StartGame then self.StartGame(true) end
end
