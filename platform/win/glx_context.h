// OpenGL 4.5 core contexts for SDL's X11 windows, each on an X connection of its own.
#pragma once

struct SDL_Window;

namespace plat::win::glx {

struct Context;

// Null when the window is not an X11 window or no such context can be made.
Context* create(SDL_Window* window);
// Makes the context current on the calling thread with the window (null: current on none).
bool makeCurrent(Context* context, SDL_Window* window);
void swap(Context* context, SDL_Window* window);
// 1: swaps wait for the display's refresh, 0: they do not (when the driver can say).
void setSwapInterval(Context* context, SDL_Window* window, int interval);
void destroy(Context* context);

}  // namespace plat::win::glx
