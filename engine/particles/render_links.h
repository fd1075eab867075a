// What the particle system uses of the layers below it: the texture map its
// layers load from, the render queue the render build hands its sprites to, and
// the simple scene's draw lock held for that hand-over.
#pragma once

#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/texture_map.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra::Particles {

// The simple scene's process-wide draw lock; the one place the render build finds it.
Ozra::CriticalSection& particleDrawLock();

}  // namespace Ozra::Particles
