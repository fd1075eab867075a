#include "tools/writers/menu_scripts_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tools/writers/demo_level_name.h"
#include "tools/writers/file_output.h"
#include "tools/writers/front_end_screens_writer.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

bool write(const std::filesystem::path& path, const std::string& text)
{
    return ozra_writers::writeFile(path, text, "menugen");
}

// A group "T_PICTURE ...": one unit per layer, kept by the layer's name in its table's "layers".
constexpr const char* kPicture = R"(-- Pictures: every layer of a "T_PICTURE" group is shown as it is.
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
)";

// A group "T_BUTTON <name>" with a layer "plate": the plate, a label over it with the
// text of "<screen>/T_BUTTON <name>", full alpha while focused, 0.6 otherwise; accept
// (Enter on the focused button, or a click on it) clicks and signals "clicked".
constexpr const char* kButton = R"(-- Buttons: a plate with a label; focusable by any player.
button = {}

function button:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_BUTTON ") ~= nil
end

function button:OnCreate(node)
  self.node = node
  local plate = _cpp_GetChildByName(node, "plate")
  if plate then
    _cpp_CreateChildUnit(self, plate)
    self.label = _cpp_CreateChildUnit(self, plate, true)
  end
  self.click = _cpp_LoadSound(self, "click.wav", false)
  _cpp_MakeFocusable(self, true)
end

-- A reset clears the label's text and style: both are set again.
function button:Reset()
  if self.label then
    _cpp_SetTextStyle(self.label, "menu_big")
    _cpp_SetHAlign(self.label, 1)
    _cpp_SetVAlign(self.label, 1)
    local screen = _cpp_GetParent(self.node)
    _cpp_SetText(self.label, "<key=" .. (screen and screen.Name or "") .. "/" .. self.node.Name .. ">")
  end
  _cpp_SetAlpha(self, _cpp_IsFocused(self) and 1.0 or 0.6)
end

function button:Highlight(on)
  _cpp_SetAlpha(self, on and 1.0 or 0.6)
end

function button:OnMouseIn() self.hovered = true end
function button:OnMouseOut() self.hovered = false end

function button:OnSetFocus(on) self:Highlight(on) end
function button:OnFocusUp(on) self:Highlight(on) end
function button:OnFocusDown(on) self:Highlight(on) end
function button:OnFocusLeft(on) self:Highlight(on) end
function button:OnFocusRight(on) self:Highlight(on) end

-- Every button of a matching focus index hears the accept: only the focused one acts.
function button:OnAccept()
  if not _cpp_IsFocused(self) then return end
  self.click:Play()
  _cpp_Signal(self, "clicked")
end

-- A click on the button (the press reaches only the one under the pointer) does what
-- Enter does on the focused one.
function button:OnPressedDown()
  self.click:Play()
  _cpp_Signal(self, "clicked")
end
)";

// A group "T_BAR <name>" with the layers "back" and "fill": the fill's width from its left edge
// shows a value from 0 to 1. "SetValue"(value, speed) moves it there at speed (the whole width
// in 1/speed seconds; at once without a speed above 0); "HideAfterAnim"(on) hides the bar each
// time a move ends. A bar starts hidden at the full value and hides at each reset. It says its
// calls as the screen "<name>" under the print tag "menu_calls". The fill is rebuilt at each width from
// its layer, whose rectangle is given back at once (clones of the bar share it).
constexpr const char* kBar = R"(-- Bars: a back and a fill whose width shows a value from 0 to 1.
bar = {}

-- One move step a menu update: the next step is armed a step and a half ahead, as a callback armed
-- within a callback is counted down in the same update.
bar.STEP = 1 / 30
bar.ARM = 1.5 / 30

function bar:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_BAR ") ~= nil
end

function bar:OnCreate(node)
  self.value, self.target, self.speed = 1, 1, 0
  local back = _cpp_GetChildByName(node, "back")
  if back then _cpp_CreateChildUnit(self, back) end
  self.fillNode = _cpp_GetChildByName(node, "fill")
  if self.fillNode then
    self.full = _cpp_GetRect(self.fillNode)
    self.fill = _cpp_CreateChildUnit(self, self.fillNode)
  end
  self.said = string.gsub(node.Name, "^T_BAR ", "")
  for _, name in ipairs({ "SetValue", "HideAfterAnim" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid(self.said, name, ...)
      self[name](self, ...)
    end)
  end
  _cpp_Show(self, false, false)
end

-- The fill again at the value's width (none at 0), taking its images.
function bar:Draw()
  if not self.fillNode then return end
  if self.fill then _cpp_DeleteChildUnit(self, self.fill) end
  self.fill = nil
  local r = self.full
  if self.value <= 0 then return end
  _cpp_SetRect(self.fillNode, { x = r.x, y = r.y, width = r.width * self.value, height = r.height })
  self.fill = _cpp_CreateChildUnit(self, self.fillNode, false, true)
  _cpp_SetRect(self.fillNode, r)
end

function bar:SetValue(value, speed)
  if type(value) ~= "number" or value ~= value then return end
  self.target = math.max(0, math.min(1, value))
  self.speed = (type(speed) == "number" and speed == speed) and speed or 0
  if self.speed <= 0 then
    self.value = self.target
    self:Draw()
    return self:Settled()
  end
  if not self.moving then
    self.moving = true
    _cpp_AddTimeCallback(self, bar.Step, bar.ARM)
  end
end

function bar:Step()
  local reach = self.speed * bar.STEP
  if math.abs(self.target - self.value) <= reach then
    self.value = self.target
  elseif self.target > self.value then
    self.value = self.value + reach
  else
    self.value = self.value - reach
  end
  self:Draw()
  if self.value == self.target then
    self.moving = false
    return self:Settled()
  end
  _cpp_AddTimeCallback(self, bar.Step, bar.ARM)
end

function bar:HideAfterAnim(on) self.hideAfter = on == true end

-- A reset shows every element again: the bar hides until the game shows it.
function bar:Reset() _cpp_Show(self, false, false) end

function bar:Settled()
  if self.hideAfter then _cpp_Show(self, false, false) end
end
)";

// A group "T_DMG_DIR_INDICATOR <name>" with a layer "arrow": the arrow shows while some damage
// direction is live. It says its calls ("AddIndicator"(id, x, y), "UpdatePosition"(id, x, y),
// "RemoveIndicator"(id)) as the screen "<screen>/ind" under the print tag "menu_calls".
constexpr const char* kIndicator = R"(-- Damage-direction indicators: the arrow shows while one is live.
indicator = {}

function indicator:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_DMG_DIR_INDICATOR ") ~= nil
end

function indicator:OnCreate(node)
  self.live = {}
  local screen = _cpp_GetParent(node)
  self.said = (screen and screen.Name or "") .. "/ind"
  local arrow = _cpp_GetChildByName(node, "arrow")
  if arrow then self.arrow = _cpp_CreateChildUnit(self, arrow) end
  for _, name in ipairs({ "AddIndicator", "UpdatePosition", "RemoveIndicator" }) do
    _cpp_Connect(self, TMENU, name, function(self, ...)
      MenuCallSaid(self.said, name, ...)
      self[name](self, ...)
    end)
  end
  self:ShowArrow()
end

function indicator:ShowArrow()
  if self.arrow then _cpp_Show(self.arrow, next(self.live) ~= nil) end
end

function indicator:AddIndicator(id)
  if type(id) == "number" then self.live[id] = true end
  self:ShowArrow()
end

function indicator:UpdatePosition(id) end

-- A reset shows every element again: the arrow only while an indicator is live.
function indicator:Reset() self:ShowArrow() end

function indicator:RemoveIndicator(id)
  if type(id) == "number" then self.live[id] = nil end
  self:ShowArrow()
end
)";

// A group "T_CURSOR <name>" with a layer "pointer": a component that follows player 0's pointer
// with the pointer's centre on it (the picture is a reticle); it starts hidden and hides at each
// reset: its screen shows it.
constexpr const char* kCursor = R"(-- Cursors: a pointer picture that follows player 0's pointer.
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
)";

// A group "T_PLAYER_HUD <n>" holds player n's own elements: each group inside it becomes a turret
// cursor named after it, reached as "<screen>/T_PLAYER_HUD <n>/<name>".
constexpr const char* kPlayerHud = R"(-- Player HUDs: a player's elements, each group inside a turret cursor.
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
)";

// A group inside a "T_PLAYER_HUD <n>" group with the layers "ready" and "busy": a weapon's cursor
// of its own (the tank's turret cursor), one picture centred on the place "Place"(x, y) gives in
// the screen's units, hidden until "SetShown"(true). "ChangeCursorMode"(ready) shows the ready look
// or the busy one; it says that call as the screen "<screen>/T_PLAYER_HUD <n>/<name>" under the
// print tag "menu_calls", and each showing and hiding ("hud: tank_cursor shown"). A reset keeps the
// place, the look and the showing.
constexpr const char* kTurretCursor = R"(-- Turret cursors: a cursor of a weapon's own, placed by its HUD.
turret_cursor = {}

function turret_cursor:Recognize(node)
  local parent = _cpp_GetParent(node)
  return node.IsGroup and parent ~= nil and string.find(parent.Name, "^T_PLAYER_HUD ") ~= nil
end

function turret_cursor:OnCreate(node)
  local player = _cpp_GetParent(node)
  local screen = player and _cpp_GetParent(player)
  self.name = node.Name
  self.said = (screen and screen.Name or "") .. "/" .. (player and player.Name or "") .. "/" .. node.Name
  self.looks = { ready = _cpp_GetChildByName(node, "ready"), busy = _cpp_GetChildByName(node, "busy") }
  self.x, self.y, self.ready, self.shown = 0, 0, true, false
  _cpp_Connect(self, TMENU, "ChangeCursorMode", function(self, ready)
    MenuCallSaid(self.said, "ChangeCursorMode", ready)
    self.ready = ready ~= false
    self:Draw()
  end)
  self:Draw()
  _cpp_Show(self, false, false)
end

-- The look's picture again, its centre on the place; the layer gets its rectangle back.
function turret_cursor:Draw()
  if self.unit then _cpp_DeleteChildUnit(self, self.unit) end
  self.unit = nil
  local node = self.looks[self.ready and "ready" or "busy"]
  if not node then return end
  local full = _cpp_GetRect(node)
  _cpp_SetRect(node, { x = self.x - full.width / 2, y = self.y - full.height / 2, width = full.width,
                       height = full.height })
  self.unit = _cpp_CreateChildUnit(self, node, false, true)
  _cpp_SetRect(node, full)
end

function turret_cursor:Place(x, y)
  if x == self.x and y == self.y then return end
  self.x, self.y = x, y
  self:Draw()
end

