#include "engine/renderscene/loose_octree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/maths/simd.h"
#include "engine/renderscene/scene_visibility.h"

namespace Ozra::RenderScene {

namespace {

constexpr float kLoose = 1.5f;
constexpr float kSqrt3 = 1.7320507764816284f;

LooseOctree::Node* nodeOf(const CullEntry* e) { return static_cast<LooseOctree::Node*>(e->node); }

// The sphere lies in the node's loose cube: |c - centre| <= half * 1.5 - radius on every axis.
bool fitsLoose(const LooseOctree::Node* n, const float4& s)
{
    const float l = n->half * kLoose - s.w;
    return std::fabs(s.x - n->centre.x) <= l && std::fabs(s.y - n->centre.y) <= l && std::fabs(s.z - n->centre.z) <= l;
}

bool centreOnAxisFits(float c, float centre, float half) { return centre - half < c && c <= centre + half; }

bool fits(const LooseOctree::Node* n, const float4& s)
{
    return centreOnAxisFits(s.x, n->centre.x, n->half) && centreOnAxisFits(s.y, n->centre.y, n->half) &&
           centreOnAxisFits(s.z, n->centre.z, n->half) && fitsLoose(n, s);
}

// Places the node's cube and fills its loose cube and bounding sphere.
void setCube(LooseOctree::Node* n, const float3& centre, float half)
{
    n->centre = centre;
    n->half = half;
    const float l = half * kLoose;
    n->loose = {{centre.x - l, centre.y - l, centre.z - l}, {centre.x + l, centre.y + l, centre.z + l}};
    n->looseSphere = {centre.x, centre.y, centre.z, l * kSqrt3};
}

int octantOf(const float3& d) { return 4 * (d.x > 0.0f) + 2 * (d.y > 0.0f) + (d.z > 0.0f); }

}  // namespace

struct LooseOctree::QueryState {
    uint32_t key;
    VisibleLists* lists;
    uint8_t viewBits;
    int kindMask;
    const PlaneSet* frustum;
    // The frustum's planes, each coefficient in all four lanes (from the set's transposed copies).
    int planeCount = 0;
    __m128 a[PlaneSet::kMaxPlanes], b[PlaneSet::kMaxPlanes], c[PlaneSet::kMaxPlanes], d[PlaneSet::kMaxPlanes];
    // For the box tests: twice d and the absolute values of a, b and c.
    __m128 d2[PlaneSet::kMaxPlanes], absA[PlaneSet::kMaxPlanes], absB[PlaneSet::kMaxPlanes], absC[PlaneSet::kMaxPlanes];

    QueryState(uint32_t key_, VisibleLists* lists_, uint8_t viewBits_, int kindMask_, const PlaneSet* frustum_)
        : key(key_), lists(lists_), viewBits(viewBits_), kindMask(kindMask_), frustum(frustum_)
    {
        // A set beyond its capacity passes everything (planeCount stays 0); the slots past
        // count hold copies of plane 0, so testing count planes (at least one) is enough.
        if (!frustum->withinCapacity()) return;
        planeCount = frustum->count > 0 ? frustum->count : 1;
        for (int k = 0; k < planeCount; ++k) {
            const float* t = &frustum->planes[8 + (k / 4) * 4].x + k % 4;
            a[k] = _mm_set1_ps(t[0]);
            b[k] = _mm_set1_ps(t[4]);
            c[k] = _mm_set1_ps(t[8]);
            d[k] = _mm_set1_ps(t[12]);
            const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
            d2[k] = _mm_add_ps(d[k], d[k]);
            absA[k] = _mm_and_ps(a[k], absMask);
            absB[k] = _mm_and_ps(b[k], absMask);
            absC[k] = _mm_and_ps(c[k], absMask);
        }
    }

    // The frustum's coverage of a node's loose cube: -1 outside, 0 crossing, 1 inside.
    float coverage(const Node* n) const { return frustum->coverage(n->loose); }

