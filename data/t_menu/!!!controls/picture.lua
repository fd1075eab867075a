-- Pictures: every layer of a "T_PICTURE" group is shown as it is; a layer named "label" carries
-- the translation of "<screen>/<name>" instead.
picture = {}

function picture:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_PICTURE ") ~= nil
end

function picture:OnCreate(node)
  self.node = node
  self.layers = {}
  for i = 1, _cpp_GetChildrenNum(node) do
    local layer = _cpp_GetChildByNum(node, i)
    if layer and layer.Name == "label" then
      self.label = _cpp_CreateChildUnit(self, layer, true)
    else
      local unit = _cpp_CreateChildUnit(self, layer)
      if unit and layer then self.layers[layer.Name] = unit end
    end
  end
end

-- A reset clears the label's text and style: both are set again.
function picture:Reset()
  if not self.label then return end
  local screen = _cpp_GetParent(self.node)
  local name = (string.gsub(self.node.Name, "^T_PICTURE ", ""))
  _cpp_SetTextStyle(self.label, "menu_small")
  _cpp_SetHAlign(self.label, 1)
  _cpp_SetVAlign(self.label, 1)
  _cpp_SetText(self.label, "<key=" .. (screen and screen.Name or "") .. "/" .. name .. ">")
end
