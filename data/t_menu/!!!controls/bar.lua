-- Bars: a back and a fill whose width shows a value from 0 to 1.
bar = {}

-- One move step a menu update: the next step is armed a step and a half ahead, as a callback armed
-- within a callback is counted down in the same update.
bar.STEP = 1 / 30
bar.ARM = 1.5 / 30

function bar:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_BAR ") ~= nil
end

function bar:OnCreate(node)
  self.value, self.target, self.speed = 1, 1, 0
  local back = _cpp_GetChildByName(node, "back")
  if back then _cpp_CreateChildUnit(self, back) end
  self.fillNode = _cpp_GetChildByName(node, "fill")
  if self.fillNode then
    self.full = _cpp_GetRect(self.fillNode)
    self.fill = _cpp_CreateChildUnit(self, self.fillNode)
  end
  self.said = string.gsub(node.Name, "^T_BAR ", "")
  for _, name in ipairs({ "SetValue", "HideAfterAnim" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid(self.said, name, ...)
      self[name](self, ...)
    end)
  end
  _cpp_Show(self, false, false)
end

-- The fill again at the value's width (none at 0), taking its images.
function bar:Draw()
  if not self.fillNode then return end
  if self.fill then _cpp_DeleteChildUnit(self, self.fill) end
  self.fill = nil
  local r = self.full
  if self.value <= 0 then return end
  _cpp_SetRect(self.fillNode, { x = r.x, y = r.y, width = r.width * self.value, height = r.height })
  self.fill = _cpp_CreateChildUnit(self, self.fillNode, false, true)
  _cpp_SetRect(self.fillNode, r)
end

function bar:SetValue(value, speed)
  if type(value) ~= "number" or value ~= value then return end
  self.target = math.max(0, math.min(1, value))
  self.speed = (type(speed) == "number" and speed == speed) and speed or 0
  if self.speed <= 0 then
    self.value = self.target
    self:Draw()
    return self:Settled()
  end
  if not self.moving then
    self.moving = true
    _cpp_AddTimeCallback(self, bar.Step, bar.ARM)
  end
end

function bar:Step()
  local reach = self.speed * bar.STEP
  if math.abs(self.target - self.value) <= reach then
    self.value = self.target
  elseif self.target > self.value then
    self.value = self.value + reach
  else
    self.value = self.value - reach
  end
  self:Draw()
  if self.value == self.target then
    self.moving = false
    return self:Settled()
  end
  _cpp_AddTimeCallback(self, bar.Step, bar.ARM)
end

function bar:HideAfterAnim(on) self.hideAfter = on == true end

-- A reset shows every element again: the bar hides until the game shows it.
function bar:Reset() _cpp_Show(self, false, false) end

function bar:Settled()
  if self.hideAfter then _cpp_Show(self, false, false) end
end