    // The planes a search still tests, one bit each; a node whose loose cube lies wholly on the
    // inner side of a plane passes that plane to nothing below it (its children's cubes and its
    // entries lie within its own). kUntested marks a search that crosses without tests (a set
    // beyond its capacity, whose tests answer "crossing" and "visible" for everything).
    static constexpr unsigned kUntested = 1u << 8;
    unsigned allPlanes() const { return planeCount ? (1u << planeCount) - 1u : kUntested; }

    // The node's children's loose cubes against the planes: bits by octant of the children wholly
    // outside one, and for each child the planes its cube crosses (0: wholly inside). The
    // arithmetic is PlaneSet::coverage's, lane-wise.
    void childCoverage(const Node* n, unsigned planes, unsigned& outside, uint32_t childPlanes[8]) const
    {
        outside = 0;
        const __m128 eps = _mm_set1_ps(2e-6f);
        const __m128i untested = _mm_set1_epi32(int(planes & kUntested));
        for (int group = 0; group < 2; ++group) {
            const int at = 4 * group;
            if (!((n->childMask >> at) & 15u)) continue;
            const __m128 sx = _mm_load_ps(&n->childSum[0][at]), sy = _mm_load_ps(&n->childSum[1][at]);
            const __m128 sz = _mm_load_ps(&n->childSum[2][at]);
            const __m128 ex = _mm_load_ps(&n->childSize[0][at]), ey = _mm_load_ps(&n->childSize[1][at]);
            const __m128 ez = _mm_load_ps(&n->childSize[2][at]);
            __m128 out = _mm_setzero_ps();
            __m128i crossed = untested;
            for (unsigned m = planes & 255u; m; m &= m - 1u) {
                const int k = std::countr_zero(m);
                const __m128 centre = simd::dot4(a[k], b[k], c[k], d2[k], sx, sy, sz);
                const __m128 reach =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(absA[k], ex), _mm_mul_ps(absB[k], ey)), _mm_mul_ps(absC[k], ez));
                out = _mm_or_ps(out, _mm_cmplt_ps(_mm_add_ps(centre, reach), eps));
                const __m128i cross = _mm_castps_si128(_mm_cmplt_ps(_mm_sub_ps(centre, reach), eps));
                crossed = _mm_or_si128(crossed, _mm_and_si128(cross, _mm_set1_epi32(1 << k)));
            }
            outside |= unsigned(_mm_movemask_ps(out)) << at;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(childPlanes + at), crossed);
        }
    }

    // A packet of four sphere copies (x of the four at s, y at s + 4, ...): bit k set when sphere
    // k is not wholly outside one of the planes. The arithmetic is PlaneSet::planeDistance's, lane-wise.
    unsigned inside4(const float* s, unsigned planes) const
    {
        return inside4(_mm_load_ps(s), _mm_load_ps(s + 4), _mm_load_ps(s + 8),
                       _mm_xor_ps(_mm_load_ps(s + 12), _mm_set1_ps(-0.0f)), planes);
    }
    unsigned inside4(__m128 x, __m128 y, __m128 z, __m128 negR, unsigned planes) const
    {
        __m128 out = _mm_setzero_ps();
        for (unsigned m = planes & 255u; m; m &= m - 1u) {
            const int k = std::countr_zero(m);
            out = _mm_or_ps(out, _mm_cmplt_ps(simd::dot4(a[k], b[k], c[k], d[k], x, y, z), negR));
        }
        return ~unsigned(_mm_movemask_ps(out)) & 15u;
    }

    // One sphere, as inside4 tests a packet.
    bool inside(const float4& s, unsigned planes) const
    {
        return inside4(_mm_set1_ps(s.x), _mm_set1_ps(s.y), _mm_set1_ps(s.z), _mm_set1_ps(-s.w), planes) & 1u;
    }

    // Appends the owner once per key; a second find with the same key adds its view bits.
    void collect(CullEntry* e) const
    {
        if (e->stamp == key) {
            e->viewBits |= viewBits;
            return;
        }
        e->stamp = key;
        e->viewBits = viewBits;
        lists->lists[listOfKind(e->kind)].push_back(e->owner);
    }
};

