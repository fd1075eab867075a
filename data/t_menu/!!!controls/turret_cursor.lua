-- A player's cursors: an aim mark that follows the player's aim (the pointer of the player's
-- controller) until its weapon places it itself, as the tank's turret cursor is placed by its HUD.
turret_cursor = {}

function turret_cursor:Recognize(node)
  local parent = _cpp_GetParent(node)
  return node.IsGroup and parent ~= nil and string.find(parent.Name, "^T_PLAYER_HUD ") ~= nil
end

function turret_cursor:OnCreate(node)
  local player = _cpp_GetParent(node)
  local screen = player and _cpp_GetParent(player)
  self.name = node.Name
  self.player = player and tonumber((string.gsub(player.Name, "^T_PLAYER_HUD ", ""))) or 0
  self.follows = true
  self.said = (screen and screen.Name or "") .. "/" .. (player and player.Name or "") .. "/" .. node.Name
  self.looks = { ready = _cpp_GetChildByName(node, "ready"), busy = _cpp_GetChildByName(node, "busy") }
  self.x, self.y, self.ready, self.shown = 0, 0, true, false
  _cpp_Connect(self, TMENU, "ChangeCursorMode", function(self, ready)
    MenuCallSaid(self.said, "ChangeCursorMode", ready)
    self:SetLook(ready ~= false)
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

-- Placed by its weapon: it no longer follows the aim.
function turret_cursor:Hold(x, y)
  self.follows = false
  self:Place(x, y)
end

-- The player's aim, in the picture's units from its middle (half its height 1, y down), as the
-- menu hears each step of the players' cursors.
function turret_cursor:OnMousePos(at)
  if not self.follows or type(at) ~= "table" or at[3] ~= self.player - 1 then return end
  local x, y = at[1], at[2]
  if type(x) == "number" and type(y) == "number" and x == x and y == y then self:Place(x, y) end
end

function turret_cursor:SetLook(ready)
  if ready == self.ready then return end
  self.ready = ready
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
