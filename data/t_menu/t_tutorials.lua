-- The level's screen "t_tutorials": it says every call it gets (print tag "menu_calls").
t_tutorials = {}

function t_tutorials:OnCreate(node)
  for _, name in ipairs({ "SetTutorial", "HideScreen" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid("t_tutorials", name, ...)
      local act = self["Do" .. name]
      if act then return act(self, ...) end
    end)
  end
  if self.Build then self:Build(node) end
end

function t_tutorials:Reset()
  MenuCallSaid("t_tutorials", "Reset")
  if self.AfterReset then self:AfterReset() end
end

function t_tutorials:OnShow(visible) MenuCallSaid("t_tutorials", "OnShow", visible) end

t_tutorials.said = "t_tutorials"

function t_tutorials:Build(node)
  PopupChoices(self, { "ok" }, { "OK" }, "FinishTutorial")
  local panel = _cpp_GetChildByName(node, "panel")
  if panel then _cpp_CreateChildUnit(self, panel) end
  local title = _cpp_GetChildByName(node, "title")
  if title then self.title = _cpp_CreateChildUnit(self, title, true) end
  self.name = ""
end

function t_tutorials:AfterReset()
  if self.title then
    _cpp_SetTextStyle(self.title, "menu_big")
    _cpp_SetText(self.title, self.name)
  end
  self:Arrange()
end

function t_tutorials:DoSetTutorial(name)
  if type(name) ~= "string" then return end
  self.name = name
  if self.title then _cpp_SetText(self.title, name) end
  MenuShownSaid("t_tutorials: shows " .. name)
  _cpp_Show(self, true)
  self:Arrange()
end

function t_tutorials:DoHideScreen() _cpp_Show(self, false) end
