// The object scripts of the demo: the four asset scripts every shared Lua state runs (a small
// class library: data helpers, a state machine, the base class of object scripts, and small
// utilities), the AI class "Crate" of the demo crate, and the crate's animation list.
#include "tools/levelgen/object_scripts.h"

#include <cstdio>

#include "tools/levelgen/output_files.h"

namespace {

// "data/assets/data.ai": plain-data helpers the classes use for their defaults.
const char* kDataAi = R"(-- Plain-data helpers: copies and defaults of tables.
Data = {}

-- A copy of t, nested tables copied too (a table met again is shared, not copied again).
function Data.copy(t, seen)
  if type(t) ~= "table" then return t end
  seen = seen or {}
  if seen[t] then return seen[t] end
  local out = {}
  seen[t] = out
  for k, v in pairs(t) do out[k] = Data.copy(v, seen) end
  return out
end

-- Fills the fields of t that are nil from defaults; returns t.
function Data.withDefaults(t, defaults)
  t = t or {}
  for k, v in pairs(defaults) do
    if t[k] == nil then t[k] = Data.copy(v) end
  end
  return t
end
)";

// "data/assets/fsm.lua": a small state machine the object scripts keep their state in.
const char* kFsmLua = R"(-- A finite state machine: named states, each a table of optional handlers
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
)";

// "data/assets/global.ai": the base class of every object script.
const char* kGlobalAi = R"(-- The base of object script classes. A class made with Class(base) finds
-- its methods in itself, then in its base; Create makes the instance table the engine keeps
-- under the instance's name (it adds "cObject" and "params").
function Class(base)
  local c = {}
  c.__index = c
  if base then setmetatable(c, { __index = base }) end
  c.base = base
  return c
end

ObjectScript = Class()

function ObjectScript:Create(name)
  local o = setmetatable({}, self)
  o.name = name
  return o
end

-- Defaults: nothing to prepare, the animation "ALL" at speed 1, messages ignored.
function ObjectScript:Init() end
function ObjectScript:EndAnimation() return 1, "ALL" end
function ObjectScript:OnMessage(sender, params) end
)";

// "data/assets/misc.lua": small utilities.
const char* kMiscLua = R"(-- Small utilities for object scripts.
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
)";

// "data/ai/crate.ai": the demo crate. It idles through its two animations in turn; a "Push"
// makes it dynamic, takes the hit the last ray left in its body (it jumps) and plays a thud; it
// asks for collision messages of an impulse of 1 or more and says them, and the splashes that
// reach it with the damage per node; a hit adds its damage to the level's demolition objective
// ("IncreaseDamageCounter", where the level has that function) and is said with it; other messages it says. The level's "QteReady" (the quick-time
// route of level01.ls) makes it listen to the up key ("RegisterInput"(self, 1)); the first "OnInput"
// of that key makes it jump as a push does and starts its tapping game on D for 4 s
// ("StartTappingQTE"); "FinishMiniGame" says the game's result. Each of these it says in one line
// ("crate <name> ...").
const char* kCrateAi = R"(-- The demo crate.
Crate = Class(ObjectScript)

Crate.ANIMATIONS = { "idle", "sway" }

function Crate:Create(name)
  return ObjectScript.Create(self, name)
end

function Crate:Init()
  Crate.inits = (Crate.inits or 0) + 1
  ReciveCollisionMessages(self, true, 1.0)
  self.pushes = 0
  self.animation = nil
  self.state = Fsm.new({
    resting = {
      on = {
        Push = function(o, p) o:Jump(p) end,
        QteReady = function(o, p) o:ListenForJump() end,
        OnInput = function(o, p) o:JumpOnKey(p) end,
        FinishMiniGame = function(o, p)
          print("crate " .. tostring(o.name) .. " FinishMiniGame: success " .. tostring(p.success))
        end,
      },
    },
  }, "resting")
end

-- The quick-time route: the up key makes it jump once, then it asks for quick taps of D.
Crate.JUMP_KEY = 1
Crate.TAPPING = { seconds = 4, key = 3, increment = 0.15, decay = 0.05, interval = 0.5, points = 100 }

function Crate:ListenForJump()
  print("crate " .. tostring(self.name) .. " listens for key " .. Crate.JUMP_KEY)
  RegisterInput(self, Crate.JUMP_KEY)
end

function Crate:JumpOnKey(params)
  print("crate " .. tostring(self.name) .. " OnInput: key " .. tostring(params.Key))
  if params.Key ~= Crate.JUMP_KEY or self.tapping then return end
  self.tapping = true
  self:Jump(params)
  local t = Crate.TAPPING
  StartTappingQTE(self, t.seconds, t.key, t.increment, t.decay, t.interval, t.points, "BONUS_TAP", "ico_tap")
end

-- Alternates its two animations, the second at half speed.
function Crate:EndAnimation()
  self.animation = Misc.nextOf(Crate.ANIMATIONS, self.animation)
  if self.animation == "sway" then return 0.5, "sway" end
  return 1, self.animation
