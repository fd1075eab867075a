/*
 * Keeps the loaded property sets and turns their weighted slots into the effects, sun and camera
 * distances of a frame. A set enters through getOrLoad, goes into a slot by its index with
 * setSlot, and update blends the slots and sends the parameters to effects held in a table that
 * the whole process shares. ScenePropsFade drives this from above, shifting weight from slot 0 to
 * slot 1 before the target takes over slot 0. Slot 0 leads throughout: while it is empty, update
 * changes nothing. For a checkpoint, save and restore carry the slots by linking the saved set
 * addresses to the present ones.
 */
#include "game/scene/properties/scene_props_manager.h"

#include <algorithm>
#include <array>
#include <bit>

#include "engine/core/scripting/state_store.h"
#include "engine/render/render.h"
#include "engine/render/render_effect.h"
#include "engine/render/device/render_resource.h"

namespace {

// Shared by every manager of the process; game thread only.
std::vector<ScenePropsManager::TableEntry>& table()
{
    static std::vector<ScenePropsManager::TableEntry> entries;
    return entries;
}

Ozra_render::IRenderTexture*& chosenColourCube()
{
    static Ozra_render::IRenderTexture* cube = nullptr;
    return cube;
}

Ozra_render::RenderEffect* makeEffect(const char* name)
{
    Ozra_render::IRender* render = Ozra_render::getRender();
    return render ? render->createEffect(name) : nullptr;
}

// A switch is known by "enabled." anywhere in its name, final dot included. The blend must not
// weight these, or a 1 at weight 0.5 would become 0.5.
bool isEnabledSwitch(const std::string& name) { return name.find("enabled.") != std::string::npos; }

bool allZero(const Ozra::float4& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f && v.w == 0.0f; }

// True when the effect has a parameter of that name whose four values are all 0.
bool hasZeroParameter(const EffectSettings& effect, const char* name)
{
    for (const EffectParameter& p : effect.parameters)
        if (p.name == name && allZero(p.values)) return true;
    return false;
}

void addScaled(Ozra::float4& to, const Ozra::float4& v, float w)
{
    to.x += v.x * w;
    to.y += v.y * w;
    to.z += v.z * w;
    to.w += v.w * w;
}

}  // namespace

ScenePropsManager::ScenePropsManager(SetLoader loader) : loader_(std::move(loader))
{
    // Only a manager that finds the table empty fills it; one built after releaseEffectTable does
    // so again. Without a renderer the entries are still added, with null effects that update
    // passes over.
    if (!table().empty()) return;
    for (const char* name :
         {"Blur", "ColorCorrection", "Glow", "Fog", "Ambient", "SSAO", "MotionBlur", "MotionBlur2", "DepthOfField"})
        table().push_back({name, makeEffect(name)});
}

ScenePropsManager::~ScenePropsManager() = default;

const std::vector<ScenePropsManager::TableEntry>& ScenePropsManager::effectTable() { return table(); }

Ozra_render::IRenderTexture* ScenePropsManager::blendColourCube() { return chosenColourCube(); }

void ScenePropsManager::releaseEffectTable()
{
    for (TableEntry& entry : table()) delete entry.effect;
    table().clear();
    chosenColourCube() = nullptr;
}

// An index stays valid because new sets go at the end. The loader's outcome is not looked at, so a
// path that did not load stays listed with what the loader left in it and is not tried again.
int32_t ScenePropsManager::getOrLoad(const std::string& path)
{
    for (size_t i = 0; i < sets_.size(); ++i)
        if (sets_[i].path == path) return int32_t(i);
    auto params = std::make_unique<ScenePropsParams>();
    if (loader_) loader_(path, *params);
    sets_.push_back({path, std::move(params)});
    return int32_t(sets_.size() - 1);
}

// Set -1 empties the slot; any other index out of range leaves the slot as it was. The slot keeps
// a plain pointer, which survives growth of sets_ because each params object is allocated
// separately.
void ScenePropsManager::setSlot(int slot, int set, float weight)
{
    if (slot < 0 || slot >= kSlotCount) return;
    if (set == -1) {
        slots_[slot] = {};
        return;
    }
    if (set < 0 || size_t(set) >= sets_.size()) return;
    slots_[slot] = {weight, sets_[size_t(set)].params.get()};
}

// Swaps the effect inside its table entry, so a pointer taken from the table earlier no longer
// matches it.
void ScenePropsManager::remakeColourCorrection()
{
    for (TableEntry& entry : table()) {
        if (entry.name != "ColorCorrection") continue;
        if (entry.effect) Ozra_render::releaseRenderResource(entry.effect);
        entry.effect = makeEffect("ColorCorrection");
    }
}

