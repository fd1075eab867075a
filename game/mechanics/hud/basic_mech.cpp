#include "game/mechanics/hud/basic_mech.h"

#include "game/mechanics/hud/basic_mech_visualizer.h"

namespace {
BasicMech* g_current = nullptr;
}

BasicMechPlayerData::BasicMechPlayerData(BasicMech* owner, int32_t index) : index_(index), owner_(owner) {}

std::unique_ptr<BasicMechPlayerData> PlayerDataFactory::create(BasicMech* owner, int32_t index) const
{
    return std::make_unique<BasicMechPlayerData>(owner, index);
}

BasicMech::BasicMech(OnRSystem* system, int playerCount, std::unique_ptr<PlayerDataFactory> factory,
                     MicroMoveManager* microMoves, AvatarMechanic* avatar, CoverManager* covers, Skills* skills)
    : system_(system), microMoves_(microMoves), avatar_(avatar), covers_(covers), skills_(skills),
      factory_(std::move(factory))
{
    g_current = this;
    for (int i = 0; i < playerCount; ++i) players_.push_back(factory_->create(this, i));
}

BasicMech::~BasicMech()
{
    if (g_current == this) g_current = nullptr;
}

BasicMech* BasicMech::current() { return g_current; }

const MenuGameFunctions& BasicMech::menuFunctions()
{
    static const MenuGameFunctions functions;
    return functions;
}

void BasicMech::update() {}
void BasicMech::restore(StateStore*) {}
void BasicMech::save(StateStore&) {}
void BasicMech::onLevelLoaded() {}
void BasicMech::registerCommands(OnRSystem&) {}
void BasicMech::addPoints(int, int, float, const std::optional<Ozra::float3>&, const std::string&, const std::string&,
                          bool)
{
}
void BasicMech::hitPlayer(int, int, const std::string&) {}
void BasicMech::heal(int, int) {}
void BasicMech::raiseHealth(int) {}
void BasicMech::defeat(const std::string&, const std::string&) {}
void BasicMech::endLevel(const std::string& reason) { endLevelReason_ = reason; }
bool BasicMech::takeLevelEnd()
{
    if (endLevelReason_.empty()) return false;
    endLevelReason_.clear();
    return true;
}
void BasicMech::showBonus(int, int, const std::string&, const std::string&, int) {}
void BasicMech::setDamageTakenMultiplier(int, float) {}
int32_t BasicMech::playerScore(int i) const
{
    return i >= 0 && i < int(players_.size()) ? players_[size_t(i)]->score() : -1;
}
int32_t BasicMech::playerExperience(int i) const
{
    return i >= 0 && i < int(players_.size()) ? players_[size_t(i)]->experience() : -1;
}

int16_t achievementThreshold(int) { return 0; }
void loadAchievementThresholds() {}

void BasicMechVisualizer::restore(StateStore* store) { BasicMech::restore(store); }
void BasicMechVisualizer::save(StateStore& store) { BasicMech::save(store); }
