-- The level's screen "death_popup": it says every call it gets (print tag "menu_calls").
death_popup = {}

function death_popup:OnCreate(node)
  for _, name in ipairs({ "SetAdditionalRestarts", "SetDeathReason", "ResetCheckpointAttempts", "Start", "HideScreen" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid("death_popup", name, ...)
      local act = self["Do" .. name]
      if act then return act(self, ...) end
    end)
  end
  if self.Build then self:Build(node) end
end

function death_popup:Reset()
  MenuCallSaid("death_popup", "Reset")
  if self.AfterReset then self:AfterReset() end
end

function death_popup:OnShow(visible) MenuCallSaid("death_popup", "OnShow", visible) end

death_popup.said = "death_popup"

function death_popup:Build(node)
  PopupChoices(self, { "checkpoint", "restart", "menu" }, { "CHECKPOINT", "RESTART", "MENU" },
               "ChooseOptionAfterDeath")
  local panel = _cpp_GetChildByName(node, "panel")
  if panel then _cpp_CreateChildUnit(self, panel) end
end

function death_popup:AfterReset() self:Arrange() end

function death_popup:DoStart()
  _cpp_Show(self, true)
  self:Arrange()
end

function death_popup:DoHideScreen() _cpp_Show(self, false) end