LooseOctree::LooseOctree(const AABB& bounds)
{
    head_.next = &tail_;
    tail_.prev = &head_;
    root_.owner = this;
    setCube(&root_, (bounds.min + bounds.max) * 0.5f, 1e8f);
    root_.capacity = 5;
    root_.block = newBlock(5);
    linkAfter(&head_, root_.block);
    const float3 extent = (bounds.max - bounds.min) * 0.5f;
    const float h = std::fmax(extent.x, std::fmax(extent.y, extent.z)) * 0.5f;
    Block* last = root_.block;
    for (int i = 0; i < 8; ++i) {
        auto* c = new Node;
        c->owner = this;
        c->parent = &root_;
        c->octant = int16_t(i);
        c->depth = 1;
        setCube(c, root_.centre + float3{(i & 4) ? h : -h, (i & 2) ? h : -h, (i & 1) ? h : -h}, h);
        c->capacity = 5;
        c->block = newBlock(5);
        linkAfter(last, c->block);
        last = c->block;
        attachChild(&root_, c);
    }
}

LooseOctree::~LooseOctree()
{
    for (Node*& c : root_.children) {
        if (!c) continue;
        deleteSubtree(c);
        c = nullptr;
    }
    unlink(root_.block);
    std::free(root_.block);
}

LooseOctree::Block* LooseOctree::newBlock(int32_t capacity)
{
    static_assert(sizeof(Block) <= Block::kHeaderSize);
    const int32_t lanes = Block::lanesFor(capacity);
    size_t size = Block::kHeaderSize + sizeof(float) * 4 * size_t(lanes) + sizeof(CullEntry*) * size_t(capacity);
    size = (size + Block::kAlignment - 1) & ~(Block::kAlignment - 1);
    void* memory = std::aligned_alloc(Block::kAlignment, size);
    if (!memory) throw std::bad_alloc();
    std::memset(memory, 0, size);
    auto* b = new (memory) Block{};
    b->lanes = lanes;
    return b;
}

void LooseOctree::linkAfter(Block* after, Block* b)
{
    b->prev = after;
    b->next = after->next;
    after->next->prev = b;
    after->next = b;
}

void LooseOctree::unlink(Block* b)
{
    b->prev->next = b->next;
    b->next->prev = b->prev;
}

// Keeps the block list in pre-order: after the parent when no earlier sibling exists, else
// before the next node that follows the child's subtree.
void LooseOctree::linkChildBlock(Node* parent, Node* child)
{
    bool earlierSibling = false;
    for (int i = 0; i < child->octant; ++i) earlierSibling |= parent->children[i] != nullptr;
    if (!earlierSibling) {
        linkAfter(parent->block, child->block);
        return;
    }
    const Node* at = parent;
    int from = child->octant + 1;
    while (at) {
        for (int i = from; i < 8; ++i) {
            if (at->children[i]) {
                linkAfter(at->children[i]->block->prev, child->block);
                return;
            }
        }
        from = at->octant + 1;
        at = at->parent;
    }
    linkAfter(tail_.prev, child->block);
}

void LooseOctree::growBlock(Node* n, int32_t capacity)
{
    Block* old = n->block;
    Block* b = newBlock(capacity);
    b->count = old->count;
    if (old->count) {
        std::memcpy(b->entries(), old->entries(), sizeof(CullEntry*) * size_t(old->count));
        std::memcpy(b->spheres(), old->spheres(), sizeof(float) * 4 * size_t(Block::lanesFor(old->count)));
    }
    linkAfter(old, b);
    unlink(old);
    std::free(old);
    n->block = b;
    n->capacity = capacity;
    if (n->parent) n->parent->childBlocks[n->octant] = b;
}

void LooseOctree::append(Node* n, CullEntry* e)
{
    if (n->block->count == n->capacity) growBlock(n, (2 * n->capacity + 2) | 1);
    n->block->put(n->block->count++, e);
    e->node = n;
}

