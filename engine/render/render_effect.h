// The base of the post and lighting effects: an effect made by name through
// IRender::createEffect takes its settings by parameter name. Only the two
// setters the scene properties hand their values through are here so far.
#pragma once

#include "engine/core/maths/maths.h"
#include "engine/render/render_resource.h"

namespace Ozra_render {

class IRenderTexture;

class IEffect : public IRenderResource_Base {};

class RenderEffect : public IEffect {
public:
    // Stores the texture in a texture parameter of that name; anything else: nothing.
    virtual void setTextureParam(const char* name, IRenderTexture* texture) = 0;
    // Stores the leading components of value in the parameter of that name; unknown names: nothing.
    virtual void setVectorParam(const char* name, const Ozra::float4& value) = 0;
};

}  // namespace Ozra_render
