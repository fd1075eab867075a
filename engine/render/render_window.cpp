/*
 * Releases the Direct3D references an output holds, skipping null ones, so a window that was only
 * partly filled can be destroyed too.
 */
#include "engine/render/render_window.h"

namespace Ozra_render {

namespace {

template <typename T>
void releaseObject(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

}  // namespace

RenderWindow::~RenderWindow()
{
    releaseObject(swapChain);
    releaseObject(backBuffer);
    releaseObject(depthSurface);
    releaseObject(depthTexture);
    releaseObject(rotatedSwapChain);
    releaseObject(rotatedBackBuffer);
    releaseObject(rotationTexture);
}

}  // namespace Ozra_render
