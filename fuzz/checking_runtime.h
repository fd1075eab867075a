// A level runtime for the weapon targets: it checks every shot instead of casting it (a number
// that is not finite aborts) and makes no objects.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

#include "game/onr/onr_system.h"

namespace fuzz_support {

class CheckingRuntime : public OnRSystem {
public:
    PhysicalObjInstance* createInstance(const std::string&, int32_t, const std::string&, const std::string&, bool,
                                        int32_t) override
    {
        return nullptr;
    }
    void loadType(const std::string&, const std::string&, bool) override {}
    void hit(const Ozra::float3& origin, const Ozra::float3& ray, float force, float damage, int, const Ozra::float3&,
             const Ozra::float3&, float decalSize, int, int, const Ozra::ScriptParams&, bool) override
    {
        for (float v : {origin.x, origin.y, origin.z, ray.x, ray.y, ray.z, force, damage, decalSize})
            if (!std::isfinite(v)) std::abort();
    }
};

}  // namespace fuzz_support