function turret_cursor:SetShown(on)
  if on ~= self.shown then MenuShownSaid("hud: " .. self.name .. (on and " shown" or " hidden")) end
  self.shown = on
  _cpp_Show(self, on, false)
end

function turret_cursor:Reset()
  self:Draw()
  _cpp_Show(self, self.shown, false)
end
)";

constexpr const char* kMain = R"(-- The main screen: play above quit.
main = {}
-- Seconds a plate takes to pop in.
main.POP = 0.4

local function tagged(tag)
  for _, t in pairs(PrintfTags or {}) do
    if t == tag then return true end
  end
  return false
end

-- Runs before the screen has its buttons. The background is the screen's own picture (no
-- control): the pointer over it is over nothing.
function main:OnCreate(node)
  local background = _cpp_GetChildByName(node, "background")
  if background then
    _cpp_CreateChildUnit(self, background)
  end
end

-- After the buttons' own resets (which clear their neighbours).
function main:Reset()
  local play = _cpp_GetSubComponent(self, "T_BUTTON play")
  local quit = _cpp_GetSubComponent(self, "T_BUTTON quit")
  if not play or not quit then return end
  if not self.connected then
    _cpp_Connect(self, play, "clicked", main.OnPlay)
    _cpp_Connect(self, quit, "clicked", main.OnQuit)
    self.connected = true
  end
  _cpp_SetDown(play, quit)
  _cpp_SetUp(quit, play)
  _cpp_SetFocus(play, -1, 4, true)
end

-- Play: the loading screen while the demo level loads for the keyboard and mouse alone.
function main:OnPlay()
  if tagged("default") then print("main: play chosen") end
  local loading = self:GetScreen("loading_screen")
  if loading then _cpp_Show(loading, true) end
  _cpp_Show(self, false)
  if self.LoadLevel then self.LoadLevel("@DEMO_LEVEL@", 0, -1) end
end

function main:OnQuit()
  if tagged("default") then print("main: quit chosen") end
  if self.ExitGame then self.ExitGame() end
end

-- The menu's music plays while the screen shows, over the backdrop; the plates pop in.
function main:OnShow(visible)
  if not visible then return end
  if self.tmp_PlayMenuMusic then self.tmp_PlayMenuMusic() end
  local background = self:GetScreen("background")
  if background then _cpp_Show(background, true, false) end
  if not _cpp_StartAnimation then return end
  for _, name in ipairs({ "T_BUTTON play", "T_BUTTON quit" }) do
    local button = _cpp_GetSubComponent(self, name)
    if button and button.node then
      _cpp_StartAnimation(button, "pop", main.POP, _cpp_GetRect(button.node), main.Popped)
    end
  end
end

-- A plate ends its pop fully opaque: the one without the focus fades again.
function main.Popped(button)
  if button.Highlight then button:Highlight(_cpp_IsFocused(button)) end
end
)";

// The subtitles screen shows the row's key as a key markup in its text unit and the latest hint
// still shown ("ShowHint"(id, text, show); "HideAllHints"(hide) hides the line) in its hint line;
// like the level's screens it says the calls it gets.
constexpr const char* kSubtitles = R"(-- The subtitles screen: the game sends "SetSubtitle" with a row's key text.
subtitles = {}

function subtitles:OnCreate(node)
  local layer = _cpp_GetChildByName(node, "text")
  if layer then
    self.text = _cpp_CreateChildUnit(self, layer, true)
    _cpp_SetTextStyle(self.text, "menu_small")
    _cpp_SetHAlign(self.text, 1)
  end
  local hint = _cpp_GetChildByName(node, "hint")
  if hint then
    self.hint = _cpp_CreateChildUnit(self, hint, true)
  end
  self.hints = {}
  _cpp_Connect(self, TMENU, "SetSubtitle", subtitles.SetSubtitle)
  _cpp_Connect(self, TMENU, "ShowSub", function(self, ...) MenuCallSaid("subtitles", "ShowSub", ...) end)
  _cpp_Connect(self, TMENU, "ShowHint", subtitles.ShowHint)
  _cpp_Connect(self, TMENU, "HideAllHints", subtitles.HideAllHints)
end

-- The hints shown, by id: the latest one's text is in the hint line.
function subtitles:ShowHint(id, text, show)
  MenuCallSaid("subtitles", "ShowHint", id, text, show)
  if type(id) ~= "string" then return end
  for i = #self.hints, 1, -1 do
    if self.hints[i].id == id then table.remove(self.hints, i) end
  end
  if show == true and type(text) == "string" then table.insert(self.hints, { id = id, text = text }) end
  self:ShowHints()
end

function subtitles:HideAllHints(hide)
  MenuCallSaid("subtitles", "HideAllHints", hide)
  self.hintsHidden = hide == true
  self:ShowHints()
end

function subtitles:ShowHints()
  if not self.hint then return end
  local top = self.hints[#self.hints]
  _cpp_SetText(self.hint, top and top.text or "")
  _cpp_Show(self.hint, top ~= nil and not self.hintsHidden)
end

function subtitles:SetSubtitle(key)
  MenuCallSaid("subtitles", "SetSubtitle", key)
  if not self.text then return end
  if key == nil or key == "" then
    _cpp_SetText(self.text, "")
  else
    _cpp_SetText(self.text, "<key=" .. key .. ">")
  end
end

function subtitles:Reset()
  MenuCallSaid("subtitles", "Reset")
  if self.hint then
    _cpp_SetTextStyle(self.hint, "menu_small")
    _cpp_SetHAlign(self.hint, 1)
    self:ShowHints()
  end
end
function subtitles:OnShow(visible) MenuCallSaid("subtitles", "OnShow", visible) end
)";

// The line every screen of the level says for a call or event it gets, while the print tag
// "menu_calls" is on: "menu call: <screen> <name>" and each argument after a space (a whole number
// as one, another number in up to six digits, a text in double quotes, true or false, nil, or a
// table as "{key=value ...}" in the order of its keys, nested tables the same four deep). A component's functions are found by name whatever the case of its letters: the
// screen says the name it knows them by.
constexpr const char* kMenuCalls = R"(-- Says the calls a screen gets, while the print tag "menu_calls" is on.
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
)";

// The "system" screen: it says every call it gets, as the other level screens do, and shows the
// notices of "ShowInfo" (text, icon, flag, seconds) and "ChangeInfo" (shown text, new text, icon,
// flag, seconds) on its plate, the newest on top. A notice with seconds goes after them; one
// without stays until "HideInfo" names it ("HideInfo" without a text takes them all). The plate
// and the screen show while some notice is up.
constexpr const char* kSystem = R"(-- The level's screen "system": the notices plate; it says every call it gets (print tag "menu_calls").
system = {}

function system:OnCreate(node)
  self.notices = {}
  self.serial = 0
  self.up = false
  local plate = _cpp_GetChildByName(node, "info")
  if plate then
    self.plate = _cpp_CreateChildUnit(self, plate)
    self.label = _cpp_CreateChildUnit(self, plate, true)
  end
  _cpp_Connect(self, TMENU, "ShowCursor", system.ShowCursor)
  _cpp_Connect(self, TMENU, "ShowInfo", system.ShowInfo)
  _cpp_Connect(self, TMENU, "ChangeInfo", system.ChangeInfo)
  _cpp_Connect(self, TMENU, "HideInfo", system.HideInfo)
  self:ShowNotices()
end

-- The notice of that text leaves the list.
function system:Drop(text)
  for i = #self.notices, 1, -1 do
    if self.notices[i].text == text then table.remove(self.notices, i) end
  end
end

-- The text goes on top; with seconds above 0 it leaves after them (unless shown again meanwhile).
function system:Add(text, seconds)
  if type(text) ~= "string" then return end
  self:Drop(text)
  self.serial = self.serial + 1
  table.insert(self.notices, { text = text, serial = self.serial })
  if type(seconds) == "number" and seconds > 0 then
    _cpp_AddTimeCallback(self, system.Expire, seconds, self.serial)
  end
  self:ShowNotices()
end

function system:Expire(serial)
  for i = #self.notices, 1, -1 do
    if self.notices[i].serial == serial then table.remove(self.notices, i) end
  end
  self:ShowNotices()
end

-- The pointer shows after "ShowCursor"(true) until "ShowCursor"(false).
function system:ShowCursor(on)
  MenuCallSaid("system", "ShowCursor", on)
  self.cursorOn = on == true
  self:ShowPointer()
  self:ShowNotices()
end

function system:ShowPointer()
  local pointer = _cpp_GetSubComponent(self, "T_CURSOR pointer")
  if pointer then _cpp_Show(pointer, self.cursorOn == true, false) end
end

-- The screen itself shows while a notice is up or the pointer is shown (the level starts with it
-- hidden).
function system:ShowNotices()
  local top = self.notices[#self.notices]
  local up = top ~= nil or self.cursorOn == true
  if up ~= self.up then
    self.up = up
    _cpp_Show(self, self.up)
  end
  if self.plate then _cpp_Show(self.plate, top ~= nil) end
  if self.label then
    _cpp_Show(self.label, top ~= nil)
    _cpp_SetText(self.label, top and top.text or "")
  end
end

function system:ShowInfo(text, icon, flag, seconds)
  MenuCallSaid("system", "ShowInfo", text, icon, flag, seconds)
  self:Add(text, seconds)
end

function system:ChangeInfo(shown, text, icon, flag, seconds)
  MenuCallSaid("system", "ChangeInfo", shown, text, icon, flag, seconds)
  self:Drop(shown)
  self:Add(text, seconds)
end

function system:HideInfo(text)
  MenuCallSaid("system", "HideInfo", text)
  if text == nil then self.notices = {} else self:Drop(text) end
  self:ShowNotices()
end

-- A reset clears the label's text and style: both are set again.
function system:Reset()
  MenuCallSaid("system", "Reset")
  if self.label then
    _cpp_SetTextStyle(self.label, "menu_big")
    _cpp_SetHAlign(self.label, 1)
    _cpp_SetVAlign(self.label, 1)
  end
  self:ShowPointer()
  self:ShowNotices()
end

function system:OnShow(visible) MenuCallSaid("system", "OnShow", visible) end
)";

