-- Cursors: a pointer picture that follows player 0's pointer.
cursor = {}

function cursor:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_CURSOR ") ~= nil
end

function cursor:OnCreate(node)
  local pointer = _cpp_GetChildByName(node, "pointer")
  if pointer then self.pointer = _cpp_CreateChildUnit(self, pointer) end
end

-- A reset forgets the registration: it is made again.
function cursor:Reset()
  if self.pointer then _cpp_RegisterAsCursor(self, true, 0, self.pointer) end
  _cpp_Show(self, false, false)
end
