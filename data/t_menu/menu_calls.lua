-- Says the calls a screen gets, while the print tag "menu_calls" is on.
local function shown(value, depth)
  local kind = type(value)
  if kind == "number" then
    if value == math.floor(value) and math.abs(value) < 2 ^ 53 then return string.format("%d", value) end
    return string.format("%g", value)
  end
  if kind == "string" then return '"' .. value .. '"' end
  if kind == "table" then
    if (depth or 0) >= 4 then return "{...}" end
    local keys = {}
    for key in pairs(value) do keys[#keys + 1] = key end
    table.sort(keys, function(a, b)
      if type(a) == type(b) and (type(a) == "number" or type(a) == "string") then return a < b end
      return type(a) < type(b)
    end)
    local items = {}
    for _, key in ipairs(keys) do items[#items + 1] = tostring(key) .. "=" .. shown(value[key], (depth or 0) + 1) end
    return "{" .. table.concat(items, " ") .. "}"
  end
  return tostring(value)
end

function MenuCallSaid(screen, name, ...)
  local on = false
  for _, tag in pairs(PrintfTags or {}) do
    if tag == "menu_calls" then on = true end
  end
  if not on then return end
  local line = "menu call: " .. screen .. " " .. name
  for i = 1, select("#", ...) do line = line .. " " .. shown((select(i, ...))) end
  print(line)
end

-- Says a line of what a screen shows, under the same print tag.
function MenuShownSaid(line)
  for _, tag in pairs(PrintfTags or {}) do
    if tag == "menu_calls" then return print(line) end
  end
end
