/*
 * Gives menu elements their placement, draws them under their parents and tracks which of them
 * exist. The constructor turns a screen rectangle into one relative to the parent, and reset
 * builds the local transform from it. drawElement then combines transforms and opacities on the
 * way down the tree. The live set, under its mutex, and the atomic generation counter are shared
 * by all elements.
 */
#include "game/menu/elements/menu_elem_base.h"

#include <xmmintrin.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "game/menu/elements/menu_animated_elem.h"

namespace T_Menu {

namespace {

float axisLength(const Ozra::float3x4& m, int column)
{
    return std::sqrt(m(0, column) * m(0, column) + m(1, column) * m(1, column) + m(2, column) * m(2, column));
}

void scaleAxis(Ozra::float3x4& m, int column, float length)
{
    const float old = axisLength(m, column);
    // An axis of no length has no direction to stretch, and the division below would fail.
    if (old == 0.0f) return;
    for (int row = 0; row < 3; ++row) m(row, column) *= length / old;
}

std::atomic<uint64_t> g_treeGeneration{0};
std::mutex g_liveMutex;
// Built on first use, so it is ready for whichever element comes first. Callers hold g_liveMutex.
std::unordered_set<const void*>& liveSet()
{
    static std::unordered_set<const void*> set;
    return set;
}

}  // namespace

// Compares the address without reading through it, so a stale pointer may be passed. The answer
// holds only until another thread destroys the element.
bool isLiveElement(const void* p)
{
    std::lock_guard lock(g_liveMutex);
    return p && liveSet().count(p) != 0;
}

std::vector<ElemBase*> liveElements()
{
    std::lock_guard lock(g_liveMutex);
    std::vector<ElemBase*> out;
    out.reserve(liveSet().size());
    for (const void* p : liveSet()) out.push_back(static_cast<ElemBase*>(const_cast<void*>(p)));
    return out;
}

// Relaxed order is enough for noticing a change, but the counter does not publish other data
// between threads.
uint64_t menuTreeGeneration() { return g_treeGeneration.load(std::memory_order_relaxed); }
void bumpMenuTreeGeneration() { g_treeGeneration.fetch_add(1, std::memory_order_relaxed); }

// Runs after the derived destructors, so an element still counts as live during them. Component
// deletes its children there, before this non-recursive mutex is locked.
ElemBase::~ElemBase()
{
    bumpMenuTreeGeneration();
    std::lock_guard lock(g_liveMutex);
    liveSet().erase(this);
}

ElemBase::ElemBase(const MenuRect& nodeRect, AnimatedElem* parent, float fixedAspect)
    : parent_(parent), rect_(nodeRect)
{
    sourceRect_ = parent ? rectInFrame(static_cast<ElemBase*>(parent)->rect_, nodeRect) : nodeRect;
    // A layer of no height has no ratio of its own: it counts as square.
    const float aspect = sourceRect_.width / sourceRect_.height;
    // A zero width is replaced by 1 as well, because fitToAspect divides by the ratio: 200 by 100
    // gives 2, 0 by 100 gives 1.
    rectAspect_ = std::isfinite(aspect) && aspect != 0.0f ? aspect : 1.0f;
    fixedAspect_ = fixedAspect != 0.0f ? fixedAspect : rectAspect_;
    fullscreenStretch_ = false;
    ElemBase::reset();
    std::lock_guard lock(g_liveMutex);
    liveSet().insert(this);
}

void ElemBase::reset()
{
    depth_ = 0.0f;
    stretchMode_ = 3;
    fitAlignX_ = 1;
    fitAlignY_ = 1;
    visible_ = true;
    opacity_ = 1.0f;
    local_ = rectTransform(parent_ ? rectInFrame(static_cast<ElemBase*>(parent_)->rect_, rect_) : rect_);
}

// A rectangle at (10, 20) of 100 by 40 gets axes of 50 and 20 and centre (60, 40), so (-1, -1)
// lands on (10, 20) and (1, 1) on (110, 60).
Ozra::float3x4 ElemBase::rectTransform(const MenuRect& r)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    m(0, 0) = r.width * 0.5f;
    m(1, 1) = r.height * 0.5f;
    m(0, 3) = r.x + r.width * 0.5f;
    m(1, 3) = r.y + r.height * 0.5f;
    return m;
}

// Uses the local transforms as stored, without the aspect fit that drawElement applies.
Ozra::float3x4 ElemBase::worldTransform() const
{
    if (!parent_) return local_;
    Ozra::float3x4 out;
    Ozra::float3x4::multiply(out, static_cast<const ElemBase*>(parent_)->worldTransform(), local_);
    return out;
}

const ElemBase* ElemBase::root() const
{
    const ElemBase* e = this;
    while (e->parent_) e = e->parent_;
    return e;
}

Ozra::float3x4 fitToAspect(const Ozra::float3x4& local, float aspect)
{
    Ozra::float3x4 m = local;
    const float x = axisLength(m, 0), y = axisLength(m, 1);
    // Only ever shrinks: with both axes 100, aspect 2 cuts y to 50 and aspect 0.5 cuts x to 50.
    if (aspect * y >= x) scaleAxis(m, 1, x / aspect);
    else scaleAxis(m, 0, aspect * y);
    return m;
}

bool isDrawableTransform(const Ozra::float3x4& m)
{
    // Runs for every element of every frame: one row per register.
    const __m128 r0 = _mm_loadu_ps(m.m), r1 = _mm_loadu_ps(m.m + 4), r2 = _mm_loadu_ps(m.m + 8);
    // x·0 is NaN exactly when x is infinite or NaN.
    const __m128 zero = _mm_setzero_ps();
    const __m128 probe = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r0, zero), _mm_mul_ps(r1, zero)), _mm_mul_ps(r2, zero));
    if (_mm_movemask_ps(_mm_cmpunord_ps(probe, probe)) != 0) return false;
    // An axis (one of the first three columns) has length 0 only when all its entries are 0.
    const __m128 zeroes = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(r0, zero), _mm_cmpeq_ps(r1, zero)), _mm_cmpeq_ps(r2, zero));
    // The mask leaves out the fourth lane, the translation, which may well be zero.
    return (_mm_movemask_ps(zeroes) & 0x7) == 0;
}

void drawElement(ElemBase& element, const Ozra::float3x4& parentWorld, float parentOpacity)
{
    // Hiding a component hides its subtree too, since its children are drawn from its draw.
    if (!element.isVisible()) return;
    Ozra::float3x4 world;
    if (element.fixedAspect() != element.rectAspect())
        Ozra::float3x4::multiply(world, parentWorld, fitToAspect(element.localTransform(), element.fixedAspect()));
    else
        Ozra::float3x4::multiply(world, parentWorld, element.localTransform());
    if (!isDrawableTransform(world)) return;
    element.draw(world, element.opacity() * parentOpacity);
}

}  // namespace T_Menu