void LooseOctree::removeFromList(Node* n, CullEntry* e) { n->block->removeAt(e->index); }

LooseOctree::Node* LooseOctree::makeChild(Node* n, int octant, const float3& centre, float half)
{
    auto* c = new Node;
    c->owner = this;
    c->parent = n;
    c->octant = int16_t(octant);
    c->depth = int16_t(n->depth + 1);
    setCube(c, centre, half);
    c->capacity = 5;
    c->block = newBlock(5);
    attachChild(n, c);
    linkChildBlock(n, c);
    return c;
}

void LooseOctree::attachChild(Node* parent, Node* child)
{
    const int i = child->octant;
    parent->children[i] = child;
    parent->childMask |= 1u << i;
    parent->childBlocks[i] = child->block;
    const float lo[3] = {child->loose.min.x, child->loose.min.y, child->loose.min.z};
    const float hi[3] = {child->loose.max.x, child->loose.max.y, child->loose.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        parent->childSum[axis][i] = lo[axis] + hi[axis];
        parent->childSize[axis][i] = hi[axis] - lo[axis];
    }
}

void LooseOctree::insertFrom(Node* n, CullEntry* e)
{
    const float3 c = e->sphere.xyz();
    for (;;) {
        const float3 d = c - n->centre;
        const int octant = octantOf(d);
        if (Node* child = n->children[octant]) {
            if (fitsLoose(child, e->sphere)) {
                ++child->count;
                n = child;
                continue;
            }
        } else if (n->block->count + (nodeOf(e) == n ? 0 : 1) >= kSplitCount && n->depth < kMaxDepth) {
            const float h = n->half * 0.5f;
            const float3 o{d.x > 0.0f ? h : -h, d.y > 0.0f ? h : -h, d.z > 0.0f ? h : -h};
            const float l = h * kLoose - e->sphere.w;
            const float3 r = d - o;
            if (-l < r.x && r.x < l && -l < r.y && r.y < l && -l < r.z && r.z < l) {
                Node* child = makeChild(n, octant, n->centre + o, h);
                ++child->count;
                insertFrom(child, e);
                // Entries of this list that fit the new cell move down into it.
                CullEntry** list = n->block->entries();
                for (int32_t i = 0; i < n->block->count;) {
                    CullEntry* k = list[i];
                    if (!fits(child, k->sphere)) {
                        ++i;
                        continue;
                    }
                    ++child->count;
                    k->node = nullptr;
                    n->block->removeAt(i);
                    insertFrom(child, k);
                }
                return;
            }
        }
        break;
    }
    if (nodeOf(e) == n) return;
    if (Node* old = nodeOf(e)) removeFromList(old, e);
    append(n, e);
}

void LooseOctree::insert(CullEntry* entry)
{
    settle();
    entry->moved = 0;
    ++root_.count;
    insertFrom(&root_, entry);
}

bool LooseOctree::mayCollapse(const Node* n)
{
    return n->depth > 1 && n->count < 8 && n->count + n->parent->block->count < kSplitCount;
}

void LooseOctree::refresh(CullEntry* entry)
{
    settle();
    if (Node* p = nodeOf(entry)) p->block->putSphere(entry->index, entry);
}

// Moves go through a short ring: a move's node line is fetched when it comes in, its block's line
// half-way along, and it is placed when it leaves, so that the misses of several moves overlap.
void LooseOctree::update(CullEntry* entry)
{
    Node* p = nodeOf(entry);
    if (!p) {
        insert(entry);
        return;
    }
    if (entry->moved) return;
    entry->moved = 1;
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    if (moveCount_ == kMoveRing) {
        placeMove(moves_[moveHead_]);
        moveHead_ = (moveHead_ + 1) % kMoveRing;
        --moveCount_;
    }
    moves_[(moveHead_ + moveCount_) % kMoveRing] = entry;
    ++moveCount_;
    if (moveCount_ > kMoveRing / 2) prefetchBlockLine(moves_[(moveHead_ + moveCount_ - 1 - kMoveRing / 2) % kMoveRing]);
}

