-- The background screen: the backdrop behind the others.
background = {}

function background:OnCreate(node)
  local backdrop = _cpp_GetChildByName(node, "backdrop")
  if backdrop then _cpp_CreateChildUnit(self, backdrop) end
end

-- A reset puts the depth back: it is set again.
function background:Reset() _cpp_SetZ(self, -1) end