// A screen of the level that says what it gets: the functions the game calls on it by name
// (connected when the screen is made) and its events Reset and OnShow. A screen with more to do
// adds its own script: the function "Do<name>" of its table runs after the call is said (what it
// returns is the call's results),
// "Build"(node) at the end of its OnCreate and "AfterReset" after its Reset.
std::string levelScreenScript(const std::string& screen, const std::vector<std::string>& functions,
                              const std::string& own = "")
{
    std::string names;
    for (const std::string& f : functions) names += (names.empty() ? "\"" : ", \"") + f + "\"";
    return "-- The level's screen \"" + screen + "\": it says every call it gets (print tag \"menu_calls\").\n" +
           screen + " = {}\n\nfunction " + screen + ":OnCreate(node)\n  for _, name in ipairs({ " + names +
           " }) do\n    _cpp_Connect(self, TMENU, name, function(self, ...)\n      MenuCallSaid(\"" + screen +
           "\", name, ...)\n      local act = self[\"Do\" .. name]\n      if act then return act(self, ...) end\n    end)\n"
           "  end\n  if self.Build then self:Build(node) end\nend\n\nfunction " +
           screen + ":Reset()\n  MenuCallSaid(\"" + screen + "\", \"Reset\")\n  if self.AfterReset then self:AfterReset() end\nend\n\nfunction " +
           screen + ":OnShow(visible) MenuCallSaid(\"" + screen + "\", \"OnShow\", visible) end\n" + own;
}

// The "hud": shown and hidden by "ShowHud" (and shown by "RestoreHudAfterHide"); player 0's score
// ("SetScore"), its multiplier ("SetScoreMultiplier") and the players' health bar ("SetHp", the
// fill's width from its left edge; "HpBlink" dims it for a moment). Each new score text is said as
// "hud: score text <text>" under the print tag "menu_calls".
constexpr const char* kHudOwn = R"(
function hud:Build(node)
  local back = _cpp_GetChildByName(node, "hp_back")
  if back then _cpp_CreateChildUnit(self, back) end
  self.hpNode = _cpp_GetChildByName(node, "hp")
  if self.hpNode then
    self.hpFull = _cpp_GetRect(self.hpNode)
    self.hpUnit = _cpp_CreateChildUnit(self, self.hpNode)
  end
  local score = _cpp_GetChildByName(node, "score")
  if score then self.scoreText = _cpp_CreateChildUnit(self, score, true) end
  local multiplier = _cpp_GetChildByName(node, "multiplier")
  if multiplier then self.multiplierText = _cpp_CreateChildUnit(self, multiplier, true) end
  self.score, self.multiplier, self.hp = 0, 1, 1
  self.shownScore = "0"
  local ammo = _cpp_GetChildByName(node, "ammo")
  if ammo then self.ammoText = _cpp_CreateChildUnit(self, ammo, true) end
  self.reloadNode = _cpp_GetChildByName(node, "reload")
  self.perfectNode = _cpp_GetChildByName(node, "reload_perfect")
  self.needleNode = _cpp_GetChildByName(node, "reload_needle")
  if self.reloadNode and self.perfectNode and self.needleNode then
    self.reloadFull = _cpp_GetRect(self.reloadNode)
    self.needleFull = _cpp_GetRect(self.needleNode)
    hud.NEEDLE = self.needleFull.width
  end
  self.rageNode = _cpp_GetChildByName(node, "rage")
  if self.rageNode then self.rageFull = _cpp_GetRect(self.rageNode) end
  local rageBack = _cpp_GetChildByName(node, "rage_back")
  if rageBack then _cpp_CreateChildUnit(self, rageBack) end
  self.coverNodes, self.coverUnits = {}, {}
  for name, i in pairs(hud.COVERS) do self.coverNodes[i] = _cpp_GetChildByName(node, "cover_" .. name) end
  self.hintsShown = {}
  for _, name in ipairs(hud.HINTS) do self.hintsShown[name] = false end
  self.rage, self.rageBars, self.reloading = 0, 0, false
  self.heatNode = _cpp_GetChildByName(node, "heat")
  self.heatBackNode = _cpp_GetChildByName(node, "heat_back")
  if self.heatNode and self.heatBackNode then self.heatFull = _cpp_GetRect(self.heatNode) end
  self.heat, self.heatShown = 0, false
  self.ringNode = _cpp_GetChildByName(node, "ring_mark")
  self.ringFiringNode = _cpp_GetChildByName(node, "ring_mark_firing")
  if self.ringNode and self.ringFiringNode then
    -- The mark's layer has its corner at the ring's middle.
    self.ringFull = _cpp_GetRect(self.ringNode)
    hud.RING_X, hud.RING_Y = self.ringFull.x, self.ringFull.y
  end
  self.ringUnits, self.ringFiring = {}, false
  self.demolitionNode = _cpp_GetChildByName(node, "demolition")
  if self.demolitionNode then self.demolitionFull = _cpp_GetRect(self.demolitionNode) end
  self.demolitionBackNode = _cpp_GetChildByName(node, "demolition_back")
  local seconds = _cpp_GetChildByName(node, "demolition_time")
  if seconds then self.demolitionText = _cpp_CreateChildUnit(self, seconds, true) end
  self.demolitionOn, self.demolitionValue, self.demolitionSeconds, self.demolitionPaused = false, 0, 0, false
end

-- A reset clears the texts and their styles: all are set again.
function hud:AfterReset()
  for _, name in ipairs(hud.HINTS) do self:ShowHint(name, self.hintsShown[name] == true) end
  if self.scoreText then _cpp_SetTextStyle(self.scoreText, "menu_big") end
  if self.multiplierText then _cpp_SetTextStyle(self.multiplierText, "menu_small") end
  self:ShowScore()
  if self.ammoText then
    _cpp_SetTextStyle(self.ammoText, "menu_big")
    _cpp_SetText(self.ammoText, self.ammo or "")
  end
  if self.demolitionText then _cpp_SetTextStyle(self.demolitionText, "menu_big") end
  self:ShowDemolitionTime()
end

-- The texts again; a new score text is said.
function hud:ShowScore()
  local text = string.format("%d", self.score)
  if self.scoreText then
    _cpp_SetText(self.scoreText, text)
    if text ~= self.shownScore then MenuShownSaid("hud: score text " .. text) end
    self.shownScore = text
  end
  if self.multiplierText then _cpp_SetText(self.multiplierText, string.format("x%.1f", self.multiplier)) end
end

local function finite(value) return type(value) == "number" and value == value and math.abs(value) ~= math.huge end

function hud:DoShowHud(visible) _cpp_Show(self, visible == true) end
function hud:DoRestoreHudAfterHide() _cpp_Show(self, true) end

function hud:DoSetScore(player, score)
  if player ~= 0 or not finite(score) then return end
  self.score = math.floor(score)
  self:ShowScore()
end

function hud:DoSetScoreMultiplier(player, multiplier)
  if player ~= 0 or not finite(multiplier) then return end
  self.multiplier = multiplier
  self:ShowScore()
end

-- The health bar again at the fraction's width (none at 0), taking its images; the layer's
-- rectangle is given back.
function hud:DoSetHp(fraction)
  if not finite(fraction) or not self.hpNode then return end
  self.hp = math.max(0, math.min(1, fraction))
  if self.hpUnit then _cpp_DeleteChildUnit(self, self.hpUnit) end
  self.hpUnit = nil
  if self.hp <= 0 then return end
  local r = self.hpFull
  _cpp_SetRect(self.hpNode, { x = r.x, y = r.y, width = r.width * self.hp, height = r.height })
  self.hpUnit = _cpp_CreateChildUnit(self, self.hpNode, false, true)
  _cpp_SetRect(self.hpNode, r)
end

function hud:DoHpBlink()
  if not self.hpUnit then return end
  _cpp_SetAlpha(self.hpUnit, 0.4)
  _cpp_AddTimeCallback(self, hud.EndBlink, 0.2)
end

function hud:EndBlink()
  if self.hpUnit then _cpp_SetAlpha(self.hpUnit, 1.0) end
end

-- A layer drawn again over the share of its width given (from left to right, none at 0), its
-- rectangle given back; the unit made, or nil.
function hud:Redraw(unit, node, full, from, share)
  if unit then _cpp_DeleteChildUnit(self, unit) end
  if not node or share <= 0 then return nil end
  _cpp_SetRect(node, { x = full.x + full.width * from, y = full.y, width = full.width * share, height = full.height })
  local made = _cpp_CreateChildUnit(self, node, false, true)
  _cpp_SetRect(node, full)
  return made
end

-- The clip: player 0's "SetAmmo"(player, clip, capacity) as "clip/capacity" (a clip given as a
-- text, as it is), shown by "ShowAmmo"(player, show); "BlinkReload"(player, on) dims it.
function hud:DoSetAmmo(player, clip, capacity)
  if player ~= 0 then return end
  local function part(value)
    if finite(value) then return string.format("%d", math.floor(value)) end
    return type(value) == "string" and value or "?"
  end
  self.ammo = part(clip) .. "/" .. part(capacity)
  if self.ammoText then _cpp_SetText(self.ammoText, self.ammo) end
  if self.ammoText and self.ammo ~= self.shownAmmo then MenuShownSaid("hud: ammo text " .. self.ammo) end
  self.shownAmmo = self.ammo
end

function hud:DoShowAmmo(player, show)
  if player ~= 0 or not self.ammoText then return end
  _cpp_SetAlpha(self.ammoText, show == true and 1.0 or 0.0)
end

function hud:DoBlinkReload(player, on)
  if player ~= 0 or not self.ammoText then return end
  _cpp_SetAlpha(self.ammoText, on == true and 0.4 or 1.0)
end

-- The active reload: "StartActiveReload"(player, first, second, third, seconds) shows the bar with
-- its perfect zone from first to first + second (shares of the bar) and starts the needle across
-- it in the seconds given, a step of the HUD's own updates at a time. "FinishActiveReload"(player)
-- stops it and answers where the needle stands: 2 in the perfect zone, 3 in the third, else 1
-- (also without a running bar). "HideActiveReload"(player) stops it unanswered.
hud.STEP = 1 / 30
-- A callback armed within a callback is counted down in the same update: a step and a half ahead
-- is the next update.
hud.ARM = 1.5 / 30

function hud:DoStartActiveReload(player, first, second, third, seconds)
  if player ~= 0 or not finite(first) or not finite(second) or not finite(third) or not finite(seconds) or
     seconds <= 0 then
    return
  end
  self.zones = { first, second, third }
  self.window, self.elapsed, self.reloading = seconds, 0, true
  local full = self.reloadFull
  if full then
    self.reloadBack = self:Redraw(self.reloadBack, self.reloadNode, full, 0, 1)
    self.perfectUnit = self:Redraw(self.perfectUnit, self.perfectNode, full, math.max(0, first), math.max(0, second))
  end
  self:DrawNeedle()
  self:ArmNeedle()
end

-- One needle step per update while a bar runs, armed once however often the bar restarts.
function hud:ArmNeedle()
  if self.needleArmed then return end
  self.needleArmed = true
  _cpp_AddTimeCallback(self, hud.NeedleStep, hud.ARM)
end

function hud:NeedleStep()
  self.needleArmed = false
  if not self.reloading then return end
  self.elapsed = math.min(self.window, self.elapsed + hud.STEP)
  self:DrawNeedle()
  if self.elapsed < self.window then self:ArmNeedle() end
end

