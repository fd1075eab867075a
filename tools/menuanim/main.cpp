// Prints menu animations as the menu samples them: menuanim <file.3dn | folder> [time ...].
// For each animation (a folder's in load order): its name, frame count and the node taken, then
// per requested time (in frames) the sampled translation, scale, rotation quaternion and
// visibility.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/file.h"
#include "game/menu/elements/menu_animation.h"

namespace {

// Five decimals without trailing zeros.
std::string number(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.5f", double(value));
    std::string s = text;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// One file as the library loads it: false when it is refused or has no "IGAME_MESH" node.
bool loadFile(const std::string& path)
{
    std::unique_ptr<Ozra::IFile> file(Ozra::globalFileSystem().open(path, Ozra::kFileRead | Ozra::kFileSeekable));
    if (!file) {
        std::fprintf(stderr, "menuanim: cannot open %s\n", path.c_str());
        return false;
    }
    auto scene = std::make_unique<MenuScene3DN>();
    std::string error;
    if (!scene->load(*file, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    for (std::size_t k = 0; k < scene->nodes.size(); ++k) {
        if (scene->nodes[k].type != "IGAME_MESH") continue;
        MenuAnimationLibrary::instance().add({std::move(scene), name.substr(0, name.size() - 4), int(k)});
        return true;
    }
    std::fprintf(stderr, "menuanim: %s has no IGAME_MESH node\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: menuanim <file.3dn | folder> [time ...]\n");
        return 2;
    }
    const std::string path = argv[1];
    if (std::filesystem::is_directory(path)) loadMenuAnimations(path);
    else if (!loadFile(path)) return 1;

    std::vector<float> times;
    for (int i = 2; i < argc; ++i) times.push_back(std::strtof(argv[i], nullptr));
    const MenuAnimationLibrary& library = MenuAnimationLibrary::instance();
    for (int a = 0; a < library.size(); ++a) {
        const MenuAnimation& e = library.entry(a);
        std::printf("%s: %d frames, node %d \"%s\"\n", library.name(a).c_str(), library.frameCount(a), e.node,
                    e.scene->nodes[std::size_t(e.node)].name.c_str());
        for (float t : times) {
            Ozra::PosScaleQuat p;
            Ozra::decomposeTransform(p, library.sampleTransform(a, t));
            std::printf("  %s: translation (%s, %s, %s) scale %s rotation (%s, %s, %s, %s) visibility %s\n",
                        number(t).c_str(), number(p.position.x).c_str(), number(p.position.y).c_str(),
                        number(p.position.z).c_str(), number(p.scale).c_str(), number(p.rotation.x).c_str(),
                        number(p.rotation.y).c_str(), number(p.rotation.z).c_str(), number(p.rotation.w).c_str(),
                        number(library.sampleVisibility(a, t)).c_str());
        }
    }
    return 0;
}
