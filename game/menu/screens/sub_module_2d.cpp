#include "game/menu/screens/sub_module_2d.h"

#include "engine/core/loop/slow_motion.h"
#include "engine/core/scripting/print_tags.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/text/subtitle_player.h"

namespace {

SubModule2d* g_instance = nullptr;

T_Menu::InputAction makeAction(int kind, float a, float b = 0, float c = 0, float d = 0)
{
    T_Menu::InputAction x;
    x.kind = kind;
    x.value[0] = a, x.value[1] = b, x.value[2] = c, x.value[3] = d;
    return x;
}

int statePrintfTags(lua_State* state)
{
    Ozra::pushPrintfTagsTable(state);
    return 0;
}

}  // namespace

SubModule2d* SubModule2d::instance(bool destroy)
{
    if (destroy) {
        delete g_instance;
        g_instance = nullptr;
        return nullptr;
    }
    if (!g_instance) g_instance = new SubModule2d();
    return g_instance;
}

SubModule2d* SubModule2d::existing() { return g_instance; }

SubModule2d::SubModule2d()
{
    // The game's own menu functions join here as their owners are built.
    manager_ = std::make_unique<MenuManager>(nullptr, nullptr, 0, MenuGameFunctions{});
    MenuLuaVM::registerEventNames();
}

SubModule2d::~SubModule2d() = default;

void SubModule2d::load() { manager_->init(menuFolder_, statePrintfTags); }

void SubModule2d::setLocalisation(LocalisationManager* localisation) { manager_->setLocalisation(localisation); }

void SubModule2d::setSubtitlesEnabled(bool enabled) { manager_->subtitlePlayer().setEnabled(enabled); }

void SubModule2d::collectActions()
{
    using Q = MenuInputQueries;
    actions_.clear();
    const auto ask = [&](Q::Action a) { return input_.player ? input_.player(a) : -1; };
    if (!input_.windowActive || input_.windowActive()) {
        const std::pair<Q::Action, int> directions[] = {{Q::kDown, T_Menu::InputAction::kDown},
                                                        {Q::kUp, T_Menu::InputAction::kUp},
                                                        {Q::kRight, T_Menu::InputAction::kRight},
                                                        {Q::kLeft, T_Menu::InputAction::kLeft}};
        for (const auto& [query, kind] : directions) {
            const int p = ask(query);
            if (p < 0) continue;
            if (pointerControl_) {
                pointerControl_ = false;
                actions_.push_back(makeAction(T_Menu::InputAction::kPointerControl, 0));
            }
            actions_.push_back(makeAction(kind, float(p)));
            actions_.push_back(makeAction(kind, -1.0f));
            break;
        }
    }
    const std::pair<Q::Action, int> buttons[] = {{Q::kAccept, T_Menu::InputAction::kAccept},
                                                 {Q::kBack, T_Menu::InputAction::kBack},
                                                 {Q::kAction2, T_Menu::InputAction::kExtra1},
                                                 {Q::kAction3, T_Menu::InputAction::kExtra2}};
    for (const auto& [query, kind] : buttons) {
        const int p = ask(query);
        if (p < 0) continue;
        actions_.push_back(makeAction(kind, float(p)));
        break;
    }
    if (const int p = ask(Q::kAction1); p >= 0) actions_.push_back(makeAction(T_Menu::InputAction::kStart, float(p)));

    int player = 0;
    float x = 0, y = 0;
    const bool pressed = input_.pointerClick && input_.pointerClick(player, x, y);
    if (pressed) {
        actions_.push_back(makeAction(T_Menu::InputAction::kPointerPress, -1.0f, x, y));
        actions_.push_back(makeAction(T_Menu::InputAction::kPointerPress, float(player), x, y));
    }
    if (input_.anyPointerReleased && input_.anyPointerReleased()) {
        float px = 0, py = 0;
        if (input_.pointerPosition) input_.pointerPosition(px, py);
        actions_.push_back(makeAction(T_Menu::InputAction::kPointerRelease, px, py));
    }
    bool first = true;
    float firstX = 0, firstY = 0;
    if (input_.forEachPlayerCursor) {
        input_.forEachPlayerCursor([&](float cx, float cy, int p) {
            if (first) firstX = cx, firstY = cy;
            first = false;
            actions_.push_back(makeAction(T_Menu::InputAction::kPointer, cx, cy, float(p)));
        });
    }
    if (!first && (firstX != lastPointer_[0] || firstY != lastPointer_[1] || pressed)) {
        lastPointer_[0] = firstX;
        lastPointer_[1] = firstY;
        if (!pointerControl_) {
            pointerControl_ = true;
            actions_.push_back(makeAction(T_Menu::InputAction::kPointerControl, 1.0f));
        }
    }
}

void SubModule2d::update()
{
    collectActions();
    const float step = Ozra::kStepLength;
    manager_->update(actions_, step * Ozra::slowMotionFactor(), step);
}

void SubModule2d::draw() { manager_->draw(); }

// Filled in with the game function table.
const std::array<const char*, kGameFunctionCount>& gameFunctionNames()
{
    static const std::array<const char*, kGameFunctionCount> kNames{};
    return kNames;
}

void SubModule2d::setGameFunctions(const MenuGameFunctions& functions) { manager_->addGameFunctions(functions); }
void SubModule2d::setSoundManager(Ozra::SoundManager*) {}
void SubModule2d::setMusicSamples(Ozra::SoundSample*, Ozra::SoundSample*) {}
void SubModule2d::stopMusic() {}
void SubModule2d::setSfxVolume(float) {}
void SubModule2d::notifyControllerChange(const std::string& layout, bool flag)
{
    manager_->broadcastControllerChange(layout, flag);
}
void SubModule2d::loadScreenImages(const std::string& path) { manager_->loadScreenImages(path); }
void SubModule2d::releaseScreenImages(const std::string& path) { manager_->releaseScreenImages(path); }
MenuElementHandle* SubModule2d::cloneComponent(const std::string& sourcePath, const std::string& targetPath)
{
    return manager_->cloneComponent(targetPath, sourcePath);
}
MenuElementHandle* SubModule2d::findElement(const std::string& path) { return manager_->findElementHandle(path); }
void SubModule2d::listScreensExcept(const std::vector<std::string>&, std::vector<std::string>&) const {}
std::unique_ptr<SubtitlePlayer> SubModule2d::createSubtitlePlayer() { return nullptr; }
