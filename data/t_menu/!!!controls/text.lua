-- Texts: the translation of "<screen>/<name>" in the style its layer is named after.
text = {}

function text:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_TEXT ") ~= nil
end

function text:OnCreate(node)
  self.node = node
  local layer = _cpp_GetChildByNum(node, 1)
  if layer then
    self.style = layer.Name
    self.label = _cpp_CreateChildUnit(self, layer, true)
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
