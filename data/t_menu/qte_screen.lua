-- The level's screen "qte_screen": it says every call it gets (print tag "menu_calls").
qte_screen = {}

function qte_screen:OnCreate(node)
  for _, name in ipairs({ "ShowQTEScreen", "RestoreQTEScreenAfterHide", "ShowQTE", "SuccessQTE", "FailQTE", "HideQTE", "StartAsura", "AsuraPath", "AsuraPoints", "AsuraPressed", "WrongKeyPressed", "AsuraFail", "TappingStart", "TappingUpdate", "TappingFinish", "ResetControls" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid("qte_screen", name, ...)
      local act = self["Do" .. name]
      if act then return act(self, ...) end
    end)
  end
  if self.Build then self:Build(node) end
end

function qte_screen:Reset()
  MenuCallSaid("qte_screen", "Reset")
  if self.AfterReset then self:AfterReset() end
end

function qte_screen:OnShow(visible) MenuCallSaid("qte_screen", "OnShow", visible) end

qte_screen.ARROWS = { up = true, down = true, right = true, left = true }
qte_screen.STEP = 1 / 30
qte_screen.ARM = 1.5 / 30
qte_screen.LINGER = 0.5

local function finite(value) return type(value) == "number" and value == value and math.abs(value) ~= math.huge end

function qte_screen:Build(node)
  self.looks, self.serials, self.bars = {}, {}, {}
  for _, name in ipairs({ "asura", "tapping" }) do
    local group = _cpp_GetChildByName(node, "T_PICTURE " .. name)
    local fill = group and _cpp_GetChildByName(group, "fill")
    if fill then self.bars[name] = { node = fill, full = _cpp_GetRect(fill) } end
  end
  self.asuraSerial = 0
end

-- A reset shows every element again: the arrows and bars hide until the game shows them.
function qte_screen:AfterReset() self:HideAll() end

function qte_screen:HideAll()
  for direction in pairs(qte_screen.ARROWS) do self:SetArrow(direction, nil, true) end
  self.asuraRunning = false
  self:DrawBar("asura", nil)
  self:DrawBar("tapping", nil)
end

-- The arrow of a direction in a look ("arrow", "success", "fail"), or hidden (nil).
function qte_screen:SetArrow(direction, look, quiet)
  if type(direction) ~= "string" or not qte_screen.ARROWS[direction] then return end
  local arrow = _cpp_GetSubComponent(self, "T_PICTURE " .. direction)
  if not arrow then return end
  for name, unit in pairs(arrow.layers or {}) do _cpp_Show(unit, name == look, false) end
  _cpp_Show(arrow, look ~= nil, false)
  self.serials[direction] = (self.serials[direction] or 0) + 1
  if not quiet and self.looks[direction] ~= look then
    MenuShownSaid("qte_screen: " .. direction .. " " .. (look or "hidden"))
  end
  self.looks[direction] = look
  if look == "success" or look == "fail" then
    _cpp_AddTimeCallback(self, qte_screen.Linger, qte_screen.LINGER, { direction = direction, serial = self.serials[direction] })
  end
end

function qte_screen:Linger(shown)
  if self.serials[shown.direction] == shown.serial then self:SetArrow(shown.direction, nil) end
end

function qte_screen:DoShowQTE(direction) self:SetArrow(direction, "arrow") end
function qte_screen:DoSuccessQTE(direction) self:SetArrow(direction, "success") end
function qte_screen:DoFailQTE(direction) self:SetArrow(direction, "fail") end
function qte_screen:DoHideQTE(direction) self:SetArrow(direction, nil) end

-- A bar, the picture "T_PICTURE <name>" (a back and a fill), shown with its fill over the share of
-- its width (from the left edge), or hidden (nil); the fill's layer gets its rectangle back.
function qte_screen:DrawBar(name, share)
  local bar = self.bars and self.bars[name]
  local picture = _cpp_GetSubComponent(self, "T_PICTURE " .. name)
  if not bar or not picture then return end
  local fill = bar.fill or (picture.layers and picture.layers.fill)
  if fill then _cpp_DeleteChildUnit(picture, fill) end
  bar.fill = nil
  if picture.layers then picture.layers.fill = nil end
  if share == nil then
    _cpp_Show(picture, false, false)
    if bar.shown then MenuShownSaid("qte_screen: " .. name .. " bar hidden") end
    bar.shown = false
    return
  end
  _cpp_Show(picture, true, false)
  if not bar.shown then MenuShownSaid("qte_screen: " .. name .. " bar shown") end
  bar.shown = true
  bar.share = math.max(0, math.min(1, share))
  if bar.share <= 0 then return end
  local r = bar.full
  _cpp_SetRect(bar.node, { x = r.x, y = r.y, width = r.width * bar.share, height = r.height })
  bar.fill = _cpp_CreateChildUnit(picture, bar.node, false, true)
  _cpp_SetRect(bar.node, r)
end

function qte_screen:DoStartAsura(key, controller, duration)
  if not finite(duration) or duration <= 0 then return end
  self.asuraSerial = self.asuraSerial + 1
  self.asuraElapsed, self.asuraDuration, self.asuraRunning = 0, duration, true
  self:DrawBar("asura", 0)
  if not self.asuraArmed then
    self.asuraArmed = true
    _cpp_AddTimeCallback(self, qte_screen.AsuraStep, qte_screen.ARM)
  end
end

function qte_screen:AsuraStep()
  self.asuraArmed = false
  if not self.asuraRunning then return end
  self.asuraElapsed = math.min(self.asuraDuration, self.asuraElapsed + qte_screen.STEP)
  self:DrawBar("asura", self.asuraElapsed / self.asuraDuration)
  self.asuraArmed = true
  _cpp_AddTimeCallback(self, qte_screen.AsuraStep, qte_screen.ARM)
end

function qte_screen:DoAsuraPressed()
  if not self.asuraRunning then return end
  self.asuraRunning = false
  _cpp_AddTimeCallback(self, qte_screen.AsuraGone, qte_screen.LINGER, self.asuraSerial)
end

function qte_screen:AsuraGone(serial)
  if serial == self.asuraSerial and not self.asuraRunning then self:DrawBar("asura", nil) end
end

function qte_screen:DoAsuraFail()
  self.asuraRunning = false
  self:DrawBar("asura", nil)
end

function qte_screen:DoTappingStart() self:DrawBar("tapping", 0) end

function qte_screen:DoTappingUpdate(player, progress)
  if player == 1 and finite(progress) and self.bars.tapping and self.bars.tapping.shown then
    self:DrawBar("tapping", progress)
  end
end

function qte_screen:DoTappingFinish(player)
  if player == 1 then self:DrawBar("tapping", nil) end
end

function qte_screen:DoResetControls() self:HideAll() end
