#include "tools/writers/front_end_screens_writer.h"

#include <cmath>
#include <string>
#include <vector>

#include "tools/writers/file_output.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

using L = FrontEndLayout;

bool write(const std::filesystem::path& path, const std::string& text)
{
    return ozra_writers::writeFile(path, text, "menugen");
}

bool write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    return ozra_writers::writeFile(path, bytes, "menugen");
}

std::string layerTree(const Ozra::LayerTreeWriter& writer)
{
    const std::vector<uint8_t> bytes = writer.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A picture of two colours (0xRRGGBB): top above the middle row, bottom below, a border of
// width edge in the top colour; at the alpha given.
std::vector<uint8_t> plate(int width, int height, uint32_t top, uint32_t bottom, int edge, uint8_t alpha = 255)
{
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool border = x < edge || y < edge || x >= width - edge || y >= height - edge;
            const uint32_t c = border || y < height / 2 ? top : bottom;
            uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = alpha;
        }
    return Ozra::encodePngRgba(width, height, rgba);
}

// Texts: a group "T_TEXT <name>" whose one layer is named after its text style; the text is the
// translation of "<screen>/<name>", centred in the layer. Its screen shows and hides it.
constexpr const char* kText = R"(-- Texts: the translation of "<screen>/<name>" in the style its layer is named after.
text = {}

function text:Recognize(node)
  return node.IsGroup and string.find(node.Name, "^T_TEXT ") ~= nil
end

function text:OnCreate(node)
  self.node = node
  local layer = _cpp_GetChildByNum(node, 1)
  if layer then
    self.style = layer.Name
    self.label = _cpp_CreateChildUnit(self, layer, true)
  end
end

-- A reset clears the text and its style: both are set again.
function text:Reset()
  if not self.label then return end
  local screen = _cpp_GetParent(self.node)
  local name = (string.gsub(self.node.Name, "^T_TEXT ", ""))
  _cpp_SetTextStyle(self.label, self.style)
  _cpp_SetHAlign(self.label, 1)
  _cpp_SetVAlign(self.label, 1)
  _cpp_SetText(self.label, "<key=" .. (screen and screen.Name or "") .. "/" .. name .. ">")
end
)";

// The "splash": the intro movie over the whole screen from the menu's first update (kept
// proportions), its subtitles ("intro") below and the title above; "Loading" until the game says
// "LoadingFinished", then "Press Enter". An accept then signs the profile in ("ProfileLogin"), and
// "LoggedOn" shows "main" and hides the splash. While it shows, so does the "background".
constexpr const char* kSplash = R"(-- The splash screen: the intro, then "Press Enter" once the game has loaded.
splash = {}

function splash:OnCreate(node)
  local movie = _cpp_GetChildByName(node, "movie")
  if movie then self.movie = _cpp_CreateChildUnit(self, movie, true) end
  local subtitle = _cpp_GetChildByName(node, "subtitle")
  if subtitle then self.subtitle = _cpp_CreateChildUnit(self, subtitle, true) end
  local title = _cpp_GetChildByName(node, "title")
  if title then self.title = _cpp_CreateChildUnit(self, title, true) end
  _cpp_Connect(self, TMENU, "LoadingFinished", splash.LoadingFinished)
  _cpp_Connect(self, TMENU, "LoggedOn", splash.LoggedOn)
  -- The intro starts with the menu's first update, once the front end is built (a time callback
  -- needs a delay above 0).
  _cpp_AddTimeCallback(self, splash.StartIntro, 0.01)
end

function splash:StartIntro()
  if not self.movie or not _cpp_PlayMovieFromBegin then return end
  _cpp_PlayMovieFromBegin(self.movie, "data/movies/intro.ogv", splash.IntroEnded, true)
  if self.subtitle and _cpp_StartSubtitles then _cpp_StartSubtitles(self, self.subtitle, self.movie, "intro.ogv") end
end

function splash:IntroEnded() MenuShownSaid("splash: intro ended") end

