-- A finite state machine: named states, each a table of optional handlers
-- enter(owner), leave(owner) and on[messageType](owner, params).
Fsm = {}
Fsm.__index = Fsm

function Fsm.new(states, first)
  local m = setmetatable({ states = states, current = nil }, Fsm)
  if first then m.current = first end
  return m
end

-- Leaves the current state and enters the named one; an unknown name changes nothing.
function Fsm:go(owner, name)
  local nextState = self.states[name]
  if not nextState then return false end
  local now = self.states[self.current or ""]
  if now and now.leave then now.leave(owner) end
  self.current = name
  if nextState.enter then nextState.enter(owner) end
  return true
end

-- Hands a message to the current state's handler for its type; false when there is none.
function Fsm:handle(owner, params)
  local now = self.states[self.current or ""]
  local handler = now and now.on and now.on[params.type]
  if not handler then return false end
  handler(owner, params)
  return true
end
