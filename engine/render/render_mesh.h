// A mesh on the device, made by the renderer from a MeshCreateInfo and dropped
// through releaseRenderResource.
#pragma once

#include "engine/render/render_resource.h"

namespace Ozra_render {

class IRenderMesh : public IRenderResource_Base {
};

}  // namespace Ozra_render
