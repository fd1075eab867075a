-- The level's screen "path_chooser": it says every call it gets (print tag "menu_calls").
path_chooser = {}

function path_chooser:OnCreate(node)
  for _, name in ipairs({ "SetNames" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid("path_chooser", name, ...)
      local act = self["Do" .. name]
      if act then return act(self, ...) end
    end)
  end
  if self.Build then self:Build(node) end
end

function path_chooser:Reset()
  MenuCallSaid("path_chooser", "Reset")
  if self.AfterReset then self:AfterReset() end
end

function path_chooser:OnShow(visible) MenuCallSaid("path_chooser", "OnShow", visible) end

function path_chooser:Build(node)
  self.labels = {}
  for _, side in ipairs({ "left", "right" }) do
    local layer = _cpp_GetChildByName(node, side)
    if layer then self.labels[side] = _cpp_CreateChildUnit(self, layer, true) end
  end
  self.names = { left = "", right = "" }
end

-- A reset clears the texts and their styles and shows the screen: it hides until the game shows it.
function path_chooser:AfterReset()
  for side, label in pairs(self.labels) do
    _cpp_SetTextStyle(label, "menu_big")
    _cpp_SetHAlign(label, 1)
    _cpp_SetVAlign(label, 1)
    _cpp_SetText(label, self:Label(self.names[side]))
  end
  _cpp_Show(self, false, false)
end

-- A route's label: its text in the player's language where the tables hold one, else its name.
function path_chooser:Label(name)
  local key = "path_chooser/" .. name
  if name ~= "" and _cpp_CheckText(self, key) then return "<key=" .. key .. ">" end
  return name
end

function path_chooser:DoSetNames(left, right)
  self.names.left = type(left) == "string" and left or ""
  self.names.right = type(right) == "string" and right or ""
  for side, label in pairs(self.labels) do _cpp_SetText(label, self:Label(self.names[side])) end
  MenuShownSaid("path_chooser: " .. self.names.left .. " | " .. self.names.right)
end
