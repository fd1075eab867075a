-- The level's screen "system": the notices plate; it says every call it gets (print tag "menu_calls").
system = {}

function system:OnCreate(node)
  self.notices = {}
  self.serial = 0
  self.up = false
  local plate = _cpp_GetChildByName(node, "info")
  if plate then
    self.plate = _cpp_CreateChildUnit(self, plate)
    self.label = _cpp_CreateChildUnit(self, plate, true)
  end
  _cpp_Connect(self, TMENU, "ShowCursor", system.ShowCursor)
  _cpp_Connect(self, TMENU, "ShowInfo", system.ShowInfo)
  _cpp_Connect(self, TMENU, "ChangeInfo", system.ChangeInfo)
  _cpp_Connect(self, TMENU, "HideInfo", system.HideInfo)
  self:ShowNotices()
end

-- The notice of that text leaves the list.
function system:Drop(text)
  for i = #self.notices, 1, -1 do
    if self.notices[i].text == text then table.remove(self.notices, i) end
  end
end

-- The text goes on top; with seconds above 0 it leaves after them (unless shown again meanwhile).
function system:Add(text, seconds)
  if type(text) ~= "string" then return end
  self:Drop(text)
  self.serial = self.serial + 1
  table.insert(self.notices, { text = text, serial = self.serial })
  if type(seconds) == "number" and seconds > 0 then
    _cpp_AddTimeCallback(self, system.Expire, seconds, self.serial)
  end
  self:ShowNotices()
end

function system:Expire(serial)
  for i = #self.notices, 1, -1 do
    if self.notices[i].serial == serial then table.remove(self.notices, i) end
  end
  self:ShowNotices()
end

-- The pointer shows after "ShowCursor"(true) until "ShowCursor"(false).
function system:ShowCursor(on)
  MenuCallSaid("system", "ShowCursor", on)
  self.cursorOn = on == true
  self:ShowPointer()
  self:ShowNotices()
end

function system:ShowPointer()
  local pointer = _cpp_GetSubComponent(self, "T_CURSOR pointer")
  if pointer then _cpp_Show(pointer, self.cursorOn == true, false) end
end

-- The screen itself shows while a notice is up or the pointer is shown (the level starts with it
-- hidden).
function system:ShowNotices()
  local top = self.notices[#self.notices]
  local up = top ~= nil or self.cursorOn == true
  if up ~= self.up then
    self.up = up
    _cpp_Show(self, self.up)
  end
  if self.plate then _cpp_Show(self.plate, top ~= nil) end
  if self.label then
    _cpp_Show(self.label, top ~= nil)
    _cpp_SetText(self.label, top and top.text or "")
  end
end

function system:ShowInfo(text, icon, flag, seconds)
  MenuCallSaid("system", "ShowInfo", text, icon, flag, seconds)
  self:Add(text, seconds)
end

function system:ChangeInfo(shown, text, icon, flag, seconds)
  MenuCallSaid("system", "ChangeInfo", shown, text, icon, flag, seconds)
  self:Drop(shown)
  self:Add(text, seconds)
end

function system:HideInfo(text)
  MenuCallSaid("system", "HideInfo", text)
  if text == nil then self.notices = {} else self:Drop(text) end
  self:ShowNotices()
end

-- A reset clears the label's text and style: both are set again.
function system:Reset()
  MenuCallSaid("system", "Reset")
  if self.label then
    _cpp_SetTextStyle(self.label, "menu_big")
    _cpp_SetHAlign(self.label, 1)
    _cpp_SetVAlign(self.label, 1)
  end
  self:ShowPointer()
  self:ShowNotices()
end

function system:OnShow(visible) MenuCallSaid("system", "OnShow", visible) end
