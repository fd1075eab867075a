-- The level's screen "summary": it says every call it gets (print tag "menu_calls").
summary = {}

function summary:OnCreate(node)
  for _, name in ipairs({ "SetLevelStats", "LoadingFinished" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid("summary", name, ...)
      local act = self["Do" .. name]
      if act then return act(self, ...) end
    end)
  end
  if self.Build then self:Build(node) end
end

function summary:Reset()
  MenuCallSaid("summary", "Reset")
  if self.AfterReset then self:AfterReset() end
end

function summary:OnShow(visible) MenuCallSaid("summary", "OnShow", visible) end

summary.LINES = { "score", "kills", "accuracy" }

function summary:DoSetLevelStats(stats)
  local function number(key)
    local value = type(stats) == "table" and stats[key]
    if type(value) ~= "number" or value ~= value or value == math.huge or value == -math.huge then return 0 end
    return math.floor(value)
  end
  self.texts = {
    score = string.format("Score %d", number("total_score1")),
    kills = string.format("Enemies %d", number("killed_enemies1")),
    accuracy = string.format("Accuracy %d%%", number("accuracy1")),
  }
  self:ShowStats()
  return 1, 0, 0
end

function summary:Build(node)
  local panel = _cpp_GetChildByName(node, "panel")
  if panel then _cpp_CreateChildUnit(self, panel) end
  self.lines = {}
  for _, name in ipairs(summary.LINES) do
    local layer = _cpp_GetChildByName(node, name)
    if layer then self.lines[name] = _cpp_CreateChildUnit(self, layer, true) end
  end
  self:ShowStats()
end

-- A reset clears the texts and their styles: both are set again.
function summary:ShowStats()
  for name, unit in pairs(self.lines or {}) do
    _cpp_SetTextStyle(unit, "menu_small")
    _cpp_SetText(unit, self.texts and self.texts[name] or "")
  end
end

function summary:AfterReset()
  self:Arrange()
  self:ShowStats()
end

function summary:Arrange()
  local continue = _cpp_GetSubComponent(self, "T_BUTTON continue")
  if not continue then return end
  if not self.connected then
    _cpp_Connect(self, continue, "clicked", summary.Continue)
    self.connected = true
  end
  _cpp_SetFocus(continue, -1, 4, true)
end

function summary:DoLoadingFinished()
  ShowFrontScreen(self, "summary")
  self:Arrange()
end

function summary:Continue()
  _cpp_Show(self, false)
  ShowFrontScreen(self, "main")
end