-- A reset clears the texts and their styles: both are set again.
function splash:Reset()
  if self.title then
    _cpp_SetTextStyle(self.title, "menu_big")
    _cpp_SetHAlign(self.title, 1)
    _cpp_SetVAlign(self.title, 1)
    _cpp_SetText(self.title, "<key=splash/title>")
  end
  if self.subtitle then
    _cpp_SetTextStyle(self.subtitle, "menu_small")
    _cpp_SetHAlign(self.subtitle, 1)
  end
  self:ShowPrompt()
end

function splash:ShowPrompt()
  local loading = _cpp_GetSubComponent(self, "T_TEXT loading")
  local press = _cpp_GetSubComponent(self, "T_TEXT press enter")
  if loading then _cpp_Show(loading, self.loaded ~= true, false) end
  if press then _cpp_Show(press, self.loaded == true, false) end
end

function splash:LoadingFinished()
  self.loaded = true
  self:ShowPrompt()
end

-- The profile's sign-in answers "LoggedOn" (the profile says it again once its save is read: only
-- the sign-in asked for counts).
function splash:OnAccept()
  if not self.loaded or self.signingIn then return end
  self.signingIn = true
  if self.ProfileLogin then self.ProfileLogin() else self:LoggedOn() end
end

function splash:LoggedOn()
  if not self.signingIn then return end
  self.signingIn = false
  local main = self:GetScreen("main")
  if main then _cpp_Show(main, true) end
  _cpp_Show(self, false)
end

function splash:OnShow(visible)
  local background = self:GetScreen("background")
  if visible and background then _cpp_Show(background, true, false) end
end
)";

// The "background": a full-screen backdrop drawn behind every other screen.
constexpr const char* kBackground = R"(-- The background screen: the backdrop behind the others.
background = {}

function background:OnCreate(node)
  local backdrop = _cpp_GetChildByName(node, "backdrop")
  if backdrop then _cpp_CreateChildUnit(self, backdrop) end
end

-- A reset puts the depth back: it is set again.
function background:Reset() _cpp_SetZ(self, -1) end
)";

// The "loading_screen": while it shows, its three dots light one more each quarter of a second
// (one, two, three, one...); "LevelLoaded" shows "Press Enter", and an accept then hides it, the
// backdrop (the level is drawn next) and the pointer (a level left for the menu showed it) and calls
// "ControllersSet" and "StartGame"(true): the demo's levels offer their tutorials. The dots
// are texts (the pad's A button inline), which stay when the screen's images are released for the
// level's load.
constexpr const char* kLoadingScreen = R"(-- The loading screen: turning dots, then "Press Enter" once the level has loaded.
loading_screen = {}
loading_screen.TURN = 0.25

function loading_screen:OnCreate(node)
  self.dots = {}
  for i = 1, 3 do
    local dot = _cpp_GetChildByName(node, "dot" .. i)
    if dot then self.dots[i] = _cpp_CreateChildUnit(self, dot, true) end
  end
  self.lit = 1
  _cpp_Connect(self, TMENU, "LevelLoaded", loading_screen.LevelLoaded)
end

-- A reset clears the texts: they are set again.
function loading_screen:Reset()
  for _, dot in pairs(self.dots) do
    _cpp_SetTextStyle(dot, "menu_big")
    _cpp_SetHAlign(dot, 1)
    _cpp_SetVAlign(dot, 1)
    _cpp_SetText(dot, "<image=button_a>")
  end
  self:ShowState()
end

function loading_screen:OnShow(visible)
  if not visible then return end
  self.loaded, self.lit = false, 1
  self:ShowState()
  if not self.turning then
    self.turning = true
    _cpp_AddTimeCallback(self, loading_screen.Turn, loading_screen.TURN)
  end
end

function loading_screen:Turn()
  self.turning = false
  if not _cpp_IsVisible(self) then return end
  self.lit = self.lit % 3 + 1
  self:ShowState()
  self.turning = true
  _cpp_AddTimeCallback(self, loading_screen.Turn, loading_screen.TURN)