function hud:DrawNeedle()
  local full = self.reloadFull
  if not full then return end
  local at = self.reloading and self.elapsed / self.window or 0
  if self.needleUnit then _cpp_DeleteChildUnit(self, self.needleUnit) end
  self.needleUnit = nil
  if not self.reloading then return end
  _cpp_SetRect(self.needleNode, { x = full.x + (full.width - hud.NEEDLE) * at, y = full.y, width = hud.NEEDLE,
                                  height = full.height })
  self.needleUnit = _cpp_CreateChildUnit(self, self.needleNode, false, true)
  _cpp_SetRect(self.needleNode, self.needleFull)
end

function hud:StopActiveReload()
  self.reloading = false
  self.reloadBack = self:Redraw(self.reloadBack, nil)
  self.perfectUnit = self:Redraw(self.perfectUnit, nil)
  self:DrawNeedle()
end

function hud:DoFinishActiveReload(player)
  if player ~= 0 or not self.reloading then return 1 end
  local at = self.elapsed / self.window
  local first, second, third = self.zones[1], self.zones[2], self.zones[3]
  local outcome = 1
  if at >= first and at < first + second then
    outcome = 2
  elseif at >= first + second and at <= first + second + third then
    outcome = 3
  end
  MenuShownSaid(string.format("hud: active reload needle %.3f, outcome %d", at, outcome))
  self:StopActiveReload()
  return outcome
end

function hud:DoHideActiveReload(player)
  if player == 0 then self:StopActiveReload() end
end

-- The cover prompts: "ShowCover"(available, direction) shows or hides a direction's prompt
-- ("all": every one); the prompt's own call (available, direction, true) keeps it shown.
hud.COVERS = { left = 1, down = 2, right = 3 }

function hud:DoShowCover(available, direction)
  if direction == "all" then
    for name in pairs(hud.COVERS) do self:ShowCoverPrompt(name, false) end
  elseif hud.COVERS[direction] then
    self:ShowCoverPrompt(direction, available == true)
  end
end

function hud:ShowCoverPrompt(direction, on)
  local i = hud.COVERS[direction]
  local node = self.coverNodes[i]
  if not node then return end
  if on and not self.coverUnits[i] then
    self.coverUnits[i] = _cpp_CreateChildUnit(self, node, false, true)
  elseif not on and self.coverUnits[i] then
    _cpp_DeleteChildUnit(self, self.coverUnits[i])
    self.coverUnits[i] = nil
  end
end

-- Rage: "SetRage"(share of the meter) fills the bar, "SetNumberOfBars"(n) is kept.
function hud:DoSetRage(share)
  if not finite(share) or not self.rageFull then return end
  self.rage = math.max(0, math.min(1, share))
  self.rageUnit = self:Redraw(self.rageUnit, self.rageNode, self.rageFull, 0, self.rage)
end

function hud:DoSetNumberOfBars(count)
  if finite(count) then self.rageBars = math.floor(count) end
end

-- The hints of a wait for accept, the pictures "T_PICTURE hint_a" and "T_PICTURE hint_b": hidden
-- until "SetVisibility"(name, visible) shows them; each change is said ("hud: hint_a shown").
hud.HINTS = { "hint_a", "hint_b" }

function hud:ShowHint(name, on)
  local hint = _cpp_GetSubComponent(self, "T_PICTURE " .. name)
  if hint then _cpp_Show(hint, on, false) end
end

function hud:DoSetVisibility(name, visible, player)
  local cursor = self:PlayerElement(player, name)
  if cursor then return cursor:SetShown(visible == true) end
  if type(name) ~= "string" or self.hintsShown[name] == nil then return end
  local on = visible == true
  self:ShowHint(name, on)
  if self.hintsShown[name] == on then return end
  self.hintsShown[name] = on
  MenuShownSaid("hud: " .. name .. (on and " shown" or " hidden"))
end

-- A player's own element "T_PLAYER_HUD <player + 1>/<name>" (a weapon's cursor), or nil.
function hud:PlayerElement(player, name)
  if type(name) ~= "string" or not finite(player) then return nil end
  local own = _cpp_GetSubComponent(self, string.format("T_PLAYER_HUD %d", math.floor(player) + 1))
  return own and _cpp_GetSubComponent(own, name)
end

-- A weapon's cursor: "SetVisibility"(name, visible, player) shows or hides it (above) and
-- "SetPosition"(name, x, y, player) centres it on the place, x a share of half the picture's width
-- and y of half its height from the middle, y down.
function hud:DoSetPosition(name, x, y, player)
  local cursor = self:PlayerElement(player, name)
  if cursor and finite(x) and finite(y) then cursor:Place(x * hud.ASPECT, y) end
end

-- Heat: "ShowHeat"(player, show) shows player 0's heat bar (its dark back and the fill) or hides
-- it, "SetHeat"(player, share) fills it from the left edge (0 to 1); showing and hiding are said
-- ("hud: heat bar shown"), and so is each new tenth the fill reaches ("hud: heat 0.7").
function hud:DoShowHeat(player, show)
  if player ~= 0 or not self.heatFull then return end
  local on = show == true
  if on ~= self.heatShown then MenuShownSaid("hud: heat bar " .. (on and "shown" or "hidden")) end
  self.heatShown = on
  self:DrawHeat()
end

function hud:DoSetHeat(player, share)
  if player ~= 0 or not finite(share) then return end
  self.heat = math.max(0, math.min(1, share))
  local tenth = math.floor(self.heat * 10)
  if tenth ~= self.heatTenth then MenuShownSaid(string.format("hud: heat %.1f", tenth / 10)) end
  self.heatTenth = tenth
  self:DrawHeat()
end

function hud:DrawHeat()
  if not self.heatFull then return end
  local on = self.heatShown
  self.heatBackUnit = self:Redraw(self.heatBackUnit, on and self.heatBackNode or nil, self.heatFull, 0, 1)
  self.heatUnit = self:Redraw(self.heatUnit, on and self.heatNode or nil, self.heatFull, 0, self.heat)
end

-- The demolition objective: "ActivateDemolition"(seconds) shows the bar, empty, and the seconds
-- left; "SetDemolitionTime"(seconds) and "SetDemolitionValue"(share) set them; "ShowDemolition"
-- (paused) dims the bar while paused; a final "FinishDemolition"(success, final, id) hides it all.
-- Said: "hud: demolition started <seconds>", "hud: demolition <s> s" when the seconds change,
-- "hud: demolition value <share, two decimals>" at each tenth reached, and "hud: demolition
-- success" or "failed" (with "final" for the one that ends it).
function hud:DoActivateDemolition(seconds)
  if not finite(seconds) then return end
  self.demolitionOn, self.demolitionValue, self.demolitionPaused, self.demolitionTenth = true, 0, false, 0
  MenuShownSaid(string.format("hud: demolition started %d", math.floor(seconds)))
  self:DoSetDemolitionTime(seconds)
  self:DrawDemolition()
end

function hud:DoSetDemolitionTime(seconds)
  if not finite(seconds) then return end
  local whole = math.max(0, math.floor(seconds))
  if whole ~= self.demolitionSeconds then MenuShownSaid(string.format("hud: demolition %d s", whole)) end
  self.demolitionSeconds = whole
  self:ShowDemolitionTime()
end

function hud:DoSetDemolitionValue(share)
  if not finite(share) then return end
  self.demolitionValue = math.max(0, math.min(1, share))
  local tenth = math.floor(self.demolitionValue * 10)
  if tenth ~= self.demolitionTenth then MenuShownSaid(string.format("hud: demolition value %.2f", self.demolitionValue)) end
  self.demolitionTenth = tenth
  self:DrawDemolition()
end

function hud:DoShowDemolition(paused)
  self.demolitionPaused = paused == true
  self:DrawDemolition()
end

function hud:DoFinishDemolition(success, final)
  MenuShownSaid("hud: demolition " .. (success == true and "success" or "failed") .. (final == true and " final" or ""))
  if final ~= true then return end
  self.demolitionOn = false
  self:DrawDemolition()
  self:ShowDemolitionTime()
end

function hud:ShowDemolitionTime()
  if not self.demolitionText then return end
  _cpp_SetText(self.demolitionText, self.demolitionOn and string.format("%d", self.demolitionSeconds) or "")
end

function hud:DrawDemolition()
  if not self.demolitionFull then return end
  local on = self.demolitionOn
  self.demolitionBackUnit = self:Redraw(self.demolitionBackUnit, on and self.demolitionBackNode or nil,
                                        self.demolitionFull, 0, 1)
  self.demolitionUnit = self:Redraw(self.demolitionUnit, on and self.demolitionNode or nil, self.demolitionFull, 0,
                                    self.demolitionValue)
  if self.demolitionUnit then _cpp_SetAlpha(self.demolitionUnit, self.demolitionPaused and 0.4 or 1.0) end
end

-- The minigun's ring: "SetCursorRotation"(player, degrees, marks) draws player 0's marks (at most
-- hud.RING_MAX) evenly on a ring around the middle, the first the degrees clockwise from the top;
-- "ChangeCursorMode"(player, normal) draws them in the firing colour while normal is false (said
-- on each change: "hud: cursor mode firing"). The ring goes once no turn has come for a tenth of
-- a second or two.
hud.RING_MAX = 16
hud.RING_LINGER = 0.15

function hud:DoSetCursorRotation(player, degrees, marks)
  if player ~= 0 or not finite(degrees) or not finite(marks) or not self.ringFull then return end
  self:ClearRing()
  local count = math.max(0, math.min(hud.RING_MAX, math.floor(marks)))
  local node = self.ringFiring and self.ringFiringNode or self.ringNode
  local full = self.ringFull
  for i = 0, count - 1 do
    local a = math.rad(degrees + 360 * i / count)
    _cpp_SetRect(node, { x = hud.RING_X + hud.RING_RADIUS * math.sin(a) - full.width / 2,
                         y = hud.RING_Y - hud.RING_RADIUS * math.cos(a) - full.height / 2,
                         width = full.width, height = full.height })
    self.ringUnits[#self.ringUnits + 1] = _cpp_CreateChildUnit(self, node, false, true)
  end
  _cpp_SetRect(node, full)
  self.ringFresh = true
  if not self.ringArmed then
    self.ringArmed = true
    _cpp_AddTimeCallback(self, hud.RingCheck, hud.RING_LINGER)
  end
end

function hud:RingCheck()
  self.ringArmed = false
  if not self.ringFresh then return self:ClearRing() end
  self.ringFresh = false
  self.ringArmed = true
  _cpp_AddTimeCallback(self, hud.RingCheck, hud.RING_LINGER)
end

function hud:ClearRing()
  for _, unit in ipairs(self.ringUnits) do _cpp_DeleteChildUnit(self, unit) end
  self.ringUnits = {}
end

function hud:DoChangeCursorMode(player, normal)
  if player ~= 0 then return end
  local firing = normal == false
  if firing ~= self.ringFiring then MenuShownSaid("hud: cursor mode " .. (firing and "firing" or "normal")) end
  self.ringFiring = firing
end
)";

