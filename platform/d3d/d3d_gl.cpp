// OpenGL back end (placeholder while being written).
#include "platform/d3d/d3d_backend.h"

namespace plat::d3d {
bool glFormatSupported(DWORD, D3DRESOURCETYPE, D3DFORMAT) { return false; }
void glCaps(D3DCAPS9* caps) { *caps = {}; }
std::unique_ptr<Backend> makeGlBackend() { return nullptr; }
}  // namespace plat::d3d
