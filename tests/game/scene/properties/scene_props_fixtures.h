// Scene-property tests: effects that record what they are given, a renderer
// whose createEffect makes them (everything else goes to the null renderer),
// and a temporary current folder for the files a test writes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/render.h"
#include "engine/render/render_effect.h"
#include "game/scene/properties/scene_props_manager.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/scoped_state.h"
#include "tests/support/texture_fixtures.h"

namespace scene_props_test {

// Calls are appended in the order they arrive and are not cleared between updates. An effect kept
// in the manager's effect table therefore holds the history of all the blends run on it, so a test
// has to look for the newest entry.
class RecordingEffect : public Ozra_render::RenderEffect {
public:
    // The texture flag tells which payload counts: a texture call leaves value at zero, and a
    // vector call leaves textureValue null.
    struct Call {
        std::string param;
        bool texture = false;
        Ozra::float4 value{};
        Ozra_render::IRenderTexture* textureValue = nullptr;
    };
    RecordingEffect(std::string effectName, int effectSerial) : name(std::move(effectName)), serial(effectSerial) {}
    void setTextureParam(const char* param, Ozra_render::IRenderTexture* texture) override
    {
        calls.push_back({param, true, {}, texture});
    }
    void setVectorParam(const char* param, const Ozra::float4& value) override
    {
        calls.push_back({param, false, value, nullptr});
    }
    // The last vector handed over for param.
    std::optional<Ozra::float4> vector(const std::string& param) const
    {
        // The search runs from the newest call backwards, since a parameter set on each update has
        // several entries. It skips texture calls of the same name and gives nullopt if no vector
        // was handed over.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->param == param && !it->texture) return it->value;
        return std::nullopt;
    }

    std::string name;
    // Taken from the renderer's counter, so two effects of the same name can be told apart.
    // Comparing serials is sounder than comparing pointers, because a new effect may land at a
    // freed address.
    int serial;
    std::vector<Call> calls;
};

// Makes a recording effect for each of the engine's nine effect names; forwards the rest.
class RecordingEffectRender : public Ozra_render::IRender {
public:
    // The inner renderer is borrowed, not owned, and has to outlive this wrapper.
    explicit RecordingEffectRender(Ozra_render::IRender* inner) : inner_(inner) {}
    Ozra_render::RenderEffect* createEffect(const char* name) override
    {
        static const char* const known[] = {"Fog",        "Ambient",     "SSAO",           "Glow",        "Blur",
                                            "MotionBlur", "MotionBlur2", "ColorCorrection", "DepthOfField"};
        // Compares the text, not the pointers. A name outside the list gives null, is not passed
        // to the inner renderer and does not use up a serial.
        for (const char* k : known)
            if (std::string(k) == name) return new RecordingEffect(name, ++made);
        return nullptr;
    }
    Ozra_render::RenderSettings* settings() override { return inner_->settings(); }
    // Left empty so that shutting down the wrapper does not reach the inner renderer, which the
    // fixture still hands back to its base class.
    void shutdown() override {}
    void setOutputWindow(Ozra_render::IRenderWindow* window) override { inner_->setOutputWindow(window); }
    void setOutputTexture(Ozra_render::IRenderTexture* texture, int32_t face) override
    {
        inner_->setOutputTexture(texture, face);
    }
    void renderFrame(Ozra_render::IRenderQueue* queue) override { inner_->renderFrame(queue); }
    bool present() override { return inner_->present(); }
    Ozra_render::IRenderWindow* renderWindow(int32_t index) override { return inner_->renderWindow(index); }
    Ozra_render::Material* createMaterial(const Ozra_render::MaterialDesc& desc) override
    {
        return inner_->createMaterial(desc);
    }
    Ozra_render::IRenderTexture* loadTexture(Ozra::IFile* file, uint32_t flags, uint32_t mipLimit) override
    {
        return inner_->loadTexture(file, flags, mipLimit);
    }
    Ozra_render::IRenderTexture* createDynamicTexture(const Ozra_render::DynamicTextureDesc& desc) override
    {
        return inner_->createDynamicTexture(desc);
    }
    Ozra_render::IRenderMesh* createMesh(const MeshCreateInfo& info) override { return inner_->createMesh(info); }
    Ozra_render::IRenderQueue* createRenderQueue() override { return inner_->createRenderQueue(); }
    const uint8_t* defaultFlags() override { return inner_->defaultFlags(); }

    // Incremented before use, so the first effect has serial 1.
    int made = 0;

private:
    Ozra_render::IRender* inner_;
};

class ScenePropsTest : public test_support::TextureTest {
protected:
    void SetUp() override
    {
        test_support::TextureTest::SetUp();
        recording = std::make_unique<RecordingEffectRender>(render);
        // The recording renderer must be current before a manager is built, because building one
        // fills an empty effect table through createEffect.
        Ozra_render::setRender(recording.get());
        // The table is shared by the whole process, so effects from an earlier test would
        // otherwise stay in it.
        ScenePropsManager::resetEffectTableForTests();
        // From here on, relative names such as "lv/day.scnprop" resolve inside the temporary
        // folder.
        here.emplace(folder.path());
    }
    void TearDown() override
    {
        here.reset();
        // The table is reset and the deferred releases flushed while the recording renderer is
        // still current; only then does the base renderer return for the base class's own
        // teardown.
        ScenePropsManager::resetEffectTableForTests();
        Ozra_render::flushDeferredRelease();
        Ozra_render::setRender(render);
        test_support::TextureTest::TearDown();
    }
    // Writes text into the temporary folder (folders made as needed).
    void write(const std::string& name, const std::string& text)
    {
        writeBytes(name, ozra_test::Bytes(text.begin(), text.end()));
    }
    void writeBytes(const std::string& name, const ozra_test::Bytes& bytes)
    {
        // For a plain name such as "a.scnprop" the parent is the temporary folder itself, and
        // creating a folder that exists is no error.
        std::filesystem::create_directories(std::filesystem::path(folder.file(name)).parent_path());
        ozra_test::writeBytes(folder.file(name), bytes);
    }
    // A small texture at data/<name>.
    void writeTexture(const std::string& name) { writeBytes("data/" + name, test_support::makeDds({})); }

    ozra_test::TempFolder folder;
    // Declared after folder, so it is destroyed first: the current path is restored before the
    // folder object goes away.
    std::optional<test_support::ScopedCurrentPath> here;
    std::unique_ptr<RecordingEffectRender> recording;
};

}  // namespace scene_props_test