// The "qte_screen": "ShowQTE"(direction, ...) shows the arrow of that direction in its colour,
// "SuccessQTE" and "FailQTE" in green and red (the tinted arrow goes half a second later unless it
// is shown again), "HideQTE" hides it; a direction that is none of the four shows nothing. The
// Asura bar fills from "StartAsura"(key, controller, duration, ...) over the duration, a step of
// the screen's own updates at a time, stops at "AsuraPressed" and goes half a second later, at
// once at "AsuraFail"; the tapping bar shows player 1's progress from "TappingStart" through
// "TappingUpdate"(player, progress) until "TappingFinish". "ResetControls" hides everything. Each
// arrow's look and each bar's showing and hiding is said ("qte_screen: right success").
constexpr const char* kQteScreenOwn = R"(
qte_screen.ARROWS = { up = true, down = true, right = true, left = true }
qte_screen.STEP = 1 / 30
qte_screen.ARM = 1.5 / 30
qte_screen.LINGER = 0.5

local function finite(value) return type(value) == "number" and value == value and math.abs(value) ~= math.huge end

function qte_screen:Build(node)
  self.looks, self.serials, self.bars = {}, {}, {}
  for _, name in ipairs({ "asura", "tapping" }) do
    local group = _cpp_GetChildByName(node, "T_PICTURE " .. name)
    local fill = group and _cpp_GetChildByName(group, "fill")
    if fill then self.bars[name] = { node = fill, full = _cpp_GetRect(fill) } end
  end
  self.asuraSerial = 0
end

-- A reset shows every element again: the arrows and bars hide until the game shows them.
function qte_screen:AfterReset() self:HideAll() end

function qte_screen:HideAll()
  for direction in pairs(qte_screen.ARROWS) do self:SetArrow(direction, nil, true) end
  self.asuraRunning = false
  self:DrawBar("asura", nil)
  self:DrawBar("tapping", nil)
end

-- The arrow of a direction in a look ("arrow", "success", "fail"), or hidden (nil).
function qte_screen:SetArrow(direction, look, quiet)
  if type(direction) ~= "string" or not qte_screen.ARROWS[direction] then return end
  local arrow = _cpp_GetSubComponent(self, "T_PICTURE " .. direction)
  if not arrow then return end
  for name, unit in pairs(arrow.layers or {}) do _cpp_Show(unit, name == look, false) end
  _cpp_Show(arrow, look ~= nil, false)
  self.serials[direction] = (self.serials[direction] or 0) + 1
  if not quiet and self.looks[direction] ~= look then
    MenuShownSaid("qte_screen: " .. direction .. " " .. (look or "hidden"))
  end
  self.looks[direction] = look
  if look == "success" or look == "fail" then
    _cpp_AddTimeCallback(self, qte_screen.Linger, qte_screen.LINGER, { direction = direction, serial = self.serials[direction] })
  end
end

function qte_screen:Linger(shown)
  if self.serials[shown.direction] == shown.serial then self:SetArrow(shown.direction, nil) end
end

function qte_screen:DoShowQTE(direction) self:SetArrow(direction, "arrow") end
function qte_screen:DoSuccessQTE(direction) self:SetArrow(direction, "success") end
function qte_screen:DoFailQTE(direction) self:SetArrow(direction, "fail") end
function qte_screen:DoHideQTE(direction) self:SetArrow(direction, nil) end

-- A bar, the picture "T_PICTURE <name>" (a back and a fill), shown with its fill over the share of
-- its width (from the left edge), or hidden (nil); the fill's layer gets its rectangle back.
function qte_screen:DrawBar(name, share)
  local bar = self.bars and self.bars[name]
  local picture = _cpp_GetSubComponent(self, "T_PICTURE " .. name)
  if not bar or not picture then return end
  local fill = bar.fill or (picture.layers and picture.layers.fill)
  if fill then _cpp_DeleteChildUnit(picture, fill) end
  bar.fill = nil
  if picture.layers then picture.layers.fill = nil end
  if share == nil then
    _cpp_Show(picture, false, false)
    if bar.shown then MenuShownSaid("qte_screen: " .. name .. " bar hidden") end
    bar.shown = false
    return
  end
  _cpp_Show(picture, true, false)
  if not bar.shown then MenuShownSaid("qte_screen: " .. name .. " bar shown") end
  bar.shown = true
  bar.share = math.max(0, math.min(1, share))
  if bar.share <= 0 then return end
  local r = bar.full
  _cpp_SetRect(bar.node, { x = r.x, y = r.y, width = r.width * bar.share, height = r.height })
  bar.fill = _cpp_CreateChildUnit(picture, bar.node, false, true)
  _cpp_SetRect(bar.node, r)
end

function qte_screen:DoStartAsura(key, controller, duration)
  if not finite(duration) or duration <= 0 then return end
  self.asuraSerial = self.asuraSerial + 1
  self.asuraElapsed, self.asuraDuration, self.asuraRunning = 0, duration, true
  self:DrawBar("asura", 0)
  if not self.asuraArmed then
    self.asuraArmed = true
    _cpp_AddTimeCallback(self, qte_screen.AsuraStep, qte_screen.ARM)
  end
end

function qte_screen:AsuraStep()
  self.asuraArmed = false
  if not self.asuraRunning then return end
  self.asuraElapsed = math.min(self.asuraDuration, self.asuraElapsed + qte_screen.STEP)
  self:DrawBar("asura", self.asuraElapsed / self.asuraDuration)
  self.asuraArmed = true
  _cpp_AddTimeCallback(self, qte_screen.AsuraStep, qte_screen.ARM)
end

function qte_screen:DoAsuraPressed()
  if not self.asuraRunning then return end
  self.asuraRunning = false
  _cpp_AddTimeCallback(self, qte_screen.AsuraGone, qte_screen.LINGER, self.asuraSerial)
end

function qte_screen:AsuraGone(serial)
  if serial == self.asuraSerial and not self.asuraRunning then self:DrawBar("asura", nil) end
end

function qte_screen:DoAsuraFail()
  self.asuraRunning = false
  self:DrawBar("asura", nil)
end

function qte_screen:DoTappingStart() self:DrawBar("tapping", 0) end

function qte_screen:DoTappingUpdate(player, progress)
  if player == 1 and finite(progress) and self.bars.tapping and self.bars.tapping.shown then
    self:DrawBar("tapping", progress)
  end
end

function qte_screen:DoTappingFinish(player)
  if player == 1 then self:DrawBar("tapping", nil) end
end

function qte_screen:DoResetControls() self:HideAll() end
)";

// The "path_chooser": hidden until the game shows it; "SetNames"(left name, right name, left key,
// right key) writes the two routes on its labels, each by its row "path_chooser/<name>" of the
// localisation tables, else by its name (said with the names: "path_chooser: left_route |
// right_route").
constexpr const char* kPathChooserOwn = R"(
function path_chooser:Build(node)
  self.labels = {}
  for _, side in ipairs({ "left", "right" }) do
    local layer = _cpp_GetChildByName(node, side)
    if layer then self.labels[side] = _cpp_CreateChildUnit(self, layer, true) end
  end
  self.names = { left = "", right = "" }
end

-- A reset clears the texts and their styles and shows the screen: it hides until the game shows it.
function path_chooser:AfterReset()
  for side, label in pairs(self.labels) do
    _cpp_SetTextStyle(label, "menu_big")
    _cpp_SetHAlign(label, 1)
    _cpp_SetVAlign(label, 1)
    _cpp_SetText(label, self:Label(self.names[side]))
  end
  _cpp_Show(self, false, false)
end

-- A route's label: its text in the player's language where the tables hold one, else its name.
function path_chooser:Label(name)
  local key = "path_chooser/" .. name
  if name ~= "" and _cpp_CheckText(self, key) then return "<key=" .. key .. ">" end
  return name
end

function path_chooser:DoSetNames(left, right)
  self.names.left = type(left) == "string" and left or ""
  self.names.right = type(right) == "string" and right or ""
  for side, label in pairs(self.labels) do _cpp_SetText(label, self:Label(self.names[side])) end
  MenuShownSaid("path_chooser: " .. self.names.left .. " | " .. self.names.right)
end
)";

// The "death_popup": "Start" shows it with the focus on Checkpoint; Checkpoint, Restart and Menu
// hide it and call "ChooseOptionAfterDeath" with "CHECKPOINT", "RESTART" and "MENU" (each choice
// is said under the print tag "menu_calls"); "HideScreen" hides it.
constexpr const char* kDeathPopupOwn = R"(
death_popup.said = "death_popup"

function death_popup:Build(node)
  PopupChoices(self, { "checkpoint", "restart", "menu" }, { "CHECKPOINT", "RESTART", "MENU" },
               "ChooseOptionAfterDeath")
  local panel = _cpp_GetChildByName(node, "panel")
  if panel then _cpp_CreateChildUnit(self, panel) end
end

function death_popup:AfterReset() self:Arrange() end

function death_popup:DoStart()
  _cpp_Show(self, true)
  self:Arrange()
end

function death_popup:DoHideScreen() _cpp_Show(self, false) end
)";

// The "summary": "SetLevelStats"(table) is said with its table, writes the first player's score,
// enemies killed and accuracy on its three lines ("Score 300", "Enemies 4", "Accuracy 75%"; a
// missing or non-number field reads 0) and answers the three results that leave the scores and
// deaths as they are: 1 (the score's factor), 0 deaths, 0 points a death. "LoadingFinished" (the
// menu's screens are back after the level) shows it with the focus on Continue, which shows "main"
// (and the backdrop) and hides the summary.
constexpr const char* kSummaryOwn = R"(
summary.LINES = { "score", "kills", "accuracy" }

function summary:DoSetLevelStats(stats)
  local function number(key)
    local value = type(stats) == "table" and stats[key]
    if type(value) ~= "number" or value ~= value or value == math.huge or value == -math.huge then return 0 end
    return math.floor(value)
  end
  self.texts = {
    score = string.format("Score %d", number("total_score1")),
    kills = string.format("Enemies %d", number("killed_enemies1")),
    accuracy = string.format("Accuracy %d%%", number("accuracy1")),
  }
  self:ShowStats()
  return 1, 0, 0
end

function summary:Build(node)
  local panel = _cpp_GetChildByName(node, "panel")
  if panel then _cpp_CreateChildUnit(self, panel) end
  self.lines = {}
  for _, name in ipairs(summary.LINES) do
    local layer = _cpp_GetChildByName(node, name)
    if layer then self.lines[name] = _cpp_CreateChildUnit(self, layer, true) end
  end
  self:ShowStats()
