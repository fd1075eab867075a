-- Pictures: every layer of a "T_PICTURE" group is shown as it is.
picture = {}

function picture:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_PICTURE ") ~= nil
end

function picture:OnCreate(node)
  self.layers = {}
  for i = 1, _cpp_GetChildrenNum(node) do
    local layer = _cpp_GetChildByNum(node, i)
    local unit = _cpp_CreateChildUnit(self, layer)
    if unit and layer then self.layers[layer.Name] = unit end
  end
end
