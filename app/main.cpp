// Program entry: picks the back ends, wires the layers above the core and
// runs the program's life.
#include <cstdlib>

#include "app/wiring.h"
#include "engine/core/startup/application.h"
#include "platform/d3d/d3d_objects.h"
#include "platform/win/win.h"

int main(int, char** argv)
{
    // The device draws through OpenGL unless OZRA_D3D names another back end ("null").
    if (!std::getenv("OZRA_D3D")) plat::d3d::selectBackend(plat::d3d::BackendKind::OpenGL);
    // An OpenGL device presents into the game window, which must then be an OpenGL window.
    plat::win::setOpenGLWindows(plat::d3d::selectedBackend() == plat::d3d::BackendKind::OpenGL);
    Tharrow::wireLayers();
    return Ozra::runApplication(argv);
}