end

-- A reset clears the texts and their styles: both are set again.
function summary:ShowStats()
  for name, unit in pairs(self.lines or {}) do
    _cpp_SetTextStyle(unit, "menu_small")
    _cpp_SetText(unit, self.texts and self.texts[name] or "")
  end
end

function summary:AfterReset()
  self:Arrange()
  self:ShowStats()
end

function summary:Arrange()
  local continue = _cpp_GetSubComponent(self, "T_BUTTON continue")
  if not continue then return end
  if not self.connected then
    _cpp_Connect(self, continue, "clicked", summary.Continue)
    self.connected = true
  end
  _cpp_SetFocus(continue, -1, 4, true)
end

function summary:DoLoadingFinished()
  ShowFrontScreen(self, "summary")
  self:Arrange()
end

function summary:Continue()
  _cpp_Show(self, false)
  ShowFrontScreen(self, "main")
end
)";

// The "menu_load": "Start"(screen) keeps the screen the level's end goes back to ("main_menu" or
// "splash"); "LoadingFinished" (the menu's screens are back) shows it: "main" for "main_menu".
constexpr const char* kMenuLoadOwn = R"(
function menu_load:DoStart(screen)
  if type(screen) == "string" then self.back = screen end
end

function menu_load:DoLoadingFinished()
  ShowFrontScreen(self, self.back == "splash" and "splash" or "main")
end
)";

// Shows a front screen of the menu (with the backdrop behind it) from the screen given, and hides
// the level's screens the level left up.
constexpr const char* kFrontScreen = R"(-- Shows a front screen over the backdrop once a level has gone.
function ShowFrontScreen(from, name)
  for _, level in ipairs({ "hud", "qte_screen", "misc_screen", "in_game_menu", "death_popup" }) do
    local screen = from:GetScreen(level)
    if screen then _cpp_Show(screen, false) end
  end
  local background = from:GetScreen("background")
  if background then _cpp_Show(background, true, false) end
  local screen = from:GetScreen(name)
  if screen then _cpp_Show(screen, true) end
end
)";

// The "misc_screen"'s overlays (MiscScreenLayout): each a picture hidden until "ShowOverlay" shows
// it and transparent until "FadeOverlay" fades it, a step of the screen's own updates at a time (the
// level's, slowed in slow motion); a reset puts each back as the last calls left it.
constexpr const char* kMiscScreenOwn = R"(
misc_screen.OVERLAYS = { "blood" }
misc_screen.STEP = 1 / 30
misc_screen.ARM = 1.5 / 30

local function finite(value) return type(value) == "number" and value == value and math.abs(value) ~= math.huge end

-- The overlay of a name ("T_PICTURE <name>"), made on first use: hidden, alpha 0.
function misc_screen:Overlay(name)
  if type(name) ~= "string" then return nil end
  local picture = _cpp_GetSubComponent(self, "T_PICTURE " .. name)
  if not picture then return nil end
  self.overlays = self.overlays or {}
  local overlay = self.overlays[name]
  if not overlay then
    overlay = { name = name, shown = false, alpha = 0, serial = 0 }
    self.overlays[name] = overlay
  end
  overlay.picture = picture
  return overlay
end

function misc_screen:Put(overlay)
  _cpp_SetAlpha(overlay.picture, overlay.alpha)
  _cpp_Show(overlay.picture, overlay.shown, false)
end

function misc_screen:AfterReset()
  for _, name in ipairs(misc_screen.OVERLAYS) do
    local overlay = self:Overlay(name)
    if overlay then self:Put(overlay) end
  end
end

-- The screen shows while an overlay is up (its other elements, the HP bar the HUD clones and the
-- rain's pictures, are the HUD's to show), and hides when none is.
function misc_screen:DoShowOverlay(name, show)
  local overlay = self:Overlay(name)
  if not overlay then return end
  overlay.shown = show == true
  self:Put(overlay)
  MenuShownSaid("misc_screen: overlay " .. name .. (overlay.shown and " shown" or " hidden"))
  local any = false
  for _, other in pairs(self.overlays) do any = any or other.shown end
  if any then
    local bar = _cpp_GetSubComponent(self, "T_BAR enemy_hp")
    if bar then _cpp_Show(bar, false, false) end
  end
  _cpp_Show(self, any)
end

function misc_screen:DoFadeOverlay(name, alpha, seconds)
  local overlay = self:Overlay(name)
  if not overlay or not finite(alpha) then return end
  overlay.serial = overlay.serial + 1
  overlay.from, overlay.to = overlay.alpha, math.max(0, math.min(1, alpha))
  overlay.time, overlay.elapsed = finite(seconds) and seconds > 0 and seconds or 0, 0
  if overlay.time == 0 then return self:FadeStep({ name = name, serial = overlay.serial }) end
  _cpp_AddTimeCallback(self, misc_screen.FadeStep, misc_screen.ARM, { name = name, serial = overlay.serial })
end

-- One step of a fade; a newer fade of the overlay takes over.
function misc_screen:FadeStep(fade)
  local overlay = self.overlays and self.overlays[fade.name]
  if not overlay or overlay.serial ~= fade.serial then return end
  overlay.elapsed = math.min(overlay.time, overlay.elapsed + misc_screen.STEP)
  local share = overlay.time > 0 and overlay.elapsed / overlay.time or 1
  overlay.alpha = overlay.from + (overlay.to - overlay.from) * share
  self:Put(overlay)
  if share < 1 then
    _cpp_AddTimeCallback(self, misc_screen.FadeStep, misc_screen.ARM, fade)
  else
    MenuShownSaid(string.format("misc_screen: overlay %s at %g", overlay.name, overlay.alpha))
  end
end
)";

// The "t_tutorials": "SetTutorial"(name, layout) shows it with the tutorial's name over its panel
// and the focus on its one button, whose click hides it and calls "FinishTutorial"; "HideScreen"
// hides it. Said: "t_tutorials: shows <name>".
constexpr const char* kTutorialsOwn = R"(
t_tutorials.said = "t_tutorials"

function t_tutorials:Build(node)
  PopupChoices(self, { "ok" }, { "OK" }, "FinishTutorial")
  local panel = _cpp_GetChildByName(node, "panel")
  if panel then _cpp_CreateChildUnit(self, panel) end
  local title = _cpp_GetChildByName(node, "title")
  if title then self.title = _cpp_CreateChildUnit(self, title, true) end
  self.name = ""
end

function t_tutorials:AfterReset()
  if self.title then
    _cpp_SetTextStyle(self.title, "menu_big")
    _cpp_SetText(self.title, self.name)
  end
  self:Arrange()
end

function t_tutorials:DoSetTutorial(name)
  if type(name) ~= "string" then return end
  self.name = name
  if self.title then _cpp_SetText(self.title, name) end
  MenuShownSaid("t_tutorials: shows " .. name)
  _cpp_Show(self, true)
  self:Arrange()
end

function t_tutorials:DoHideScreen() _cpp_Show(self, false) end
)";

// The "hall_of_fame": shown, it asks for the scores ("StartHighscoreQuery"); "LoadFinished"(result)
// writes the result and the rows of the first board ("GetQueryResults"(0, false)) in its text, and
// says "hall_of_fame: loaded <result>, rows <n>".
constexpr const char* kHallOfFameOwn = R"(
function hall_of_fame:Build(node)
  local text = _cpp_GetChildByName(node, "text")
  if text then self.text = _cpp_CreateChildUnit(self, text, true) end
  self.shown = ""
end

function hall_of_fame:AfterReset()
  if self.text then
    _cpp_SetTextStyle(self.text, "menu_small")
    _cpp_SetText(self.text, self.shown)
  end
end

function hall_of_fame:OnShow(visible)
  MenuCallSaid("hall_of_fame", "OnShow", visible)
  if visible and self.StartHighscoreQuery then self.StartHighscoreQuery() end
end

function hall_of_fame:DoLoadFinished(result)
  local rows = self.GetQueryResults and self.GetQueryResults(0, false) or {}
  local lines = { string.format("result %d", math.floor(tonumber(result) or 0)) }
  for _, row in ipairs(rows) do lines[#lines + 1] = string.format("%d. %s %d", row[1], row[2], row[3]) end
  self.shown = table.concat(lines, "\n")
  if self.text then _cpp_SetText(self.text, self.shown) end
  MenuShownSaid(string.format("hall_of_fame: loaded %d, rows %d", math.floor(tonumber(result) or 0), #rows))
end
)";

struct LevelScreen {
    const char* name;
    std::vector<std::string> functions;
    std::string own = "";
};

// The "hud"'s own script, after the ring's radius in the screen's frame (half the menu's height
// is 1) and the menu's width to its height.
std::string hudOwn()
{
    return "\nhud.RING_RADIUS = " + std::to_string(HudScreenLayout::kRingRadius) + " / 360\nhud.ASPECT = 1280 / 720\n" +
           kHudOwn;
}

// The screens a level sends to, with the functions it calls on each ("setPlayerNum" reaches
// "SetPlayerNum": names are matched whatever their case); the players' avatar tells the "hud" of
// their weapons, grenades, weapon changes, reload blinking, blocked aim and combo, the score and
// health mechanic of the score, multiplier and health, the HUD display of its controls; the bow of
// its arrows, arrow type and cursor spread, the tank of its turret cursor's place, its showing and
// the player's second cursor.
const std::vector<LevelScreen>& levelScreens()
{
    static const std::vector<LevelScreen> screens = {
        {"hud",
         {"SetPlayerNum", "ShowHud", "RestoreHudAfterHide", "InstantReset", "OnLevelFinished", "SetWeapons",
          "SetGrenadesNum", "WeaponChange", "BlinkReload", "SetBlockadeOnCursor", "DeactivateCombo", "SetScore",
          "SetScoreMultiplier", "SetHp", "HpBlink", "AnimatePoints", "CountCombo", "OnCheckpoint", "SetVisibility",
          "SetElementVisibility", "SetValue", "ShowCover", "SetAmmo", "ShowAmmo", "StartActiveReload",
          "FinishActiveReload", "HideActiveReload", "StartReloadProgressBar", "ReloadResult", "ActivateCombo",
          "ExcelentReload", "SetRage", "SetNumberOfBars", "SetHeat", "ShowHeat", "SetCursorRotation",
          "ChangeCursorMode", "SetExplosivesNum", "ShowExplosives", "SetCursorSpread", "SetPosition", "ChangeCursor",
          "ActivateDemolition", "SetDemolitionTime", "SetDemolitionValue", "ShowDemolition", "FinishDemolition"},
         hudOwn()},
        {"qte_screen",
         {"ShowQTEScreen", "RestoreQTEScreenAfterHide", "ShowQTE", "SuccessQTE", "FailQTE", "HideQTE", "StartAsura",
          "AsuraPath", "AsuraPoints", "AsuraPressed", "WrongKeyPressed", "AsuraFail", "TappingStart", "TappingUpdate",
          "TappingFinish", "ResetControls"},
         kQteScreenOwn},
        {"path_chooser", {"SetNames"}, kPathChooserOwn},
        {"misc_screen",
         {"ShowMiscScreen", "SetBlood", "GiveBonus", "Burn", "LowHpOverlay", "ShowOverlay", "FadeOverlay"},
         kMiscScreenOwn},
        {"death_popup",
         {"SetAdditionalRestarts", "SetDeathReason", "ResetCheckpointAttempts", "Start", "HideScreen"},
         kDeathPopupOwn},
        {"summary", {"SetLevelStats", "LoadingFinished"}, kSummaryOwn},
        {"menu_load", {"Start", "LoadingFinished"}, kMenuLoadOwn},
        {"audio_compressor", {"SetCompressor", "SetLimiter"}},
        {"t_tutorials", {"SetTutorial", "HideScreen"}, kTutorialsOwn},
        {"hall_of_fame", {"WaitBeforeLogin", "LoginFinished", "LoadFinished", "SaveFinished", "ConnectionLost"},
         kHallOfFameOwn},
    };
    return screens;
}

std::string layerTree(const Ozra::LayerTreeWriter& writer)
{
    const std::vector<uint8_t> bytes = writer.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A picture of one colour (0xRRGGBB) at the alpha given.
std::vector<uint8_t> solidPicture(int width, int height, uint32_t colour, uint8_t alpha = 255)
{
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = uint8_t(colour >> 16), rgba[i + 1] = uint8_t(colour >> 8), rgba[i + 2] = uint8_t(colour);
        rgba[i + 3] = alpha;
    }
    return Ozra::encodePngRgba(width, height, rgba);
}

// A rain drop: a pale blue streak, most opaque along its middle.
std::vector<uint8_t> rainDrop(int width, int height)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int edge = std::min(x, width - 1 - x);
            rgba.insert(rgba.end(), {0xB8, 0xD0, 0xF0, uint8_t(std::min(200, 60 + 70 * edge))});
        }
    return Ozra::encodePngRgba(width, height, rgba);
}

