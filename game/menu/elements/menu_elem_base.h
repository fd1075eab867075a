// The base of every element of a menu screen: its layout rectangle, draw order,
// visibility, opacity and the local transform that places it in its parent.
//
// A local transform maps the square from -1 to 1 on both axes onto the element's
// area in the parent's frame, where the parent's own area spans -1 to 1.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/menu/values/menu_utils.h"

namespace T_Menu {

class AnimatedElem;

class ElemBase {
public:
    // nodeRect is the element's rectangle in screen units; the parent's own rectangle gives
    // the relative one. fixedAspect 0 keeps the rectangle's own width-to-height ratio.
    ElemBase(const MenuRect& nodeRect, AnimatedElem* parent, float fixedAspect);
    virtual ~ElemBase();
    ElemBase(const ElemBase&) = delete;
    ElemBase& operator=(const ElemBase&) = delete;

    virtual void draw(const Ozra::float3x4& world, float opacity) = 0;
    // 0 unit, 1 component (10 Lua component, 11 screen).
    virtual int kind() const = 0;
    virtual void reset();
    virtual void takeImages() = 0;
    virtual void dropImages() = 0;
    virtual void setVisible(bool visible) { visible_ = visible; }
    bool isVisible() const { return visible_; }

    AnimatedElem* parent() const { return parent_; }
    float depth() const { return depth_; }
    void setDepth(float depth) { depth_ = depth; }
    float opacity() const { return opacity_; }
    void setOpacity(float opacity) { opacity_ = opacity; }
    bool fullscreenStretch() const { return fullscreenStretch_; }
    void setFullscreenStretch(bool on) { fullscreenStretch_ = on; }
    const MenuRect& rect() const { return rect_; }
    const MenuRect& sourceRect() const { return sourceRect_; }
    float fixedAspect() const { return fixedAspect_; }
    float rectAspect() const { return rectAspect_; }

    const Ozra::float3x4& localTransform() const { return local_; }
    void setLocalTransform(const Ozra::float3x4& m) { local_ = m; }
    // Local transform = the square mapped onto r (in the parent's frame).
    void setTransformFromRect(const MenuRect& r) { local_ = rectTransform(r); }
    // The parent's world transform times the local one, up to the root.
    Ozra::float3x4 worldTransform() const;
    // The top-most ancestor (the screen), or this element.
    const ElemBase* root() const;

    // Identity with the x axis half the width, the y axis half the height, the translation
    // at the rectangle's centre.
    static Ozra::float3x4 rectTransform(const MenuRect& r);

protected:
    AnimatedElem* parent_;
    float depth_ = 0.0f;
    MenuRect rect_;
    float fixedAspect_ = 1.0f;
    float rectAspect_ = 1.0f;
    int32_t stretchMode_ = 3;
    int32_t fitAlignX_ = 1;
    int32_t fitAlignY_ = 1;
    bool visible_ = true;
    float opacity_ = 1.0f;
    bool fullscreenStretch_ = false;
    Ozra::float3x4 local_ = Ozra::float3x4::identity();
    MenuRect sourceRect_;
};

// Whether p is an element constructed and not yet destroyed (scripts hand back pointers
// that may be stale). Any thread.
bool isLiveElement(const void* p);
// The live elements, in no particular order (the list is copied first).
std::vector<ElemBase*> liveElements();
// Changes whenever an element is destroyed or a name is added to or taken from a component
// or the screens: lookups by name may keep their answer while it holds. Any thread.
uint64_t menuTreeGeneration();
void bumpMenuTreeGeneration();

// Draws a visible element under its parent: its local transform fitted to its fixed
// aspect, times the parent's world transform, at its opacity times the parent's. An
// element whose transform has a zero or non-finite axis draws nothing.
void drawElement(ElemBase& element, const Ozra::float3x4& parentWorld, float parentOpacity);
// The local transform with its x or y axis shortened so that their lengths have the ratio
// aspect; the translation stays.
Ozra::float3x4 fitToAspect(const Ozra::float3x4& local, float aspect);
// Whether all three axes of m have a finite, non-zero length and its translation is finite.
bool isDrawableTransform(const Ozra::float3x4& m);

}  // namespace T_Menu
