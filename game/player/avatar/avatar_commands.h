// The avatar's LS commands: each acts on every player, in player order. A parser (…CO) per command
// makes an instance (…COI) from its line; a line with the wrong argument count makes none.
#pragma once

class AvatarMechanic;
class OnRSystem;

// Enters the fifteen commands into the runtime, in their order.
void registerAvatarCommands(OnRSystem& runtime, AvatarMechanic* avatar);
