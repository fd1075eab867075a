-- The popups' buttons: one under the other, each choosing its option.
function PopupChoices(screen, names, options, call)
  function screen:Arrange()
    local buttons = {}
    for i, name in ipairs(names) do
      buttons[i] = _cpp_GetSubComponent(self, "T_BUTTON " .. name)
      if not buttons[i] then return end
    end
    if not self.connected then
      for i, button in ipairs(buttons) do
        _cpp_Connect(self, button, "clicked", function(self) self:Choose(options[i]) end)
      end
      self.connected = true
    end
    for i = 1, #buttons - 1 do
      _cpp_SetDown(buttons[i], buttons[i + 1])
      _cpp_SetUp(buttons[i + 1], buttons[i])
    end
    _cpp_SetFocus(buttons[1], -1, 4, true)
  end

  function screen:Choose(option)
    MenuShownSaid(self.said .. ": chose " .. option)
    _cpp_Show(self, false)
    local choose = self[call]
    if choose then choose(option) end
  end
end
