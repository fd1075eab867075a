-- Small utilities for object scripts.
Misc = {}

function Misc.clamp(x, low, high)
  if x < low then return low end
  if x > high then return high end
  return x
end

-- The next of a list of names after the given one (the first after the last or an unknown one).
function Misc.nextOf(list, name)
  for i, n in ipairs(list) do
    if n == name then return list[i % #list + 1] end
  end
  return list[1]
end