end

-- A message its state does not take is said (the level script's "Glow" among them).
function Crate:OnMessage(sender, params)
  if self.state and self.state:handle(self, params) then return end
  if params.type == "OnSplash" then
    local names = {}
    for node in pairs(params.nodes or {}) do names[#names + 1] = node end
    table.sort(names)
    for i, node in ipairs(names) do names[i] = string.format("%s %.1f", node, params.nodes[node]) end
    print("crate " .. tostring(self.name) .. " OnSplash: " .. table.concat(names, ", "))
    return
  end
  if params.type == "OnHit" then
    -- Every hit counts toward the level's demolition objective, where one can run.
    local damage = tonumber(params.damage)
    if damage and IncreaseDamageCounter then IncreaseDamageCounter(damage) end
    print(string.format("crate %s OnHit: damage %.1f", tostring(self.name), damage or -1))
    return
  end
  if params.type == "OnCollision" then
    local count, strongest = 0, 0
    for _, impulse in pairs(params.impulses or {}) do
      count = count + 1
      if impulse > strongest then strongest = impulse end
    end
    print(string.format("crate %s OnCollision: %d partners, strongest %.2f", tostring(self.name), count, strongest))
    return
  end
  print("crate " .. tostring(self.name) .. " got " .. tostring(params.type))
end

function Crate:Jump(params)
  self.pushes = self.pushes + 1
  SetObjInteractivity(self, 0)
  AcceptHit(self, "crate")
  PlaySoundEx("thud", { volume = { min = 0.8, max = 1.0 }, is_3d = true, node = { self, "crate" },
                        range_near = 2, range_far = 40, func = "QUADRATIC" })
end
)";

// "data/assets/lamp/lamps/lamp.ai": the demo lamp. It plays its own clip "loop" over and over, as
// it does without a script, so its events (the light, the sparks, the buzz) go on. Its bulb is an
// alarm point: at the end of each of its clips, until it has tripped, the alarm is set again
// ("AddSneakBreaker"(self, "bulb", Lamp.RADIUS)), since a checkpoint restore, the level's start
// among them, clears the alarms. Once the view comes within the radius it says
// "lamp <name> SneakFail: <node>" and takes the alarm away for good ("RemoveSneakBreaker"). Where
// no sneak breakers run (the map's start-up) the two functions are missing and it only plays.
const char* kLampAi = R"(-- The demo lamp.
Lamp = Class(ObjectScript)

-- The rail passes the lamp no closer than about 10.6: the alarm reaches out to it.
Lamp.RADIUS = 12
-- The lamp's own clip, as it plays without a script.
Lamp.CLIP = "loop"

function Lamp:Create(name)
  return ObjectScript.Create(self, name)
end

-- One alarm at the bulb until it has tripped, then the clip again.
function Lamp:EndAnimation()
  if not self.tripped and AddSneakBreaker and RemoveSneakBreaker then
    RemoveSneakBreaker(self, "bulb")
    AddSneakBreaker(self, "bulb", Lamp.RADIUS)
  end
  return 1, Lamp.CLIP
end

function Lamp:OnMessage(sender, params)
  if params.type ~= "SneakFail" then return end
  self.tripped = true
  print("lamp " .. tostring(self.name) .. " SneakFail: " .. tostring(params.breakerNode))
  if RemoveSneakBreaker then RemoveSneakBreaker(self, params.breakerNode) end
end
)";

// "data/assets/__reactions/basic.ai": the object that rides with the view (the game makes it
// as "basic" of the type "__reactions") says every message it gets.
const char* kReactionAi = R"(-- The reaction object.
Reaction = Class(ObjectScript)

function Reaction:Create(name)
  return ObjectScript.Create(self, name)
end

function Reaction:OnMessage(sender, params)
  print("reaction object: " .. tostring(params.type))
end
)";

}  // namespace

const char* crateClassScript() { return kCrateAi; }

// The crate's animations (the model has no motion of its own: they only pace its script).
const char* crateAnimationList() { return "#(\"idle\",0.00.00,0.01.00)\r\n#(\"sway\",0.00.00,0.01.15)\r\n"; }

bool writeObjectScripts(const std::filesystem::path& data)
{
    return writeText(data / "assets" / "data.ai", kDataAi) && writeText(data / "assets" / "fsm.lua", kFsmLua) &&
           writeText(data / "assets" / "global.ai", kGlobalAi) && writeText(data / "assets" / "misc.lua", kMiscLua) &&
           writeText(data / "ai" / "crate.ai", kCrateAi) &&
           writeText(data / "models" / "crate.3dnss", crateAnimationList()) &&
           writeText(data / "assets" / "__reactions" / "basic.ai", kReactionAi) &&
           writeText(data / "assets" / "lamp" / "lamps" / "lamp.ai", kLampAi);
}