end

function loading_screen:ShowState()
  for i, dot in pairs(self.dots) do _cpp_Show(dot, i <= self.lit) end
  local press = _cpp_GetSubComponent(self, "T_TEXT press enter")
  if press then _cpp_Show(press, self.loaded == true, false) end
end

function loading_screen:LevelLoaded()
  self.loaded = true
  self:ShowState()
end

function loading_screen:OnAccept()
  if not self.loaded then return end
  self.loaded = false
  _cpp_Show(self, false)
  local background = self:GetScreen("background")
  if background then _cpp_Show(background, false, false) end
  local system = self:GetScreen("system")
  if system and system.ShowCursor then system:ShowCursor(false) end
  if self.ControllersSet then self.ControllersSet() end
  if self.StartGame then self.StartGame(true) end
end
)";

// The popups' choices: buttons "T_BUTTON <name>" one under the other, focus on the first; a click
// hides the screen and calls the game function with the choice's option text. PopupChoices(screen,
// names, options, function name) fills in the Arrange and Choose of a screen's instance; screens
// call it from their OnCreate (an instance takes its class's functions when it is made).
constexpr const char* kPopupChoices = R"(-- The popups' buttons: one under the other, each choosing its option.
function PopupChoices(screen, names, options, call)
  function screen:Arrange()
    local buttons = {}
    for i, name in ipairs(names) do
      buttons[i] = _cpp_GetSubComponent(self, "T_BUTTON " .. name)
      if not buttons[i] then return end
    end
    if not self.connected then
      for i, button in ipairs(buttons) do
        _cpp_Connect(self, button, "clicked", function(self) self:Choose(options[i]) end)
      end
      self.connected = true
    end
    for i = 1, #buttons - 1 do
      _cpp_SetDown(buttons[i], buttons[i + 1])
      _cpp_SetUp(buttons[i + 1], buttons[i])
    end
    _cpp_SetFocus(buttons[1], -1, 4, true)
  end

  function screen:Choose(option)
    MenuShownSaid(self.said .. ": chose " .. option)
    _cpp_Show(self, false)
    local choose = self[call]
    if choose then choose(option) end
  end
end
)";

// The "in_game_menu": "Start" shows it with the focus on Resume; Resume, Restart and Menu call
// "ChooseOption" with "RESUME", "RESTART" and "MENU".
constexpr const char* kInGameMenu = R"(-- The in-game menu: resume, restart or leave for the main menu.
in_game_menu = { said = "in_game_menu" }

function in_game_menu:OnCreate(node)
  PopupChoices(self, { "resume", "restart", "menu" }, { "RESUME", "RESTART", "MENU" }, "ChooseOption")
  local panel = _cpp_GetChildByName(node, "panel")
  if panel then _cpp_CreateChildUnit(self, panel) end
  _cpp_Connect(self, TMENU, "Start", in_game_menu.Start)
end

function in_game_menu:Reset() self:Arrange() end

function in_game_menu:Start(missingController)
  MenuCallSaid("in_game_menu", "Start", missingController)
  _cpp_Show(self, true)
  self:Arrange()
end
)";

// A popup's layer tree: the panel and a button plate "T_BUTTON <name>" for each name.
Ozra::LayerTreeWriter popupTree(const std::vector<std::string>& buttons)
{
    Ozra::LayerTreeWriter tree(1280, 720);
    tree.layer("panel", "panel.png", L::kPanelX, L::kPanelY, L::kPanelWidth, L::kPanelHeight);
    for (size_t i = 0; i < buttons.size(); ++i)
        tree.group("T_BUTTON " + buttons[i])
            .layer("plate", "plate.png", L::kButtonX, L::kButtonY + int(i) * L::kButtonStep, L::kButtonWidth,
                   L::kButtonHeight)
            .close();
    return tree;
}

