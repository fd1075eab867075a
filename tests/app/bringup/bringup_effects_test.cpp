// BRINGUP.effects in the program: each entry made by name through the renderer with its
// values, unknown names left out with a message, and the effects added to a frame's queue in
// list order, where their hooks hand the settings to the frame.
#include "app/bringup/bringup_effects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/render_effects.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_queue.h"
#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"

using namespace Ozra_render;

namespace {

// Follows one list through construction, lookup, queueing and a hook run: five entries go in, the
// unknown one drops out, and the values of the other four are read back from the effects or from
// the queue.
TEST(BringUpEffects, MadeByNameInListOrderWithTheirValuesAndRunInTheFrame)
{
    plat::startPlatform(plat::Backends::Headless);
    // The null device's controls are process-wide, so they are reset here and again at the end to
    // keep tests from affecting each other.
    plat::d3d::resetNullControls();
    registerFramePipeline();
    RenderSettings settings;
    settings.firstWindow.width = 32;
    settings.firstWindow.height = 32;
    testing::internal::CaptureStdout();
    std::unique_ptr<IRender> render(createRender(settings));
    testing::internal::GetCapturedStdout();
    ASSERT_NE(render, nullptr);

    using P = Ozra::BringUpEffect::Param;
    const std::vector<Ozra::BringUpEffect> list = {
        {"Ambient", {P{"color", {0.25f, 0.25f, 0.3f, 0}}}},
        {"Haze", {}},
        {"Fog", {P{"volume.enabled", {1, 0, 0, 0}}, P{"color", {0.6f, 0.7f, 0.8f, 0}}}},
        {"SSAO", {P{"quality", {9, 0, 0, 0}}}},
        {"Blur", {P{"size", {0.3f, 0, 0, 0}}}},
    };
    // The capture spans only the constructor and the comparison is exact, so a message about any
    // of the four known entries would fail too.
    testing::internal::CaptureStderr();
    auto effects = std::make_unique<Tharrow::BringUpEffects>(render.get(), list);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "BRINGUP.effects: no effect \"Haze\"; left out\n");
    ASSERT_EQ(effects->count(), 4u);
    // The cast checks the made type as well as the name.
    auto* ssao = dynamic_cast<FXSSAO*>(effects->find("SSAO"));
    ASSERT_NE(ssao, nullptr);
    EXPECT_EQ(loadParam(ssao->quality), 9);
    auto* blur = dynamic_cast<FXBlur*>(effects->find("Blur"));
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(loadParam(blur->size), 0.3f);
    EXPECT_EQ(effects->find("Haze"), nullptr);

    std::unique_ptr<RenderQueue> queue(static_cast<RenderQueue*>(render->createRenderQueue()));
    effects->addTo(queue.get());
    ASSERT_EQ(queue->effects().size(), 4u);
    // The left-out entry leaves no gap: Fog is third in the list but sits at index 1 here.
    const char* const order[] = {"Ambient", "Fog", "SSAO", "Blur"};
    for (size_t i = 0; i < 4; ++i) EXPECT_STREQ(queue->effects()[i]->name, order[i]);
    TargetSet targets;
    // Only this hook is run, no frame is drawn; the second value of Fog's color, 0.7, must arrive
    // as fogColor.y.
    runEffects(*queue, targets, EffectHook::BeforeFrame);
    EXPECT_EQ(queue->ambientParams.x, 0.25f);
    EXPECT_EQ(queue->ambientParams.z, 0.3f);
    EXPECT_EQ(queue->fogMap, 1);
    EXPECT_EQ(queue->fogColor.y, 0.7f);
    EXPECT_EQ(queue->ambientMap, 1);

    // Released by hand because shutdown has to fall between the effects' end and the renderer's
    // deletion, which scope exit alone would not give.
    queue.reset();
    effects.reset();
    render->shutdown();
    render.reset();
    setRender(nullptr);
    plat::d3d::resetNullControls();
}

}  // namespace
