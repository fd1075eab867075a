/*
 * Holds the menu's animations in one process-wide list and samples their transforms and visibility
 * at any frame time. Loading reads a folder's scenes and keeps one mesh node of each under the
 * file's name. Users look a name up once and then sample by index, so an index must come from a
 * successful find. Both samplers pick two neighbouring keys and a weight through the same
 * function, which also makes the tracks loop.
 */
#include "game/menu/elements/menu_animation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/data_files.h"

namespace {

// The local static is built on first use, so the order of static initialisation in other units
// does not matter.
std::unique_ptr<MenuAnimationLibrary>& libraryPointer()
{
    static std::unique_ptr<MenuAnimationLibrary> library;
    return library;
}

}  // namespace

MenuAnimationLibrary& MenuAnimationLibrary::instance()
{
    auto& p = libraryPointer();
    if (!p) p = std::make_unique<MenuAnimationLibrary>();
    return *p;
}

// References from instance() dangle after this; the next call makes an empty library.
void MenuAnimationLibrary::resetForTests()
{
    libraryPointer().reset();
}

// Appending leaves the indices already handed out unchanged.
void MenuAnimationLibrary::add(MenuAnimation animation)
{
    entries_.push_back(std::move(animation));
}

// With duplicate names the first one added wins.
int MenuAnimationLibrary::find(const std::string& name) const
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].name == name) return int(i);
    return -1;
}

int MenuAnimationLibrary::frameCount(int index) const
{
    const float frames = entries_[std::size_t(index)].scene->frames;
    // Truncated toward zero; a value that has no int (NaN, infinities, huge) counts 0.
    if (!(frames > -2147483648.0f && frames < 2147483648.0f)) return 0;
    return int(frames);
}

MenuTrackKeys selectMenuTrackKeys(std::size_t n, float time)
{
    // The negated test also catches NaN; such times and infinities sample the first key.
    if (!(time >= 0.0f) || !std::isfinite(time)) time = 0.0f;
    const double whole = std::floor(double(time));
    const float weight = time - float(whole);
    // The loop is n - 1 frames long, so the last key serves only as the second of a pair. With 5
    // keys, time 5.25 gives keys 1 and 2 with weight 0.25, and time 4 is back at key 0. A single
    // key pairs with itself. The remainder is taken in double before the cast, so a huge time
    // still yields a valid index.
    const std::size_t d = n > 1 ? n - 1 : 1;
    const std::size_t i = std::size_t(std::fmod(whole, double(d)));
    return {i, n > 1 ? i + 1 : i, weight};
}

float sampleLoopedScalarTrack(const std::vector<float>& track, float time)
{
    if (track.empty()) return 0.0f;
    const MenuTrackKeys k = selectMenuTrackKeys(track.size(), time);
    return track[k.first] * (1.0f - k.weight) + track[k.second] * k.weight;
}

void interpolatePositionQuat(const Ozra::PosScaleQuat& a, const Ozra::PosScaleQuat& b, float w, Ozra::PosScaleQuat& out)
{
    const float v = 1.0f - w;
    out.position = a.position * v + b.position * w;
    out.scale = a.scale * v + b.scale * w;
    const Ozra::quat& p = a.rotation;
    const Ozra::quat& q = b.rotation;
    const float dot = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
    // A quaternion and its negative are the same rotation; flipping the sign turns the shorter way
    // and keeps the sum of two unit quaternions away from zero length before the division.
    const float s = dot < 0.0f ? -w : w;
    Ozra::quat r{p.x * v + q.x * s, p.y * v + q.y * s, p.z * v + q.z * s, p.w * v + q.w * s};
    const float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    out.rotation = {r.x / len, r.y / len, r.z / len, r.w / len};
}

Ozra::float3x4 MenuAnimationLibrary::sampleTransform(int index, float time) const
{
    const MenuAnimation& e = entries_[std::size_t(index)];
    const std::vector<Ozra::float3x4>& keys = e.scene->nodes[std::size_t(e.node)].transforms;
    if (keys.empty()) return Ozra::float3x4::identity();
    const MenuTrackKeys k = selectMenuTrackKeys(keys.size(), time);
    // Blending position, scale and rotation separately keeps the orientation a true rotation
    // between keys, which blending matrix elements would not.
    Ozra::PosScaleQuat a{{0, 0, 0}, 1, {0, 0, 0, 1}}, b = a, blended;
    Ozra::decomposeTransform(a, keys[k.first]);
    Ozra::decomposeTransform(b, keys[k.second]);
    interpolatePositionQuat(a, b, k.weight, blended);
    Ozra::float3x4 out;
    Ozra::float3x4::fromPositionQuat(blended, out);
    return out;
}

float MenuAnimationLibrary::sampleVisibility(int index, float time) const
{
    const MenuAnimation& e = entries_[std::size_t(index)];
    const int mesh = e.scene->nodes[std::size_t(e.node)].mesh;
    // A mesh index outside the scene's meshes means no visibility values.
    if (mesh < 0 || std::size_t(mesh) >= e.scene->meshes.size()) return 1.0f;
    const std::vector<float>& visibility = e.scene->meshes[std::size_t(mesh)].visibility;
    // Without values the mesh counts as fully visible; the scalar sampler would return 0 for an
    // empty track.
    if (visibility.empty()) return 1.0f;
    return sampleLoopedScalarTrack(visibility, time);
}

void loadMenuAnimations(const std::string& folder)
{
    std::vector<Ozra::DirEntry> entries;
    // Archive entries are taken to be the tail of the list. The clamp below makes a negative
    // result count as none; otherwise -1 with 5 entries would put the sort's end at 6.
    const int fromArchives = Ozra::listDirectory(folder, entries);
    // Disk listings come in no particular order: sorted bytewise, so indices are stable.
    const std::size_t fromDisk = entries.size() - std::size_t(std::max(fromArchives, 0));
    std::stable_sort(entries.begin(), entries.begin() + std::ptrdiff_t(fromDisk),
                     [](const Ozra::DirEntry& a, const Ozra::DirEntry& b) { return a.name < b.name; });
    MenuAnimationLibrary& library = MenuAnimationLibrary::instance();
    for (const Ozra::DirEntry& entry : entries) {
        if (entry.name.find(".3dn") == std::string::npos) continue;
        Ozra::DataFileOptions options;
        options.diskFlags = Ozra::kFileRead | Ozra::kFileSeekable;
        Ozra::DataFile file = Ozra::dataFiles().open(folder + "/" + entry.name, options);
        if (!file) continue;
        auto scene = std::make_unique<MenuScene3DN>();
        std::string error;
        if (!scene->load(*file.file, &error)) {
            // A file that fails is left out and the rest still load.
            std::printf("%s\n", error.c_str());
            continue;
        }
        file.file.reset();
        for (std::size_t k = 0; k < scene->nodes.size(); ++k) {
            if (scene->nodes[k].type != "IGAME_MESH") continue;
            // The scene is moved away here, so the break is required: the loop condition would
            // read it again. A scene without a mesh node is dropped.
            library.add({std::move(scene), entry.name.substr(0, entry.name.size() - 4), int(k)});
            break;
        }
    }
}