// A popup's panel and buttons, then text lines of those names one under the other below them.
bool writePopup(const std::filesystem::path& folder, const std::vector<std::string>& buttons,
                const std::vector<std::string>& lines = {})
{
    Ozra::LayerTreeWriter tree = popupTree(buttons);
    for (size_t i = 0; i < lines.size(); ++i)
        tree.layer(lines[i], "text.png", L::kButtonX, L::kSummaryLineY + int(i) * L::kSummaryLineStep, L::kButtonWidth,
                   L::kSummaryLineHeight);
    return write(folder / "layers_AMMO.txt", layerTree(tree)) &&
           write(folder / "panel.png", plate(48, 29, L::kPanelColour, L::kPanelColour, 0, 230)) &&
           write(folder / "plate.png", plate(L::kButtonWidth, L::kButtonHeight, L::kButtonTop, L::kButtonBottom, 4));
}

// The backdrop: dark blue-grey, lighter towards the middle row.
std::vector<uint8_t> backdrop(int width, int height)
{
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const int lift = 24 - std::abs(2 * y - height) * 24 / height;
        for (int x = 0; x < width; ++x)
            rgba.insert(rgba.end(), {uint8_t(0x10 + lift), uint8_t(0x18 + lift), uint8_t(0x24 + lift), 0xFF});
    }
    return Ozra::encodePngRgba(width, height, rgba);
}

}  // namespace

bool writeFrontEndScreens(const std::filesystem::path& menu)
{
    Ozra::LayerTreeWriter splash(1280, 720);
    splash.layer("movie", "movie.png", 0, 0, 1280, 720)
        .layer("title", "text.png", L::kTitleX, L::kTitleY, L::kTitleWidth, L::kTitleHeight)
        .group("T_TEXT loading")
        .layer("menu_small", "text.png", L::kPromptX, L::kPromptY, L::kPromptWidth, L::kPromptHeight)
        .close()
        .group("T_TEXT press enter")
        .layer("menu_small", "text.png", L::kPromptX, L::kPromptY, L::kPromptWidth, L::kPromptHeight)
        .close()
        .layer("subtitle", "text.png", L::kSubtitleX, L::kSubtitleY, L::kSubtitleWidth, L::kSubtitleHeight);
    Ozra::LayerTreeWriter background(1280, 720);
    background.layer("backdrop", "backdrop.png", 0, 0, 1280, 720);
    Ozra::LayerTreeWriter loading(1280, 720);
    for (int i = 0; i < 3; ++i)
        loading.layer("dot" + std::to_string(i + 1), "text.png", L::kDotX[i], L::kDotY, L::kDotSize, L::kDotSize);
    loading.group("T_TEXT press enter")
        .layer("menu_small", "text.png", L::kPromptX, L::kPromptY, L::kPromptWidth, L::kPromptHeight)
        .close();
    return write(menu / "!!!controls" / "text.lua", kText) && write(menu / "popup_choices.lua", kPopupChoices) &&
           write(menu / "splash.lua", kSplash) && write(menu / "splash" / "layers_AMMO.txt", layerTree(splash)) &&
           write(menu / "background.lua", kBackground) &&
           write(menu / "background" / "layers_AMMO.txt", layerTree(background)) &&
           write(menu / "background" / "backdrop.png", backdrop(320, 180)) &&
           write(menu / "loading_screen.lua", kLoadingScreen) &&
           write(menu / "loading_screen" / "layers_AMMO.txt", layerTree(loading)) &&
           write(menu / "in_game_menu.lua", kInGameMenu) &&
           writePopup(menu / "in_game_menu", {"resume", "restart", "menu"}) &&
           writePopup(menu / "death_popup", {"checkpoint", "restart", "menu"}) &&
           writePopup(menu / "summary", {"continue"}, {"score", "kills", "accuracy"}) &&
           write(menu / "menu_load" / "layers_AMMO.txt", layerTree(Ozra::LayerTreeWriter(1280, 720)));
}
