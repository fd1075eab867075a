-- The level's screen "hall_of_fame": it says every call it gets (print tag "menu_calls").
hall_of_fame = {}

function hall_of_fame:OnCreate(node)
  for _, name in ipairs({ "WaitBeforeLogin", "LoginFinished", "LoadFinished", "SaveFinished", "ConnectionLost" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid("hall_of_fame", name, ...)
      local act = self["Do" .. name]
      if act then return act(self, ...) end
    end)
  end
  if self.Build then self:Build(node) end
end

function hall_of_fame:Reset()
  MenuCallSaid("hall_of_fame", "Reset")
  if self.AfterReset then self:AfterReset() end
end

function hall_of_fame:OnShow(visible) MenuCallSaid("hall_of_fame", "OnShow", visible) end

function hall_of_fame:Build(node)
  local text = _cpp_GetChildByName(node, "text")
  if text then self.text = _cpp_CreateChildUnit(self, text, true) end
  self.shown = ""
end

function hall_of_fame:AfterReset()
  if self.text then
    _cpp_SetTextStyle(self.text, "menu_small")
    _cpp_SetText(self.text, self.shown)
  end
end

function hall_of_fame:OnShow(visible)
  MenuCallSaid("hall_of_fame", "OnShow", visible)
  if visible and self.StartHighscoreQuery then self.StartHighscoreQuery() end
end

function hall_of_fame:DoLoadFinished(result)
  local rows = self.GetQueryResults and self.GetQueryResults(0, false) or {}
  local lines = { string.format("result %d", math.floor(tonumber(result) or 0)) }
  for _, row in ipairs(rows) do lines[#lines + 1] = string.format("%d. %s %d", row[1], row[2], row[3]) end
  self.shown = table.concat(lines, "\n")
  if self.text then _cpp_SetText(self.text, self.shown) end
  MenuShownSaid(string.format("hall_of_fame: loaded %d, rows %d", math.floor(tonumber(result) or 0), #rows))
end
