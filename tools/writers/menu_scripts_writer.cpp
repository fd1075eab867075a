#include "tools/writers/menu_scripts_writer.h"

#include <string>

#include "tools/writers/file_output.h"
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

// The subtitles screen shows the row's key as a key markup in its text unit.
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
end

function subtitles:SetSubtitle(key)
  if not self.text then return end
  if key == nil or key == "" then
    _cpp_SetText(self.text, "")
  else
    _cpp_SetText(self.text, "<key=" .. key .. ">")
  end
end
)";

}  // namespace

bool writeMenuScripts(const std::filesystem::path& data)
{
    const std::filesystem::path menu = data / "t_menu";
    Ozra::LayerTreeWriter subtitles(1280, 720);
    subtitles.layer("text", "text.png", 140, 600, 1000, 60);
    const std::string tree = [&] {
        const std::vector<uint8_t> bytes = subtitles.bytes();
        return std::string(bytes.begin(), bytes.end());
    }();
    return write(menu / "!!!controls" / "picture.lua", kPicture) && write(menu / "!!!controls" / "button.lua", kButton) &&
           write(menu / "main.lua", kMain) && write(menu / "subtitles.lua", kSubtitles) &&
           write(menu / "subtitles" / "layers_AMMO.txt", tree) &&
           write(menu / "menu.menu", "MENU_INIT_DATA = {\n  activeScreen = \"main\",\n}\n") &&
           write(data / "essential_screens.lua", "ESSENTIAL_SCREENS = {\n  do_not_unload = { \"main\", \"subtitles\" },\n}\n");
}