void LooseOctree::prefetchBlockLine(const CullEntry* e)
{
    const Node* p = nodeOf(e);
    if (p && !e->wideCopy) __builtin_prefetch(p->block->sphereAt(e->index), 1);
}

void LooseOctree::placeMoves()
{
    for (uint32_t i = 0; i < moveCount_; ++i) prefetchBlockLine(moves_[(moveHead_ + i) % kMoveRing]);
    const uint32_t head = moveHead_, count = moveCount_;
    moveHead_ = moveCount_ = 0;
    for (uint32_t i = 0; i < count; ++i) placeMove(moves_[(head + i) % kMoveRing]);
}

void LooseOctree::placeMove(CullEntry* e)
{
    e->moved = 0;
    Node* p = nodeOf(e);
    if (!p || !staysIn(p, e->sphere))
        move(e);
    else if (!e->wideCopy)
        p->block->widen(e->index, e);
}

// An entry stays in its node while the node's loose cube holds its sphere: a move does not take
// it down into a child it now fits (it goes as deep as it fits when it next leaves the cube), so
// that entries wobbling across a child's face are not moved to and fro; where an entry is kept
// does not change what a query finds. The root, whose eight cells are fixed, hands an entry down
// to the cell that now holds it.
bool LooseOctree::staysIn(const Node* p, const float4& s) const
{
    if (!fitsLoose(p, s)) return false;
    if (p != &root_) return true;
    const float3 d = s.xyz() - p->centre;
    const int octant = octantOf(d);
    if (!(p->childMask >> octant & 1u)) return true;
    return !fitsLoose(p->children[octant], s);
}

void LooseOctree::move(CullEntry* entry)
{
    Node* p = nodeOf(entry);
    if (!p) {
        ++root_.count;
        insertFrom(&root_, entry);
        return;
    }
    p->block->putSphere(entry->index, entry);
    if (fits(p, entry->sphere)) {
        insertFrom(p, entry);
        return;
    }
    --p->count;
    removeFromList(p, entry);
    entry->node = nullptr;
    Node* collapseAt = mayCollapse(p) ? p : nullptr;
    for (Node* q = p->parent; q; q = q->parent) {
        if (!q->parent || fits(q, entry->sphere)) {
            insertFrom(q, entry);
            if (collapseAt) collapse(collapseAt);
            return;
        }
        --q->count;
        if (mayCollapse(q)) collapseAt = q;
    }
}

void LooseOctree::erase(CullEntry* entry)
{
    settle();
    Node* p = nodeOf(entry);
    if (!p) return;
    removeFromList(p, entry);
    entry->node = nullptr;
    Node* collapseAt = nullptr;
    for (Node* n = p; n; n = n->parent) {
        --n->count;
        if (mayCollapse(n)) collapseAt = n;
    }
    if (collapseAt) collapse(collapseAt);
}

void LooseOctree::deleteSubtree(Node* n)
{
    for (Node* c : n->children)
        if (c) deleteSubtree(c);
    unlink(n->block);
    std::free(n->block);
    delete n;
}

// Moves every entry of the subtree into the parent's list and deletes the subtree.
void LooseOctree::collapse(Node* n)
{
    Node* parent = n->parent;
    parent->children[n->octant] = nullptr;
    parent->childMask &= ~(1u << n->octant);
    std::vector<CullEntry*> gathered;
    gathered.reserve(size_t(n->count));
    for (const Block* b = n->block; int32_t(gathered.size()) < n->count && b != &tail_; b = b->next) {
        CullEntry* const* list = const_cast<Block*>(b)->entries();
        for (int32_t i = 0; i < b->count && int32_t(gathered.size()) < n->count; ++i) gathered.push_back(list[i]);
    }
    for (Node*& c : n->children) {
        if (!c) continue;
        deleteSubtree(c);
        c = nullptr;
    }
    const int32_t needed = parent->block->count + int32_t(gathered.size());
    if (needed > parent->capacity) growBlock(parent, needed);
    for (CullEntry* e : gathered) {
        parent->block->put(parent->block->count++, e);
        e->node = parent;
    }
    unlink(n->block);
    std::free(n->block);
    delete n;
}

