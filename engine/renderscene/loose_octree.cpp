#include "engine/renderscene/loose_octree.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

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

    // The frustum's coverage of a node's loose cube: -1 outside, 0 crossing, 1 inside.
    float coverage(const Node* n) const { return frustum->coverage(n->loose); }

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
        root_.children[i] = c;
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
    void* memory = std::malloc(sizeof(Block) + sizeof(CullEntry*) * size_t(capacity));
    if (!memory) throw std::bad_alloc();
    auto* b = new (memory) Block{};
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
    if (old->count) std::memcpy(b->entries(), old->entries(), sizeof(CullEntry*) * size_t(old->count));
    linkAfter(old, b);
    unlink(old);
    std::free(old);
    n->block = b;
    n->capacity = capacity;
}

void LooseOctree::append(Node* n, CullEntry* e)
{
    if (n->block->count == n->capacity) growBlock(n, (2 * n->capacity + 2) | 1);
    n->block->entries()[n->block->count++] = e;
    e->node = n;
}

void LooseOctree::removeFromList(Node* n, CullEntry* e)
{
    CullEntry** list = n->block->entries();
    for (int32_t i = 0; i < n->block->count; ++i) {
        if (list[i] != e) continue;
        list[i] = list[--n->block->count];
        return;
    }
}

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
    n->children[octant] = c;
    linkChildBlock(n, c);
    return c;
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
                    list[i] = list[--n->block->count];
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
    ++root_.count;
    insertFrom(&root_, entry);
}

bool LooseOctree::mayCollapse(const Node* n)
{
    return n->depth > 1 && n->count < 8 && n->count + n->parent->block->count < kSplitCount;
}

void LooseOctree::update(CullEntry* entry)
{
    Node* p = nodeOf(entry);
    if (!p) {
        insert(entry);
        return;
    }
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
        parent->block->entries()[parent->block->count++] = e;
        e->node = parent;
    }
    unlink(n->block);
    std::free(n->block);
    delete n;
}

void LooseOctree::collectAll(uint32_t key, VisibleLists& lists, int kindMask)
{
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
    const QueryState q{key, &lists, viewBits, kindMask, &frustum};
    const float c = q.coverage(&root_);
    if (c >= 0.0f) queryNode(&root_, q, int(activeShadows_.size()), c);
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

void LooseOctree::queryNode(const Node* n, const QueryState& q, int shadowCount, float c)
{
    if (sortShadows(activeShadows_, shadowCount, n->looseSphere)) return;
    if (c > 0.0f) {
        queryInside(n, q, shadowCount);
        return;
    }
    CullEntry* const* list = n->block->entries();
    for (int32_t i = 0, count = n->block->count; i < count; ++i) {
        CullEntry* e = list[i];
        if (!e->enabled || !(e->kind & q.kindMask)) continue;
        if (q.frustum->planeDistance(e->sphere) < 0.0f || hidden(activeShadows_, shadowCount, e->sphere)) continue;
        q.collect(e);
    }
    // Children out of the frustum are dropped here, before a call is made for them.
    for (const Node* child : n->children) {
        if (!child) continue;
        const float cc = q.coverage(child);
        if (cc >= 0.0f) queryNode(child, q, shadowCount, cc);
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
        for (int32_t i = 0; i < b->count && left > 0; ++i, --left) {
            CullEntry* e = b->entries()[i];
            if (e->enabled && (e->kind & q.kindMask)) q.collect(e);
        }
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

bool LooseOctree::checkConsistency() const
{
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
        for (int32_t i = 0; i < n->block->count; ++i) {
            const CullEntry* e = const_cast<Block*>(n->block)->entries()[i];
            if (e->node != n || (n != &root_ && !fitsLoose(n, e->sphere))) ok = false;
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
