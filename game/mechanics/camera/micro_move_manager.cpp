#include "game/mechanics/camera/micro_move_manager.h"

namespace {
MicroMoveManager* g_current = nullptr;
}

MicroMoveManager::MicroMoveManager(OnRSystem* system, Ozra_render::ITextureMap* textures, void*)
    : system_(system),
      textures_(textures)
{
    g_current = this;
}

MicroMoveManager::~MicroMoveManager()
{
    if (g_current == this) g_current = nullptr;
}

MicroMoveManager* MicroMoveManager::current() { return g_current; }

void MicroMoveManager::update() {}
void MicroMoveManager::restore(StateStore*) {}
void MicroMoveManager::save(StateStore&) {}
void MicroMoveManager::onLevelLoaded() {}
void MicroMoveManager::registerCommands(OnRSystem&) {}
void MicroMoveManager::startSet(const std::string&) {}
void MicroMoveManager::stopSet(const std::string&) {}
void MicroMoveManager::stopCurrentSet() {}
void MicroMoveManager::startCameraAction(const std::string&, float, int) {}
void MicroMoveManager::setActionsEnabled(bool enabled) { actionsEnabled_ = enabled; }
bool MicroMoveManager::isMicroMoveRunning() const { return false; }