void LooseOctree::collectAll(uint32_t key, VisibleLists& lists, int kindMask)
{
    settle();
    int32_t left = root_.count;
    for (Block* b = root_.block; left > 0 && b != &tail_; b = b->next) {
        for (int32_t i = 0; i < b->count && left > 0; ++i, --left) {
            CullEntry* e = b->entries()[i];
            if (e->stamp == key || !(e->kind & kindMask)) continue;
            e->stamp = key;
            lists.lists[listOfKind(e->kind)].push_back(e->owner);
        }
    }
}

void LooseOctree::querySphere(uint32_t key, const float4& sphere, VisibleLists& lists, int kindMask)
{
    settle();
    querySphereNode(&root_, key, sphere, lists, kindMask);
}

void LooseOctree::querySphereNode(const Node* n, uint32_t key, const float4& sphere, VisibleLists& lists, int kindMask)
{
    if (AABB::testSphere(n->loose, sphere) == 0) return;
    for (int32_t i = 0; i < n->block->count; ++i) {
        CullEntry* e = n->block->entries()[i];
        if (e->stamp == key || !(e->kind & kindMask) || sphereVsSphere(e->sphere, sphere) == 0) continue;
        e->stamp = key;
        lists.lists[listOfKind(e->kind)].push_back(e->owner);
    }
    for (const Node* c : n->children)
        if (c) querySphereNode(c, key, sphere, lists, kindMask);
}

void occluderShadow(const ConvexVolume& occluder, const float4& eye, ConvexVolume& out)
{
    out.clear();
    const size_t n = occluder.planes.size();
    std::vector<uint8_t> front(n);
    for (size_t i = 0; i < n; ++i) {
        front[i] = planeDot(occluder.planes[i], eye.xyz()) + occluder.planes[i].w * (eye.w - 1.0f) < 0.0f;
        if (front[i]) out.planes.push_back(occluder.planes[i]);
    }
    for (const ConvexVolume::Edge& edge : occluder.edges) {
        if (edge.plane0 >= n || edge.plane1 >= n || front[edge.plane0] == front[edge.plane1]) continue;
        if (edge.vertex0 >= occluder.vertices.size() || edge.vertex1 >= occluder.vertices.size()) continue;
        const float3 a = occluder.vertices[edge.vertex0], b = occluder.vertices[edge.vertex1];
        const float3 t = eye.xyz() - b * eye.w;
        const float3 normal = normalizeSafe(cross(t, b - a));
        float4 plane{normal.x, normal.y, normal.z, -dot(normal, a)};
        if (planeDot(plane, occluder.centre) < 0.0f) plane = {-plane.x, -plane.y, -plane.z, -plane.w};
        out.planes.push_back(plane);
    }
    if (!out.planes.empty())
        while (out.planes.size() < 6) out.planes.push_back(out.planes[0]);
}

void LooseOctree::buildShadows(uint32_t key, const CullView& view, const float4x4& viewProjection)
{
    cacheKey_ = key;
    cacheBuilt_ = true;
    shadowCache_.clear();
    if (occluders_.count() == 0) return;
    float4x4 inverse = viewProjection;
    float4x4::inverse(inverse);
    float3 up = projected(inverse, {0.0f, 1.0f, 1.0f}) - projected(inverse, {0.0f, 0.0f, 1.0f});
    up = normalizeSafe(up);
    occluders_.forEach([&](int32_t id, OccluderRecord& o) {
        const float3 c = o.sphere.xyz();
        const float3 reach = up * (o.sphere.w * 0.5f);
        const float3 a = projected(viewProjection, c - reach), b = projected(viewProjection, c + reach);
        const float3 diff = b - a;
        if (dot(diff, diff) <= 0.14374f) return;
        shadowCache_.push_back({id, {}});
        occluderShadow(o.volume, view.eye, shadowCache_.back().shadow);
    });
}

