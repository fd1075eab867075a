#include "tools/writers/menu_scripts_writer.h"

#include <string>
#include <vector>

#include "tools/writers/file_output.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

bool write(const std::filesystem::path& path, const std::string& text)
{
    return ozra_writers::writeFile(path, text, "menugen");
}

// A group "T_PICTURE ...": one unit per layer.
constexpr const char* kPicture = R"(-- Pictures: every layer of a "T_PICTURE" group is shown as it is.
picture = {}

function picture:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_PICTURE ") ~= nil
end

function picture:OnCreate(node)
  for i = 1, _cpp_GetChildrenNum(node) do
    _cpp_CreateChildUnit(self, _cpp_GetChildByNum(node, i))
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

constexpr const char* kMain = R"(-- The main screen: play above quit.
main = {}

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

function main:OnPlay()
  if tagged("default") then print("main: play chosen") end
end

function main:OnQuit()
  if tagged("default") then print("main: quit chosen") end
end
)";

// The subtitles screen shows the row's key as a key markup in its text unit; like the level's
// screens it says the calls it gets.
constexpr const char* kSubtitles = R"(-- The subtitles screen: the game sends "SetSubtitle" with a row's key text.
subtitles = {}

function subtitles:OnCreate(node)
  local layer = _cpp_GetChildByName(node, "text")
  if layer then
    self.text = _cpp_CreateChildUnit(self, layer, true)
    _cpp_SetTextStyle(self.text, "menu_small")
    _cpp_SetHAlign(self.text, 1)
  end
  _cpp_Connect(self, TMENU, "SetSubtitle", subtitles.SetSubtitle)
  _cpp_Connect(self, TMENU, "ShowSub", function(self, ...) MenuCallSaid("subtitles", "ShowSub", ...) end)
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

function subtitles:Reset() MenuCallSaid("subtitles", "Reset") end
function subtitles:OnShow(visible) MenuCallSaid("subtitles", "OnShow", visible) end
)";

// The line every screen of the level says for a call or event it gets, while the print tag
// "menu_calls" is on: "menu call: <screen> <name>" and each argument after a space (a whole number
// as one, another number in up to six digits, a text in double quotes, true or false, nil, or
// "table"). A component's functions are found by name whatever the case of its letters: the
// screen says the name it knows them by.
constexpr const char* kMenuCalls = R"(-- Says the calls a screen gets, while the print tag "menu_calls" is on.
local function shown(value)
  local kind = type(value)
  if kind == "number" then
    if value == math.floor(value) and math.abs(value) < 2 ^ 53 then return string.format("%d", value) end
    return string.format("%g", value)
  end
  if kind == "string" then return '"' .. value .. '"' end
  if kind == "table" then return "table" end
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
)";

// The "system" screen: it says every call it gets, as the other level screens do, and shows the
// notices of "ShowInfo" (text, icon, flag, seconds) and "ChangeInfo" (shown text, new text, icon,
// flag, seconds) on its plate, the newest on top. A notice with seconds goes after them; one
// without stays until "HideInfo" names it ("HideInfo" without a text takes them all). The plate
// and the screen show while some notice is up.
constexpr const char* kSystem = R"(-- The level's screen "system": the notices plate; it says every call it gets (print tag "menu_calls").
system = {}

local function said(name) return function(self, ...) MenuCallSaid("system", name, ...) end end

function system:OnCreate(node)
  self.notices = {}
  self.serial = 0
  self.up = false
  local plate = _cpp_GetChildByName(node, "info")
  if plate then
    self.plate = _cpp_CreateChildUnit(self, plate)
    self.label = _cpp_CreateChildUnit(self, plate, true)
  end
  _cpp_Connect(self, TMENU, "ShowCursor", said("ShowCursor"))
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

-- The screen itself shows while a notice is up (the level starts with it hidden).
function system:ShowNotices()
  local top = self.notices[#self.notices]
  if (top ~= nil) ~= self.up then
    self.up = top ~= nil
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
  self:ShowNotices()
end

function system:OnShow(visible) MenuCallSaid("system", "OnShow", visible) end
)";

