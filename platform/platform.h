// Platform start-up: one choice picks the back ends of every platform layer
// (window, controllers, device, sound) and this layer alone starts and ends SDL.
#pragma once

#include <string>

namespace plat {

// Real: SDL window and controllers, the OpenGL device, FAudio through SDL audio.
// Headless: the null window, controllers and device that tests drive.
enum class Backends { Real, Headless };

// Reads a choice as the program takes it from its environment: "real" or
// "headless". Any other text is refused with a message naming it.
bool parseBackends(const char* text, Backends* out, std::string* message);

// Picks every layer's back end and, for the real ones, starts SDL (once per
// process). The window thread starts SDL's video there, on its own thread.
// False with a printed message when SDL cannot start.
bool startPlatform(Backends backends);
// Ends SDL if startPlatform started it; no window may remain and no window thread run.
void stopPlatform();
// The choice of the last startPlatform (Headless before any).
Backends platformBackends();
// True between a successful real startPlatform and stopPlatform.
bool sdlStarted();

}  // namespace plat
