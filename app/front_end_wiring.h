// The front end's links to the level module and the players' input, over the program's own.
#pragma once

namespace Tharrow {

// Hands the menu's modules the level module and the input sub-module (idempotent).
void installFrontEndLinks();

}  // namespace Tharrow
