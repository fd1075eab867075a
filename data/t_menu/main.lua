-- The main screen: play above quit.
main = {}
-- Seconds a plate takes to pop in.
main.POP = 0.4

local function tagged(tag)
  for _, t in pairs(PrintfTags or {}) do
    if t == tag then return true end
  end
  return false
end

-- Runs before the screen has its buttons. The background is the screen's own picture (no
-- control): the pointer over it is over nothing.
function main:OnCreate(node)
  local background = _cpp_GetChildByName(node, "background")
  if background then
    _cpp_CreateChildUnit(self, background)
  end
end

-- After the buttons' own resets (which clear their neighbours).
function main:Reset()
  local play = _cpp_GetSubComponent(self, "T_BUTTON play")
  local quit = _cpp_GetSubComponent(self, "T_BUTTON quit")
  if not play or not quit then return end
  if not self.connected then
    _cpp_Connect(self, play, "clicked", main.OnPlay)
    _cpp_Connect(self, quit, "clicked", main.OnQuit)
    self.connected = true
  end
  _cpp_SetDown(play, quit)
  _cpp_SetUp(quit, play)
  _cpp_SetFocus(play, -1, 4, true)
end

-- Play: the loading screen while the demo level loads for the keyboard and mouse alone.
function main:OnPlay()
  if tagged("default") then print("main: play chosen") end
  local loading = self:GetScreen("loading_screen")
  if loading then _cpp_Show(loading, true) end
  _cpp_Show(self, false)
  if self.LoadLevel then self.LoadLevel("data/levels/level01", 0, -1) end
end

function main:OnQuit()
  if tagged("default") then print("main: quit chosen") end
  if self.ExitGame then self.ExitGame() end
end

-- The menu's music plays while the screen shows, over the backdrop; the plates pop in.
function main:OnShow(visible)
  if not visible then return end
  if self.tmp_PlayMenuMusic then self.tmp_PlayMenuMusic() end
  local background = self:GetScreen("background")
  if background then _cpp_Show(background, true, false) end
  if not _cpp_StartAnimation then return end
  for _, name in ipairs({ "T_BUTTON play", "T_BUTTON quit" }) do
    local button = _cpp_GetSubComponent(self, name)
    if button and button.node then
      _cpp_StartAnimation(button, "pop", main.POP, _cpp_GetRect(button.node), main.Popped)
    end
  end
end

-- A plate ends its pop fully opaque: the one without the focus fades again.
function main.Popped(button)
  if button.Highlight then button:Highlight(_cpp_IsFocused(button)) end
end
