-- Texts: the translation of "<screen>/<name>" in the style its layer is named after, over the
-- group's layer "plate" when it has one.
text = {}

function text:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_TEXT ") ~= nil
end

function text:OnCreate(node)
  self.node = node
  for i = 1, _cpp_GetChildrenNum(node) do
    local layer = _cpp_GetChildByNum(node, i)
    if layer and layer.Name == "plate" then
      _cpp_CreateChildUnit(self, layer)
    elseif layer and not self.label then
      self.style = layer.Name
      self.label = _cpp_CreateChildUnit(self, layer, true)
    end
  end
end

-- A reset clears the text and its style: both are set again.
function text:Reset()
  if not self.label then return end
  local screen = _cpp_GetParent(self.node)
  local name = (string.gsub(self.node.Name, "^T_TEXT ", ""))
  _cpp_SetTextStyle(self.label, self.style)
  _cpp_SetHAlign(self.label, 1)
  _cpp_SetVAlign(self.label, 1)
  _cpp_SetText(self.label, "<key=" .. (screen and screen.Name or "") .. "/" .. name .. ">")
end
