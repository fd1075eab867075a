-- Player HUDs: a player's elements, each group inside a turret cursor.
player_hud = {}

function player_hud:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_PLAYER_HUD ") ~= nil
end

function player_hud:OnCreate(node)
  for i = 1, _cpp_GetChildrenNum(node) do
    local child = _cpp_GetChildByNum(node, i)
    if child and child.IsGroup then _cpp_CreateChildComponent(self, child, "turret_cursor") end
  end
end
