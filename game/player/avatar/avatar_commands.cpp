#include "game/player/avatar/avatar_commands.h"

void registerAvatarCommands(OnRSystem&, AvatarMechanic*) {}
