/*
 * Fills the four resource maps of a loadable with heap objects, loads and unloads it, and checks
 * that each object went to its matching release hook and that the maps end empty. The hooks write
 * into one shared list, cleared at the start and compared at the end. They live on the test's
 * stack, so they are installed before the unload and taken out before the test returns.
 */
#include "engine/core/loop/common_loadable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/startup/upper_layers.h"

// Stand-ins for the resource classes, complete only in this test.
class Image {
public:
    explicit Image(int id) : id(id) {}
    int id;
};
class SimpleSceneHolder {
public:
    int id = 0;
};
class SoundSample {
public:
    int id = 0;
};

namespace {

std::vector<std::string>& released()
{
    static std::vector<std::string> r;
    return r;
}

class Resources : public Ozra::CommonLoadable {
public:
    void load() override {}
};

TEST(CommonLoadable, UnloadReleasesEveryResourceAndEmptiesTheMaps)
{
    released().clear();
    struct ReleasingLayers : Ozra::UpperLayers {
        void releaseImage(Image* i) override
        {
            released().push_back("image " + std::to_string(i->id));
            delete i;
        }
        void releaseSimpleScene(SimpleSceneHolder* s) override
        {
            released().push_back("scene " + std::to_string(s->id));
            delete s;
        }
        void releaseSound(SoundSample* s) override
        {
            released().push_back("sound " + std::to_string(s->id));
            delete s;
        }
    } layers;
    Ozra::setUpperLayers(&layers);

    Resources r;
    // "b" goes in before "a", yet image 1 is expected first: release follows key order, not
    // insertion order.
    Ozra::CommonLoadable::resource(r.images, "b") = new Image(2);
    Ozra::CommonLoadable::resource(r.images, "a") = new Image(1);
    EXPECT_EQ(Ozra::CommonLoadable::resource(r.images, "missing"), nullptr);  // made as a null entry
    EXPECT_EQ(r.images.size(), 3u);
    Ozra::CommonLoadable::resource(r.simpleScenes, "s") = new SimpleSceneHolder{3};
    Ozra::CommonLoadable::resource(r.sounds, "x") = new SoundSample{4};
    Ozra::CommonLoadable::resource(r.sounds2, "y") = new SoundSample{5};

    // The load sets the loaded flag, without which unloadNow would do nothing.
    r.loadNow();
    r.unloadNow();
    // The null "missing" entry leaves no line here.
    EXPECT_EQ(released(), (std::vector<std::string>{"image 1", "image 2", "scene 3", "sound 4", "sound 5"}));
    EXPECT_TRUE(r.images.empty() && r.simpleScenes.empty() && r.sounds.empty() && r.sounds2.empty());
    Ozra::setUpperLayers(nullptr);
}

}  // namespace