// A square frame of the colour given (0xRRGGBB), a quarter of its side thick, on a clear ground.
std::vector<uint8_t> squareFrame(int size, uint32_t colour)
{
    std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4, 0);
    const int thick = size / 4;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if (x >= thick && x < size - thick && y >= thick && y < size - thick) continue;
            uint8_t* p = &rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
            p[0] = uint8_t(colour >> 16), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour), p[3] = 0xFF;
        }
    return Ozra::encodePngRgba(size, size, rgba);
}

bool writePicture(const std::filesystem::path& path, const std::vector<uint8_t>& png)
{
    return ozra_writers::writeFile(path, png, "menugen");
}

// The "hud" screen: the score and multiplier at the top left, the health bar at the bottom left
// with the rage bar above it, the damage-direction indicator's arrow at the top middle, the clip
// and the active-reload bar at the bottom right, the cover prompts low in the middle.
bool writeHudScreen(const std::filesystem::path& menu)
{
    using H = HudScreenLayout;
    Ozra::LayerTreeWriter tree(1280, 720);
    tree.layer("score", "text.png", H::kScoreX, H::kScoreY, H::kScoreWidth, H::kScoreHeight)
        .layer("multiplier", "text.png", H::kScoreX, H::kScoreY + H::kScoreHeight, H::kScoreWidth, H::kScoreHeight)
        .layer("hp_back", "hp_back.png", H::kHpX, H::kHpY, H::kHpWidth, H::kHpHeight)
        .layer("hp", "hp.png", H::kHpX, H::kHpY, H::kHpWidth, H::kHpHeight)
        .layer("ammo", "text.png", H::kAmmoX, H::kAmmoY, H::kAmmoWidth, H::kAmmoHeight)
        .layer("reload", "reload.png", H::kReloadX, H::kReloadY, H::kReloadWidth, H::kReloadHeight)
        .layer("reload_perfect", "reload_perfect.png", H::kReloadX, H::kReloadY, H::kReloadWidth, H::kReloadHeight)
        .layer("reload_needle", "reload_needle.png", H::kReloadX, H::kReloadY - 4, H::kNeedleWidth,
               H::kReloadHeight + 8)
        .layer("rage_back", "rage_back.png", H::kRageX, H::kRageY, H::kRageWidth, H::kRageHeight)
        .layer("rage", "rage.png", H::kRageX, H::kRageY, H::kRageWidth, H::kRageHeight)
        .layer("cover_left", "cover.png", H::kCoverX[0], H::kCoverY, H::kCoverSize, H::kCoverSize)
        .layer("cover_down", "cover.png", H::kCoverX[1], H::kCoverY, H::kCoverSize, H::kCoverSize)
        .layer("cover_right", "cover.png", H::kCoverX[2], H::kCoverY, H::kCoverSize, H::kCoverSize)
        .group("T_PICTURE hint_a")
        .layer("hint", "hint_a.png", H::kHintX[0], H::kHintY, H::kHintWidth, H::kHintHeight)
        .close()
        .group("T_PICTURE hint_b")
        .layer("hint", "hint_b.png", H::kHintX[1], H::kHintY, H::kHintWidth, H::kHintHeight)
        .close()
        .layer("heat_back", "heat_back.png", H::kHeatX, H::kHeatY, H::kHeatWidth, H::kHeatHeight)
        .layer("heat", "heat.png", H::kHeatX, H::kHeatY, H::kHeatWidth, H::kHeatHeight)
        .layer("ring_mark", "ring_mark.png", H::kRingX, H::kRingY, H::kRingMarkSize, H::kRingMarkSize)
        .layer("ring_mark_firing", "ring_mark_firing.png", H::kRingX, H::kRingY, H::kRingMarkSize, H::kRingMarkSize)
        .group("T_DMG_DIR_INDICATOR ind")
        .layer("arrow", "arrow.png", 600, 90, 80, 40)
        .close()
        .layer("demolition_back", "demolition_back.png", H::kDemolitionX, H::kDemolitionY, H::kDemolitionWidth,
               H::kDemolitionHeight)
        .layer("demolition", "demolition.png", H::kDemolitionX, H::kDemolitionY, H::kDemolitionWidth,
               H::kDemolitionHeight)
        .layer("demolition_time", "text.png", H::kDemolitionX, H::kDemolitionTimeY, H::kDemolitionWidth,
               H::kDemolitionTimeHeight)
        .group("T_PLAYER_HUD 1")
        .group(H::kTankCursor)
        .layer("ready", "tank_cursor.png", 640 - H::kTankCursorSize / 2, 360 - H::kTankCursorSize / 2,
               H::kTankCursorSize, H::kTankCursorSize)
        .layer("busy", "tank_cursor_busy.png", 640 - H::kTankCursorSize / 2, 360 - H::kTankCursorSize / 2,
               H::kTankCursorSize, H::kTankCursorSize)
        .close()
        .close();
    const std::filesystem::path hud = menu / "hud";
    return write(hud / "layers_AMMO.txt", layerTree(tree)) &&
           writePicture(hud / "hp.png", solidPicture(16, 16, H::kHpColour)) &&
           writePicture(hud / "hp_back.png", solidPicture(16, 16, H::kHpBackColour)) &&
           writePicture(hud / "arrow.png", solidPicture(16, 8, 0xE02020, 200)) &&
           writePicture(hud / "reload.png", solidPicture(16, 4, H::kReloadColour, 220)) &&
           writePicture(hud / "reload_perfect.png", solidPicture(16, 4, H::kPerfectColour)) &&
           writePicture(hud / "reload_needle.png", solidPicture(4, 16, H::kNeedleColour)) &&
           writePicture(hud / "rage.png", solidPicture(16, 4, H::kRageColour)) &&
           writePicture(hud / "rage_back.png", solidPicture(16, 4, H::kRageBackColour, 200)) &&
           writePicture(hud / "cover.png", solidPicture(16, 16, H::kCoverColour, 200)) &&
           writePicture(hud / "hint_a.png", solidPicture(16, 8, H::kHintColour[0], 220)) &&
           writePicture(hud / "hint_b.png", solidPicture(16, 8, H::kHintColour[1], 220)) &&
           writePicture(hud / "heat.png", solidPicture(16, 4, H::kHeatColour)) &&
           writePicture(hud / "heat_back.png", solidPicture(16, 4, H::kHeatBackColour, 200)) &&
           writePicture(hud / "ring_mark.png", solidPicture(8, 8, H::kRingColour)) &&
           writePicture(hud / "ring_mark_firing.png", solidPicture(8, 8, H::kRingFiringColour)) &&
           writePicture(hud / "demolition.png", solidPicture(16, 4, H::kDemolitionColour)) &&
           writePicture(hud / "demolition_back.png", solidPicture(16, 4, H::kDemolitionBackColour, 200)) &&
           writePicture(hud / "tank_cursor.png", squareFrame(32, H::kTankCursorColour)) &&
           writePicture(hud / "tank_cursor_busy.png", squareFrame(32, H::kTankCursorBusyColour));
}

// The "t_tutorials" popup (the popups' panel and button, the panel in the tutorials' colour, the
// tutorial's name above the button) and the "hall_of_fame" (its text over the popups' panel).
bool writeTutorialsAndHallOfFame(const std::filesystem::path& menu)
{
    using F = FrontEndLayout;
    using T = TutorialScreenLayout;
    Ozra::LayerTreeWriter tutorials(1280, 720);
    tutorials.layer("panel", "panel.png", F::kPanelX, F::kPanelY, F::kPanelWidth, F::kPanelHeight)
        .layer("title", "text.png", T::kTitleX, T::kTitleY, T::kTitleWidth, T::kTitleHeight)
        .group("T_BUTTON ok")
        .layer("plate", "plate.png", F::kButtonX, F::kButtonY, F::kButtonWidth, F::kButtonHeight)
        .close();
    Ozra::LayerTreeWriter hall(1280, 720);
    hall.layer("panel", "panel.png", F::kPanelX, F::kPanelY, F::kPanelWidth, F::kPanelHeight)
        .layer("text", "text.png", F::kPanelX, F::kPanelY, F::kPanelWidth, F::kPanelHeight);
    return write(menu / "t_tutorials" / "layers_AMMO.txt", layerTree(tutorials)) &&
           writePicture(menu / "t_tutorials" / "panel.png", solidPicture(48, 29, T::kPanelColour, 230)) &&
           writePicture(menu / "t_tutorials" / "plate.png",
                        solidPicture(F::kButtonWidth, F::kButtonHeight, F::kButtonTop)) &&
           write(menu / "hall_of_fame" / "layers_AMMO.txt", layerTree(hall)) &&
           writePicture(menu / "hall_of_fame" / "panel.png", solidPicture(48, 29, F::kPanelColour, 230));
}