void ScenePropsManager::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.link(key);
    store.pushObject(this, "ScenePropsManager");
    for (const Set& set : sets_) {
        store.pushObject(set.params.get(), "ScenePropsParams");
        if (!store.hasLink(uintptr_t(set.params.get()))) store.link(uintptr_t(set.params.get()));
    }
    // Entry 0 is the slot count; slot i then has its weight at 1 + 2i and its set at 2 + 2i, so
    // slot 1 uses entries 3 and 4. restore reads by these positions.
    store.putInt(key, kSlotCount);
    for (const Slot& slot : slots_) {
        store.putInt(key, std::bit_cast<int32_t>(slot.weight));
        // The set's whole address: two sets may share the lower half of theirs.
        store.putInt64(key, slot.params ? int64_t(uintptr_t(slot.params)) : -1);
    }
}

// Objects are taken in the order save pushed them, the manager first and then each set, so the
// sets must have been loaded in the same order as when saved. Without a store the slots are just
// emptied.
void ScenePropsManager::restore(StateStore* store)
{
    remakeColourCorrection();
    if (!store) {
        for (Slot& slot : slots_) slot = {};
        return;
    }
    const uintptr_t key = store->nextObject();
    if (!store->isLinked(key)) store->setLink(key, uintptr_t(this));
    if (!store->hasEntry(key)) return;
    for (const Set& set : sets_) {
        const uintptr_t saved = store->nextObject();
        if (!store->isLinked(saved)) store->setLink(saved, uintptr_t(set.params.get()));
    }
    // Slots beyond the saved count end up empty, and saved ones beyond kSlotCount are not read.
    const int count = std::clamp(store->readInt(key, 0), 0, kSlotCount);
    for (int i = 0; i < kSlotCount; ++i) {
        slots_[i] = {};
        if (i >= count) continue;
        const int64_t id = store->readInt64(key, 2 + 2 * i);
        slots_[i].weight = store->readFloat(key, 1 + 2 * i);
        slots_[i].params = id == -1 ? nullptr : reinterpret_cast<ScenePropsParams*>(store->getLink(uintptr_t(id)));
    }
}

// Weights are divided by their sum: with 0.75 and 0.25, a vector value of 4 in the first set and 8
// in the second gives 3 + 2 = 5. The first set holding an effect supplies a scaled copy, and later
// sets add to it.
void ScenePropsManager::blendEffects(ScenePropsParams& out)
{
    Ozra_render::IRenderTexture*& cube = chosenColourCube();
    cube = nullptr;
    float sum = 0.0f;
    float largest = 0.0f;
    for (const Slot& s : slots_) {
        sum += s.weight;
        largest = std::max(largest, s.weight);
    }
    // Nothing has weight, so out stays empty and the division below is avoided.
    if (sum == 0.0f) return;
    out.effects.reserve(slots_[0].params ? slots_[0].params->effects.size() : 0);

    for (const Slot& s : slots_) {
        const float w = s.weight / sum;
        if (w == 0.0f || !s.params) continue;
        for (const EffectSettings& e : s.params->effects) {
            EffectSettings* d = out.findEffect(e.name);
            if (!d) {
                EffectSettings copy{e.name, e.parameters};
                for (EffectParameter& p : copy.parameters) {
                    if (p.type == EffectParameter::kVector && !isEnabledSwitch(p.name)) {
                        p.values = {p.values.x * w, p.values.y * w, p.values.z * w, p.values.w * w};
                    }
                }
                if (e.name == "ColorCorrection") {
                    for (const EffectParameter& p : e.parameters)
                        if (p.name == "color_cube") cube = p.texture;
                }
                out.effects.push_back(std::move(copy));
                continue;
            }
            // Merged by position: a later set adds to a parameter only at the same place.
            if (d->parameters.size() < e.parameters.size()) {
                for (const EffectParameter& p : e.parameters) {
                    const bool known = std::any_of(d->parameters.begin(), d->parameters.end(),
                                                   [&](const EffectParameter& q) { return q.name == p.name; });
                    if (!known) d->parameters.push_back(p);
                }
            }
            const size_t common = std::min(d->parameters.size(), e.parameters.size());
            for (size_t j = 0; j < common; ++j) {
                EffectParameter& dj = d->parameters[j];
                const EffectParameter& ej = e.parameters[j];
                // Textures cannot be averaged, so the cube comes from the set with the largest
                // weight; on a tie the later slot replaces the earlier.
                if (dj.name == "color_cube" && s.weight == largest) {
                    dj = ej;
                    cube = dj.texture;
                }
                if (dj.name != ej.name) continue;
                if (isEnabledSwitch(dj.name))
                    dj.values.x = ej.values.x;
                else if (dj.type == EffectParameter::kVector)
                    addScaled(dj.values, ej.values, w);
            }
        }
    }
}

