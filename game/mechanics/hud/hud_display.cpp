#include "game/mechanics/hud/hud_display.h"

namespace {
HudDisplay* g_current = nullptr;
int g_rainCount = 0;
bool g_rainActive = true;
float g_rainSpread = 0.2f;
}  // namespace

HudDisplay::HudDisplay(OnRSystem* system, std::unique_ptr<HudElementFactory> factory)
    : system_(system), factory_(std::move(factory))
{
    g_current = this;
}

HudDisplay::~HudDisplay()
{
    if (g_current == this) g_current = nullptr;
}

HudDisplay* HudDisplay::current() { return g_current; }
void HudDisplay::update() {}
void HudDisplay::draw() {}
void HudDisplay::restore(StateStore*) {}
void HudDisplay::save(StateStore&) {}
void HudDisplay::setPaused(bool paused) { active_ = !paused; }
void HudDisplay::registerCommands(OnRSystem&) {}
void HudDisplay::objectRemoved(PhysicalObjInstance*) {}
void HudDisplay::showHint(const std::string&, float, const std::string&) {}
void HudDisplay::setControlVisibility(const std::string&, bool) {}
void HudDisplay::setControlValue(const std::string&, const MenuArgs&) {}
void HudDisplay::sendMsgToComponent(const std::string&, const std::string&, const MenuArgs&) {}
void HudDisplay::showHpBar(ExtendedObjInstance*, const std::string&, double) {}
void HudDisplay::updateHpBar(ExtendedObjInstance*, const std::string&, double) {}
void HudDisplay::hideHpBar(ExtendedObjInstance*, const std::string&) {}
void HudDisplay::showControl(ExtendedObjInstance*, const std::string&, const std::string&) {}
void HudDisplay::hideControl(PhysicalObjInstance*) {}
void HudDisplay::addToDirIndicator(PhysicalObjInstance*) {}
void HudDisplay::addSpotEye(ExtendedObjInstance*, const std::string&, const std::string&) {}
void HudDisplay::removeSpotEye(PhysicalObjInstance*) {}
void HudDisplay::setRainDropCount(int) {}
void HudDisplay::stopRain() {}
int32_t HudDisplay::objectId(const PhysicalObjInstance* object)
{
    auto [at, made] = ids_.try_emplace(object, nextId_);
    if (made) ++nextId_;
    return at->second;
}
size_t HudDisplay::hpBarCount() const
{
    size_t n = 0;
    for (const auto& [object, bars] : hpBars_) n += bars.size();
    return n;
}
int HudDisplay::rainDropCount() { return g_rainCount; }
bool HudDisplay::rainActive() { return g_rainActive; }
float HudDisplay::rainSizeSpread() { return g_rainSpread; }
