// The programs a deferred frame asks the database for, added to a test's own
// database: the device's built-in effects, every variant of the combine, 2D
// and 3D-quad and flare-visibility caches, and the depth/normal and alpha
// variants of the given pass bits.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace Ozra {
class ShaderDbBuilder;
}
namespace Ozra_render {
struct RenderDeviceSettings;
struct ShaderRequest;
class ShaderParamChain;
}

namespace test_support {

// Calls `add` with the request and parameters of each of those programs; stops
// at the first it answers false for.
bool forEachFrameProgram(std::initializer_list<uint32_t> passVariants,
                         const std::function<bool(const Ozra_render::ShaderRequest&,
                                                  const Ozra_render::ShaderParamChain&)>& add);

// False, with the failing program in `error`, when one cannot be added.
bool addFramePrograms(Ozra::ShaderDbBuilder& builder, const Ozra_render::RenderDeviceSettings& settings,
                      std::initializer_list<uint32_t> passVariants, std::string& error);

}  // namespace test_support
