-- Damage-direction indicators: the arrow shows while one is live.
indicator = {}

function indicator:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_DMG_DIR_INDICATOR ") ~= nil
end

function indicator:OnCreate(node)
  self.live = {}
  local screen = _cpp_GetParent(node)
  self.said = (screen and screen.Name or "") .. "/ind"
  local arrow = _cpp_GetChildByName(node, "arrow")
  if arrow then self.arrow = _cpp_CreateChildUnit(self, arrow) end
  for _, name in ipairs({ "AddIndicator", "UpdatePosition", "RemoveIndicator" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid(self.said, name, ...)
      self[name](self, ...)
    end)
  end
  self:ShowArrow()
end

function indicator:ShowArrow()
  if self.arrow then _cpp_Show(self.arrow, next(self.live) ~= nil) end
end

function indicator:AddIndicator(id)
  if type(id) == "number" then self.live[id] = true end
  self:ShowArrow()
end

function indicator:UpdatePosition(id) end

-- A reset shows every element again: the arrow only while an indicator is live.
function indicator:Reset() self:ShowArrow() end

function indicator:RemoveIndicator(id)
  if type(id) == "number" then self.live[id] = nil end
  self:ShowArrow()
end