void LooseOctree::queryWithOccluders(uint32_t key, const CullView& view, const float4x4& viewProjection,
                                     const PlaneSet& frustum, VisibleLists& lists, uint8_t viewBits, int kindMask)
{
    settle();
    if (!cacheBuilt_ || key != cacheKey_) buildShadows(key, view, viewProjection);
    activeShadows_.clear();
    for (const ShadowEntry& s : shadowCache_) {
        if (!occluders_.isUsed(s.id)) continue;
        const OccluderRecord& o = occluders_[s.id];
        if (frustum.planeDistance(o.sphere) < 0.0f || frustum.testVolume(o.volume) == 0) continue;
        // The eye inside an occluder sees nothing.
        if (s.shadow.planes.empty()) return;
        activeShadows_.push_back(&s.shadow);
    }
    const QueryState q(key, &lists, viewBits, kindMask, &frustum);
    const float c = q.coverage(&root_);
    if (c >= 0.0f) queryNode(&root_, q, int(activeShadows_.size()), c > 0.0f ? 0u : q.allPlanes());
}

namespace {

// True when one of the first n shadows hides the whole sphere.
bool hidden(const std::vector<const ConvexVolume*>& shadows, int n, const float4& sphere)
{
    for (int i = 0; i < n; ++i)
        if (shadows[size_t(i)]->sphereCoverage(sphere) > 0.0f) return true;
    return false;
}

// Drops the shadows that cannot hide anything in the sphere (moved past the first n); true when one hides it all.
bool sortShadows(std::vector<const ConvexVolume*>& shadows, int& n, const float4& sphere)
{
    for (int i = 0; i < n;) {
        const float v = shadows[size_t(i)]->sphereCoverage(sphere);
        if (v > 0.0f) return true;
        if (v < 0.0f) {
            std::swap(shadows[size_t(i)], shadows[size_t(n - 1)]);
            --n;
            continue;
        }
        ++i;
    }
    return false;
}

}  // namespace

void LooseOctree::queryNode(const Node* n, const QueryState& q, int shadowCount, unsigned planes)
{
    if (sortShadows(activeShadows_, shadowCount, n->looseSphere)) return;
    if (planes == 0) {
        queryInside(n, q, shadowCount);
        return;
    }
    // The sphere copies are tested four at a time, 64 entries per round; only the entries they
    // pass are read, fetched together first.
    Block* b = n->block;
    CullEntry* const* list = b->entries();
    const float* spheres = b->spheres();
    for (int32_t first = 0, count = b->count; first < count; first += 64) {
        const int32_t n64 = std::min(count - first, int32_t(64));
        uint64_t pass = 0;
        for (int32_t i = 0; i < n64; i += 4) pass |= uint64_t(q.inside4(spheres + 4 * (first + i), planes)) << i;
        if (n64 < 64) pass &= (uint64_t(1) << n64) - 1u;
        for (uint64_t p = pass; p; p &= p - 1u)
            _mm_prefetch(reinterpret_cast<const char*>(list[first + std::countr_zero(p)]), _MM_HINT_T0);
        for (; pass; pass &= pass - 1u) {
            CullEntry* e = list[first + std::countr_zero(pass)];
            if (e->wideCopy) {
                // Moved since its copy was last tight: tested on its own sphere, and its copy made
                // tight again, so that the next queries test it four at a time once more.
                b->putSphere(e->index, e);
                if (!q.inside(e->sphere, planes)) continue;
            }
            if (!e->enabled || !(e->kind & q.kindMask) || hidden(activeShadows_, shadowCount, e->sphere)) continue;
            q.collect(e);
        }
    }
    // Children out of the frustum are dropped here, all tested at once, before a call is made for them.
    unsigned outside;
    uint32_t childPlanes[8];
    q.childCoverage(n, planes, outside, childPlanes);
    const unsigned visit = n->childMask & ~outside;
    for (unsigned left = visit; left; left &= left - 1u) {
        const int i = std::countr_zero(left);
        _mm_prefetch(reinterpret_cast<const char*>(n->children[i]) + 64, _MM_HINT_T0);
        const char* block = reinterpret_cast<const char*>(n->childBlocks[i]);
        for (int line = 0; line < 3; ++line) _mm_prefetch(block + 64 * line, _MM_HINT_T0);
    }
    for (unsigned left = visit; left; left &= left - 1u) {
        const int i = std::countr_zero(left);
        queryNode(n->children[i], q, shadowCount, childPlanes[i]);
    }
}