// An arrow of the colour given (0xRRGGBB) pointing in a direction ("up", "down", "right", "left"):
// a triangle whose tip touches the middle of that edge and whose base lies along the opposite
// edge, on a clear ground.
std::vector<uint8_t> arrowPicture(int size, const std::string& direction, uint32_t colour)
{
    std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // along: 0 at the tip's edge to 1 at the base; across: distance from the middle line.
            const float u = (float(x) + 0.5f) / float(size), v = (float(y) + 0.5f) / float(size);
            float along = v, across = std::fabs(u - 0.5f);
            if (direction == "down") along = 1.0f - v;
            if (direction == "left") along = u, across = std::fabs(v - 0.5f);
            if (direction == "right") along = 1.0f - u, across = std::fabs(v - 0.5f);
            if (across > along * 0.5f) continue;
            uint8_t* p = &rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
            p[0] = uint8_t(colour >> 16), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour), p[3] = 0xFF;
        }
    return Ozra::encodePngRgba(size, size, rgba);
}

// The "qte_screen": a "T_PICTURE <direction>" per arrow with the layers "arrow", "success" and
// "fail" on one place, and the Asura and tapping bars ("T_PICTURE asura" and "T_PICTURE tapping" with
// the layers "back" and "fill").
bool writeQteScreen(const std::filesystem::path& menu)
{
    using Q = QteScreenLayout;
    Ozra::LayerTreeWriter tree(1280, 720);
    for (const Q::Arrow& a : Q::kArrows) {
        const std::string d = a.direction;
        tree.group("T_PICTURE " + d)
            .layer("arrow", d + ".png", a.x, a.y, Q::kArrowSize, Q::kArrowSize)
            .layer("success", d + "_success.png", a.x, a.y, Q::kArrowSize, Q::kArrowSize)
            .layer("fail", d + "_fail.png", a.x, a.y, Q::kArrowSize, Q::kArrowSize)
            .close();
    }
    for (const auto& [name, y] : {std::pair<std::string, int>{"asura", Q::kAsuraY}, {"tapping", Q::kTappingY}})
        tree.group("T_PICTURE " + name)
            .layer("back", "bar_back.png", Q::kBarX, y, Q::kBarWidth, Q::kBarHeight)
            .layer("fill", name + ".png", Q::kBarX, y, Q::kBarWidth, Q::kBarHeight)
            .close();
    const std::filesystem::path qte = menu / "qte_screen";
    bool ok = write(qte / "layers_AMMO.txt", layerTree(tree)) &&
              writePicture(qte / "bar_back.png", solidPicture(16, 4, Q::kBarBackColour, 200)) &&
              writePicture(qte / "asura.png", solidPicture(16, 4, Q::kAsuraColour)) &&
              writePicture(qte / "tapping.png", solidPicture(16, 4, Q::kTappingColour));
    for (const Q::Arrow& a : Q::kArrows) {
        const std::string d = a.direction;
        ok = ok && writePicture(qte / (d + ".png"), arrowPicture(32, d, Q::kArrowColour)) &&
             writePicture(qte / (d + "_success.png"), arrowPicture(32, d, Q::kSuccessColour)) &&
             writePicture(qte / (d + "_fail.png"), arrowPicture(32, d, Q::kFailColour));
    }
    return ok;
}

// The "path_chooser": the two names' text layers.
bool writePathChooser(const std::filesystem::path& menu)
{
    using P = PathChooserLayout;
    Ozra::LayerTreeWriter tree(1280, 720);
    tree.layer("left", "text.png", P::kX[0], P::kY, P::kWidth, P::kHeight)
        .layer("right", "text.png", P::kX[1], P::kY, P::kWidth, P::kHeight);
    return write(menu / "path_chooser" / "layers_AMMO.txt", layerTree(tree));
}

// A red vignette: clear in the middle of the picture, rising to MiscScreenLayout's edge alpha at
// its borders.
std::vector<uint8_t> bloodVignette(int width, int height)
{
    using M = MiscScreenLayout;
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float dx = (float(x) + 0.5f) / float(width) * 2 - 1, dy = (float(y) + 0.5f) / float(height) * 2 - 1;
            const float edge = std::clamp((std::sqrt(dx * dx + dy * dy) - 0.45f) / 0.75f, 0.0f, 1.0f);
            rgba.insert(rgba.end(), {uint8_t(M::kBloodColour >> 16), uint8_t(M::kBloodColour >> 8), uint8_t(M::kBloodColour),
                                     uint8_t(std::lround(edge * float(M::kBloodEdgeAlpha)))});
        }
    return Ozra::encodePngRgba(width, height, rgba);
}

// The "misc_screen": the enemies' HP bar the HUD clones (centred on the layout, so that a clone
// placed at a point is centred on it), the rain drops' pictures "T_PICTURE wd1" to "wd3" and the
// overlays of MiscScreenLayout.
bool writeMiscScreen(const std::filesystem::path& menu)
{
    Ozra::LayerTreeWriter tree(1280, 720);
    tree.group("T_BAR enemy_hp").layer("back", "bar_back.png", 596, 354, 88, 12).layer("fill", "bar.png", 600, 356, 80, 8).close();
    for (int i = 1; i <= 3; ++i)
        tree.group("T_PICTURE wd" + std::to_string(i)).layer("drop", "drop" + std::to_string(i) + ".png", 100 * i, 100, 6 + 2 * i, 20 + 6 * i).close();
    for (const char* overlay : MiscScreenLayout::kOverlays)
        tree.group(std::string("T_PICTURE ") + overlay).layer("image", std::string(overlay) + ".png", 0, 0, 1280, 720).close();
    const std::filesystem::path misc = menu / "misc_screen";
    bool ok = write(misc / "layers_AMMO.txt", layerTree(tree)) && writePicture(misc / "blood.png", bloodVignette(160, 90)) &&
              writePicture(misc / "bar.png", solidPicture(16, 4, 0xE03030)) &&
              writePicture(misc / "bar_back.png", solidPicture(16, 4, 0x301010, 200));
    for (int i = 1; i <= 3; ++i)
        ok = ok && writePicture(misc / ("drop" + std::to_string(i) + ".png"), rainDrop(6 + 2 * i, 20 + 6 * i));
    return ok;
}

// The pointer: a white ring with a dot in its middle on a clear ground.
std::vector<uint8_t> reticle(int size)
{
    std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = float(x) + 0.5f - float(size) / 2, dy = float(y) + 0.5f - float(size) / 2;
            const float r = std::sqrt(dx * dx + dy * dy);
            const bool ring = r <= float(size) / 2 - 1 && r >= float(size) / 2 - 3, dot = r <= 1.5f;
            if (!ring && !dot) continue;
            uint8_t* p = &rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
            p[0] = p[1] = p[2] = 0xFF, p[3] = 0xE0;
        }
    return Ozra::encodePngRgba(size, size, rgba);
}

// The text with the demo level's name in place of "@DEMO_LEVEL@".
std::string withDemoLevel(std::string text)
{
    const std::string mark = "@DEMO_LEVEL@";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
        text.replace(at, mark.size(), ozra_writers::kDemoLevelName);
    return text;
}

}  // namespace

bool writeMenuScripts(const std::filesystem::path& data)
{
    const std::filesystem::path menu = data / "t_menu";
    Ozra::LayerTreeWriter subtitles(1280, 720);
    subtitles.layer("text", "text.png", 140, 600, 1000, 60).layer("hint", "text.png", 140, 530, 1000, 50);
    const std::filesystem::path controls = menu / "!!!controls";
    bool ok = write(controls / "picture.lua", kPicture) && write(controls / "button.lua", kButton) &&
              write(controls / "bar.lua", kBar) && write(controls / "indicator.lua", kIndicator) &&
              write(controls / "cursor.lua", kCursor) && write(controls / "player_hud.lua", kPlayerHud) &&
              write(controls / "turret_cursor.lua", kTurretCursor) &&
              write(menu / "main.lua", withDemoLevel(kMain)) && write(menu / "menu_calls.lua", kMenuCalls) &&
              write(menu / "subtitles.lua", kSubtitles) && write(menu / "subtitles" / "layers_AMMO.txt", layerTree(subtitles)) &&
              write(menu / "front_screen.lua", kFrontScreen) &&
              write(menu / "menu.menu", "MENU_INIT_DATA = {\n  activeScreen = \"splash\",\n}\n") &&
              write(data / "essential_screens.lua",
                    "ESSENTIAL_SCREENS = {\n  do_not_unload = { \"system\", \"hud\", \"qte_screen\", \"misc_screen\", "
                    "\"subtitles\", \"in_game_menu\", \"death_popup\", \"path_chooser\" },\n}\n");
    using L = SystemScreenLayout;
    Ozra::LayerTreeWriter system(1280, 720);
    system.layer("info", "info.png", L::kPlateX, L::kPlateY, L::kPlateWidth, L::kPlateHeight)
        .group("T_CURSOR pointer")
        .layer("pointer", "pointer.png", L::kPointerX, L::kPointerY, L::kPointerSize, L::kPointerSize)
        .close();
    ok = ok && write(menu / "system.lua", kSystem) && write(menu / "system" / "layers_AMMO.txt", layerTree(system)) &&
         writePicture(menu / "system" / "info.png", solidPicture(L::kPlateWidth, L::kPlateHeight, L::kPlateColour)) &&
         writePicture(menu / "system" / "pointer.png", reticle(L::kPointerSize));
    ok = ok && writeFrontEndScreens(menu);
    ok = ok && writeHudScreen(menu) && writeMiscScreen(menu) && writeQteScreen(menu) && writePathChooser(menu) &&
         writeTutorialsAndHallOfFame(menu);
    // The challenge screen's script comes with the profile's lists (profile_lists_writer.h).
    ok = ok && write(menu / "gorrick" / "layers_AMMO.txt", layerTree(Ozra::LayerTreeWriter(1280, 720)));
    // The other level screens hold nothing to draw yet: an empty layer tree each.
    for (const LevelScreen& screen : levelScreens()) {
        const std::string name = screen.name;
        ok = ok && write(menu / (name + ".lua"), levelScreenScript(name, screen.functions, screen.own));
        // The front end's writer lays out the popups and the menu's way back.
        if (name != "hud" && name != "misc_screen" && name != "death_popup" && name != "summary" && name != "menu_load" &&
            name != "qte_screen" && name != "path_chooser" && name != "t_tutorials" && name != "hall_of_fame")
            ok = ok && write(menu / name / "layers_AMMO.txt", layerTree(Ozra::LayerTreeWriter(1280, 720)));
    }
    return ok;
}
