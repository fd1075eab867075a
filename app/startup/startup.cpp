#include "app/startup/startup.h"

#include "app/startup/loading_screen.h"

namespace Tharrow {

// Filled in by the start-up work.
void StartupSequence::gameMain() {}
void StartupSequence::runFrontEnd() {}
void StartupSequence::setTitle() {}
void StartupSequence::mountArchives() {}
void StartupSequence::makeLocalisation() {}
void StartupSequence::readSoundConfig() {}
void StartupSequence::registerCounters() {}
void StartupSequence::decideCursor() {}
void StartupSequence::makeManagers() {}
void StartupSequence::makeSavesFolder() {}
void StartupSequence::resetProfile() {}
void StartupSequence::loadInput() {}
void StartupSequence::buildMenu() {}
void StartupSequence::registerSubModules() {}
void StartupSequence::loadMenuImages() {}
void StartupSequence::showSystemScreen() {}
void StartupSequence::runFirstModule() {}
void StartupSequence::pumpLoadingScreen() { Tharrow::pumpLoadingScreen(); }
void StartupSequence::releaseFrontEnd() {}
void StartupSequence::destroySoundSystem() {}

StartupSequence& startupSequence()
{
    static StartupSequence sequence;
    return sequence;
}

void ensureOnlineHighscore() {}

}  // namespace Tharrow
