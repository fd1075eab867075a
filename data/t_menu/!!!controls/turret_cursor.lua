-- Turret cursors: a cursor of a weapon's own, placed by its HUD.
turret_cursor = {}

function turret_cursor:Recognize(node)
  local parent = _cpp_GetParent(node)
  return node.IsGroup and parent ~= nil and string.find(parent.Name, "^T_PLAYER_HUD ") ~= nil
end

function turret_cursor:OnCreate(node)
  local player = _cpp_GetParent(node)
  local screen = player and _cpp_GetParent(player)
  self.name = node.Name
  self.said = (screen and screen.Name or "") .. "/" .. (player and player.Name or "") .. "/" .. node.Name
  self.looks = { ready = _cpp_GetChildByName(node, "ready"), busy = _cpp_GetChildByName(node, "busy") }
  self.x, self.y, self.ready, self.shown = 0, 0, true, false
  _cpp_Connect(self, TMENU, "ChangeCursorMode", function(self, ready)
    MenuCallSaid(self.said, "ChangeCursorMode", ready)
    self.ready = ready ~= false
    self:Draw()
  end)
  self:Draw()
  _cpp_Show(self, false, false)
end

-- The look's picture again, its centre on the place; the layer gets its rectangle back.
function turret_cursor:Draw()
  if self.unit then _cpp_DeleteChildUnit(self, self.unit) end
  self.unit = nil
  local node = self.looks[self.ready and "ready" or "busy"]
  if not node then return end
  local full = _cpp_GetRect(node)
  _cpp_SetRect(node, { x = self.x - full.width / 2, y = self.y - full.height / 2, width = full.width,
                       height = full.height })
  self.unit = _cpp_CreateChildUnit(self, node, false, true)
  _cpp_SetRect(node, full)
end

function turret_cursor:Place(x, y)
  if x == self.x and y == self.y then return end
  self.x, self.y = x, y
  self:Draw()
end

function turret_cursor:SetShown(on)
  if on ~= self.shown then MenuShownSaid("hud: " .. self.name .. (on and " shown" or " hidden")) end
  self.shown = on
  _cpp_Show(self, on, false)
end

function turret_cursor:Reset()
  self:Draw()
  _cpp_Show(self, self.shown, false)
end
