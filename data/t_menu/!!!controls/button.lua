-- Buttons: a plate with a label; focusable by any player.
button = {}

function button:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_BUTTON ") ~= nil
end

function button:OnCreate(node)
  self.node = node
  local plate = _cpp_GetChildByName(node, "plate")
  if plate then
    _cpp_CreateChildUnit(self, plate)
    self.label = _cpp_CreateChildUnit(self, plate, true)
  end
  self.click = _cpp_LoadSound(self, "click.wav", false)
  _cpp_MakeFocusable(self, true)
end

-- A reset clears the label's text and style: both are set again.
function button:Reset()
  if self.label then
    _cpp_SetTextStyle(self.label, "menu_big")
    _cpp_SetHAlign(self.label, 1)
    _cpp_SetVAlign(self.label, 1)
    local screen = _cpp_GetParent(self.node)
    _cpp_SetText(self.label, "<key=" .. (screen and screen.Name or "") .. "/" .. self.node.Name .. ">")
  end
  _cpp_SetAlpha(self, _cpp_IsFocused(self) and 1.0 or 0.6)
end

function button:Highlight(on)
  _cpp_SetAlpha(self, on and 1.0 or 0.6)
end

function button:OnMouseIn() self.hovered = true end
function button:OnMouseOut() self.hovered = false end

function button:OnSetFocus(on) self:Highlight(on) end
function button:OnFocusUp(on) self:Highlight(on) end
function button:OnFocusDown(on) self:Highlight(on) end
function button:OnFocusLeft(on) self:Highlight(on) end
function button:OnFocusRight(on) self:Highlight(on) end

-- Every button of a matching focus index hears the accept: only the focused one acts.
function button:OnAccept()
  if not _cpp_IsFocused(self) then return end
  self.click:Play()
  _cpp_Signal(self, "clicked")
end

-- A click on the button (the press reaches only the one under the pointer) does what
-- Enter does on the focused one.
function button:OnPressedDown()
  self.click:Play()
  _cpp_Signal(self, "clicked")
end