// Needs a set in slot 0, which update checks first. A disabled sun there is returned as it is,
// whatever the other slots hold. Weights are used undivided here, unlike in blendEffects, so they
// should add up to 1: elevations 30 and 60 at 0.5 each give 45.
SunSettings ScenePropsManager::blendSun() const
{
    SunSettings sun = slots_[0].params->sun;
    if (!sun.enabled) return sun;
    const auto fields = [](SunSettings& s) {
        // The enabled flag and the cascades are absent from this list, so they stay those of slot
        // 0.
        return std::array<float*, 13>{&s.red,   &s.green,  &s.blue,   &s.alpha,       &s.multiplier,
                                      &s.red2,  &s.green2, &s.blue2,  &s.alpha2,      &s.multiplier2,
                                      &s.elevation, &s.azimuth, &s.shadowDistance};
    };
    for (float* f : fields(sun)) *f *= slots_[0].weight;
    for (int i = 1; i < kSlotCount; ++i) {
        const Slot& s = slots_[i];
        if (!s.params || s.weight == 0.0f || !s.params->sun.enabled) continue;
        SunSettings other = s.params->sun;
        const auto from = fields(other);
        const auto to = fields(sun);
        for (size_t k = 0; k < from.size(); ++k) *to[k] += *from[k] * s.weight;
    }
    sun.filterRadius = 1.0f;
    return sun;
}

void ScenePropsManager::update(float, std::vector<Ozra_render::RenderEffect*>& effects, SunSettings& sun, float& near,
                               float& far, float& lod)
{
    if (!slots_[0].params) return;
    ScenePropsParams blended;
    blendEffects(blended);

    // A new colour cube makes the colour-correction effect anew.
    if (chosenColourCube() != lastColourCube_) {
        // Must come before the parameters are sent, since the new effect has received none, and
        // before the list is rebuilt, so that it picks up the new pointer.
        remakeColourCorrection();
        lastColourCube_ = chosenColourCube();
    }

    effects.clear();
    for (const EffectSettings& e : blended.effects) {
        // Fog or ambient light whose blended value is exactly 0 in all four components is left out
        // of the frame's list.
        if (e.name == "Fog" && hasZeroParameter(e, "distance.max_amount")) continue;
        if (e.name == "Ambient" && hasZeroParameter(e, "color")) continue;
        Ozra_render::RenderEffect* effect = nullptr;
        for (const TableEntry& entry : table())
            if (entry.name == e.name) {
                effect = entry.effect;
                break;
            }
        if (!effect) continue;
        for (const EffectParameter& p : e.parameters) {
            if (p.type == EffectParameter::kVector)
                effect->setVectorParam(p.name.c_str(), p.values);
            else if (p.type == EffectParameter::kTexture)
                effect->setTextureParam(p.name.c_str(), p.texture);
        }
        effects.push_back(effect);
    }

    sun = blendSun();
    // These are not blended: they jump to the target's values when it moves into slot 0.
    near = slots_[0].params->near;
    far = slots_[0].params->far;
    lod = slots_[0].params->lodMultiplier;
    // The blended set holds no images of its own: its textures belong to the loaded sets.
}

bool ScenePropsFade::setSceneProps(ScenePropsManager& manager, const std::string& path)
{
    currentSet = manager.getOrLoad(path);
    blending = false;
    manager.setSlot(0, currentSet, 1.0f);
    return true;
}

// Takes the name without its extension, unlike setSceneProps. The fade starts at the next
// updateSceneProps; with 0 seconds the rate is infinite and the clamp there brings progress to 1
// in one step.
void ScenePropsFade::blendToSceneProps(ScenePropsManager& manager, const std::string& name, float seconds)
{
    blendDuration = seconds;
    blendElapsed = 0.0f;
    blendRate = 1.0f / seconds;
    blendProgress = 0.0f;
    targetSet = manager.getOrLoad(name + ".scnprop");
}

void ScenePropsFade::updateSceneProps(ScenePropsManager& manager, MySceneProperties& props, float dt)
{
    if (targetSet == -1) {
        manager.setSlot(0, currentSet, 1.0f);
    } else {
        blending = true;
        // Elapsed time is tested before it grows, so full weight is held before the handover. With
        // a duration of 1 and steps of 0.25, progress reaches 1 in the fourth update, the fifth
        // repeats it and the sixth hands over.
        if (blendDuration >= blendElapsed) {
            blendProgress = std::min(1.0f, blendProgress + blendRate * dt);
            manager.setSlot(0, currentSet, 1.0f - blendProgress);
            manager.setSlot(1, targetSet, blendProgress);
            blendElapsed += dt;
        } else {
            // The target moves to slot 0 because the manager takes the distances and the base sun
            // from there; slot 1 is emptied so that the set is not counted twice.
            manager.setSlot(0, targetSet, 1.0f);
            manager.setSlot(1, -1, 0.0f);
            currentSet = targetSet;
            targetSet = -1;
        }
    }
    manager.update(dt, props.effects, props.sun, props.near, props.far, props.lodMultiplier);
}