void LooseOctree::queryInside(const Node* n, const QueryState& q, int shadowCount)
{
    if (shadowCount == 0) {
        collectSubtree(n, q);
        return;
    }
    if (sortShadows(activeShadows_, shadowCount, n->looseSphere)) return;
    for (int32_t i = 0; i < n->block->count; ++i) {
        CullEntry* e = n->block->entries()[i];
        if (!e->enabled || !(e->kind & q.kindMask)) continue;
        if (e->stamp == q.key || !hidden(activeShadows_, shadowCount, e->sphere)) q.collect(e);
    }
    for (const Node* child : n->children)
        if (child) queryInside(child, q, shadowCount);
}

void LooseOctree::collectSubtree(const Node* n, const QueryState& q)
{
    int32_t left = n->count;
    for (Block* b = n->block; left > 0 && b != &tail_; b = b->next) {
        CullEntry* const* list = b->entries();
        const int32_t count = std::min(b->count, left);
        for (int32_t i = 0; i < count && i < 8; ++i) _mm_prefetch(reinterpret_cast<const char*>(list[i]), _MM_HINT_T0);
        for (int32_t i = 0; i < count; ++i) {
            if (i + 8 < count) _mm_prefetch(reinterpret_cast<const char*>(list[i + 8]), _MM_HINT_T0);
            CullEntry* e = list[i];
            if (e->enabled && (e->kind & q.kindMask)) q.collect(e);
        }
        left -= count;
    }
}

int32_t LooseOctree::addOccluder(const ConvexVolume& volume)
{
    return occluders_.insert({volume, volume.boundingSphere()});
}

void LooseOctree::setOccluder(int32_t id, const ConvexVolume& volume)
{
    if (!occluders_.isUsed(id)) return;
    occluders_[id].volume = volume;
    occluders_[id].sphere = volume.boundingSphere();
}

void LooseOctree::removeOccluder(int32_t id) { occluders_.remove(id); }

bool LooseOctree::checkConsistency()
{
    settle();
    // Every subtree's entries are the count entries following its block; each points back to its node.
    bool ok = true;
    int32_t total = 0;
    std::vector<const Node*> stack{&root_};
    const Block* expected = root_.block;
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (n->block != expected) ok = false;
        expected = n->block->next;
        int32_t sum = n->block->count;
        Block* b = n->block;
        for (int32_t i = 0; i < b->count; ++i) {
            const CullEntry* e = b->entries()[i];
            if (e->node != n || e->index != i || e->moved || (n != &root_ && !fitsLoose(n, e->sphere))) ok = false;
            const float* s = b->sphereAt(i);
            const float copy[4] = {s[0], s[4], s[8], s[12]};
            if (e->wideCopy ? !std::isinf(s[12]) : std::memcmp(copy, &e->sphere, sizeof copy) != 0) ok = false;
        }
        for (int i = 7; i >= 0; --i)
            if (n->children[i]) stack.push_back(n->children[i]);
        for (const Node* c : n->children) {
            if (!c) continue;
            if (c->parent != n) ok = false;
            sum += c->count;
        }
        if (sum != n->count) ok = false;
        total += n->block->count;
    }
    return ok && expected == &tail_ && total == root_.count;
}

}  // namespace Ozra::RenderScene
