/*
 * Enters the CHECKPOINT command on the runtime; its parser ignores the arguments, and each run
 * saves first and only then shows the notice.
 */
#include "game/mechanics/hud/checkpoint_mechanic.h"

#include "game/onr/onr_system.h"
#include "game/player/info_notifier.h"

void CheckpointMechanic::registerCommands(OnRSystem& runtime)
{
    runtime.registerCommand("CHECKPOINT", new CheckPointCO(&runtime));
}

CommandObjInstance* CheckPointCO::parse(const std::string& /*text*/)
{
    return new CheckPointCOI(runtime);
}

void CheckPointCOI::execute()
{
    runtime->saveCheckpoint();
    InfoNotifier::instance().show("CHECKPOINT", "ico2", true, 2.0f);
}
