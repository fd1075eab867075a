-- The subtitles screen: the game sends "SetSubtitle" with a row's key text.
subtitles = {}

function subtitles:OnCreate(node)
  local layer = _cpp_GetChildByName(node, "text")
  if layer then
    self.text = _cpp_CreateChildUnit(self, layer, true)
    _cpp_SetTextStyle(self.text, "menu_small")
    _cpp_SetHAlign(self.text, 1)
  end
  local hint = _cpp_GetChildByName(node, "hint")
  if hint then
    self.hint = _cpp_CreateChildUnit(self, hint, true)
  end
  self.hints = {}
  _cpp_Connect(self, TMENU, "SetSubtitle", subtitles.SetSubtitle)
  _cpp_Connect(self, TMENU, "ShowSub", function(self, ...) MenuCallSaid("subtitles", "ShowSub", ...) end)
  _cpp_Connect(self, TMENU, "ShowHint", subtitles.ShowHint)
  _cpp_Connect(self, TMENU, "HideAllHints", subtitles.HideAllHints)
end

-- The hints shown, by id: the latest one's text is in the hint line.
function subtitles:ShowHint(id, text, show)
  MenuCallSaid("subtitles", "ShowHint", id, text, show)
  if type(id) ~= "string" then return end
  for i = #self.hints, 1, -1 do
    if self.hints[i].id == id then table.remove(self.hints, i) end
  end
  if show == true and type(text) == "string" then table.insert(self.hints, { id = id, text = text }) end
  self:ShowHints()
end

function subtitles:HideAllHints(hide)
  MenuCallSaid("subtitles", "HideAllHints", hide)
  self.hintsHidden = hide == true
  self:ShowHints()
end

function subtitles:ShowHints()
  if not self.hint then return end
  local top = self.hints[#self.hints]
  _cpp_SetText(self.hint, top and top.text or "")
  _cpp_Show(self.hint, top ~= nil and not self.hintsHidden)
end

function subtitles:SetSubtitle(key)
  MenuCallSaid("subtitles", "SetSubtitle", key)
  if not self.text then return end
  if key == nil or key == "" then
    _cpp_SetText(self.text, "")
  else
    _cpp_SetText(self.text, "<key=" .. key .. ">")
  end
end

function subtitles:Reset()
  MenuCallSaid("subtitles", "Reset")
  if self.hint then
    _cpp_SetTextStyle(self.hint, "menu_small")
    _cpp_SetHAlign(self.hint, 1)
    self:ShowHints()
  end
end
function subtitles:OnShow(visible) MenuCallSaid("subtitles", "OnShow", visible) end
