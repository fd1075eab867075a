/*
 * Forwards render start and flag requests to two atomically stored function pointers; while these
 * are null, a start request does nothing and the flags read as 0x102.
 */
#include "engine/core/input/render_hooks.h"

#include <atomic>

namespace Ozra {

namespace {
std::atomic<void (*)(const RenderStartSettings&)> g_start{nullptr};
std::atomic<uint32_t (*)()> g_flags{nullptr};
}  // namespace

void setRenderSystemHooks(const RenderSystemHooks& hooks)
{
    g_start = hooks.startRenderSystem;
    g_flags = hooks.renderFlags;
}

void startRenderSystemHook(const RenderStartSettings& settings)
{
    if (auto start = g_start.load()) start(settings);
}

uint32_t renderFlagsHook()
{
    auto flags = g_flags.load();
    return flags ? flags() : 0x102u;
}

}  // namespace Ozra