// A screen of the level that only says what it gets: the functions the game calls on it by name
// (connected when the screen is made) and its events Reset and OnShow.
std::string levelScreenScript(const std::string& screen, const std::vector<std::string>& functions)
{
    std::string names;
    for (const std::string& f : functions) names += (names.empty() ? "\"" : ", \"") + f + "\"";
    return "-- The level's screen \"" + screen + "\": it says every call it gets (print tag \"menu_calls\").\n" +
           screen + " = {}\n\nfunction " + screen + ":OnCreate(node)\n  for _, name in ipairs({ " + names +
           " }) do\n    _cpp_Connect(self, TMENU, name, function(self, ...) MenuCallSaid(\"" + screen +
           "\", name, ...) end)\n  end\nend\n\nfunction " + screen + ":Reset() MenuCallSaid(\"" + screen +
           "\", \"Reset\") end\nfunction " + screen + ":OnShow(visible) MenuCallSaid(\"" + screen +
           "\", \"OnShow\", visible) end\n";
}

struct LevelScreen {
    const char* name;
    std::vector<std::string> functions;
};

// The screens a level sends to, with the functions it calls on each ("setPlayerNum" reaches
// "SetPlayerNum": names are matched whatever their case); the players' avatar tells the "hud" of
// their weapons, grenades, weapon changes, reload blinking, blocked aim and combo.
const std::vector<LevelScreen>& levelScreens()
{
    static const std::vector<LevelScreen> screens = {
        {"hud",
         {"SetPlayerNum", "ShowHud", "RestoreHudAfterHide", "InstantReset", "OnLevelFinished", "SetWeapons",
          "SetGrenadesNum", "WeaponChange", "BlinkReload", "SetBlockadeOnCursor", "DeactivateCombo"}},
        {"qte_screen", {"ShowQTEScreen"}},
        {"misc_screen", {"ShowMiscScreen"}},
        {"death_popup", {"SetAdditionalRestarts", "SetDeathReason"}},
        {"summary", {}},
        {"menu_load", {"Start"}},
        {"audio_compressor", {"SetCompressor", "SetLimiter"}},
    };
    return screens;
}

std::string layerTree(const Ozra::LayerTreeWriter& writer)
{
    const std::vector<uint8_t> bytes = writer.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The system screen's notices plate: a solid teal picture across the top middle.
std::vector<uint8_t> infoPlate()
{
    const int width = SystemScreenLayout::kPlateWidth, height = SystemScreenLayout::kPlateHeight;
    const uint32_t colour = SystemScreenLayout::kPlateColour;
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = uint8_t(colour >> 16), rgba[i + 1] = uint8_t(colour >> 8), rgba[i + 2] = uint8_t(colour);
        rgba[i + 3] = 255;
    }
    return Ozra::encodePngRgba(width, height, rgba);
}

}  // namespace

bool writeMenuScripts(const std::filesystem::path& data)
{
    const std::filesystem::path menu = data / "t_menu";
    Ozra::LayerTreeWriter subtitles(1280, 720);
    subtitles.layer("text", "text.png", 140, 600, 1000, 60);
    bool ok = write(menu / "!!!controls" / "picture.lua", kPicture) && write(menu / "!!!controls" / "button.lua", kButton) &&
              write(menu / "main.lua", kMain) && write(menu / "menu_calls.lua", kMenuCalls) &&
              write(menu / "subtitles.lua", kSubtitles) && write(menu / "subtitles" / "layers_AMMO.txt", layerTree(subtitles)) &&
              write(menu / "menu.menu", "MENU_INIT_DATA = {\n  activeScreen = \"main\",\n}\n") &&
              write(data / "essential_screens.lua", "ESSENTIAL_SCREENS = {\n  do_not_unload = { \"main\", \"subtitles\" },\n}\n");
    using L = SystemScreenLayout;
    Ozra::LayerTreeWriter system(1280, 720);
    system.layer("info", "info.png", L::kPlateX, L::kPlateY, L::kPlateWidth, L::kPlateHeight);
    ok = ok && write(menu / "system.lua", kSystem) && write(menu / "system" / "layers_AMMO.txt", layerTree(system)) &&
         ozra_writers::writeFile(menu / "system" / "info.png", infoPlate(), "menugen");
    // The other level screens hold nothing to draw yet: an empty layer tree each.
    for (const LevelScreen& screen : levelScreens())
        ok = ok && write(menu / (std::string(screen.name) + ".lua"), levelScreenScript(screen.name, screen.functions)) &&
             write(menu / screen.name / "layers_AMMO.txt", layerTree(Ozra::LayerTreeWriter(1280, 720)));
    return ok;
}
