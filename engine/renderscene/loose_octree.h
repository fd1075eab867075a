// A loose octree over a scene's cull entries: a huge root, eight fixed first-level cells,
// cells that split when crowded and merge back when they empty. It answers frustum queries
// (with occluder shadow culling), sphere queries and collect-everything queries, and keeps
// the scene's occluders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/maths/convex_volume.h"
#include "engine/core/maths/geometry.h"
#include "engine/core/maths/maths.h"
#include "engine/renderscene/slot_pool.h"
#include "engine/renderscene/slot_tables.h"

namespace Ozra::RenderScene {

struct CullView;

// The owners a query found, one list per entry kind: mesh instances, lights, portals, zones.
struct VisibleLists {
    std::vector<void*> lists[4];
    void clear()
    {
        for (auto& l : lists) l.clear();
    }
    std::vector<void*>& instances() { return lists[0]; }
    std::vector<void*>& lights() { return lists[1]; }
};

// The list an entry kind (1, 2, 4, 8) goes to.
inline int listOfKind(uint8_t kind) { return kind / 2 - kind / 8; }

struct OccluderRecord {
    ConvexVolume volume;
    float4 sphere;
};

class LooseOctree {
public:
    // Nodes below this depth do not split, so entries piled on one point cannot chain the tree without end.
    static constexpr int kMaxDepth = 32;
    // A list this long (with the entry being added) makes its node split.
    static constexpr int kSplitCount = 16;
    // Moves kept before the oldest is placed.
    static constexpr uint32_t kMoveRing = 32;

    // Entry pointers of one node, linked in pre-order of the nodes. Behind the header: copies of
    // the entries' spheres in packets of four entries (x of the four, then y, z and radius: one
    // cache line each), so that frustum tests read four entries at a time; then the entry
    // pointers. An entry that moves within its node gets an endless radius in its copy once
    // (`wideCopy`), so that its later moves write nothing here and queries test its own sphere.
    struct Block {
        static constexpr size_t kHeaderSize = 64;
        static constexpr size_t kAlignment = 64;
        Block* next;
        Block* prev;
        int32_t count;
        int32_t lanes;  // the capacity rounded up to a multiple of four
        float* spheres() { return reinterpret_cast<float*>(reinterpret_cast<char*>(this) + kHeaderSize); }
        CullEntry** entries() { return reinterpret_cast<CullEntry**>(spheres() + 4 * lanes); }
        static int32_t lanesFor(int32_t capacity) { return (capacity + 3) & ~3; }
        // The x copy of entry i; y, z and radius follow at 4, 8 and 12 floats.
        float* sphereAt(int32_t i) { return spheres() + 16 * (uint32_t(i) >> 2) + (uint32_t(i) & 3u); }
        void putSphere(int32_t i, CullEntry* e)
        {
            float* s = sphereAt(i);
            s[0] = e->sphere.x;
            s[4] = e->sphere.y;
            s[8] = e->sphere.z;
            s[12] = e->sphere.w;
            e->wideCopy = 0;
        }
        void widen(int32_t i, CullEntry* e)
        {
            sphereAt(i)[12] = std::numeric_limits<float>::infinity();
            e->wideCopy = 1;
        }
        // Entry i and its sphere copy.
        void put(int32_t i, CullEntry* e)
        {
            putSphere(i, e);
            entries()[i] = e;
            e->index = i;
        }
        // Fills the place of entry i with the last one.
        void removeAt(int32_t i)
        {
            const int32_t last = --count;
            if (i == last) return;
            float* to = sphereAt(i);
            const float* from = sphereAt(last);
            for (int k = 0; k < 4; ++k) to[4 * k] = from[4 * k];
            entries()[i] = entries()[last];
            entries()[i]->index = i;
        }
    };

    // The fields a move reads (centre, half size, block, child bits) share the first cache line.
    struct alignas(64) Node {
        LooseOctree* owner = nullptr;
        Node* parent = nullptr;
        int16_t octant = 0;
        int16_t depth = 0;
        int32_t count = 0;  // entries in the whole subtree
        float3 centre{0.0f, 0.0f, 0.0f};
        float half = 0.0f;
        Block* block = nullptr;
        int32_t capacity = 0;
        uint32_t childMask = 0;  // a bit per existing child, by octant
        Node* children[8] = {};
        // The loose cube (centre, half size x 1.5) and its bounding sphere, kept for the queries.
        AABB loose{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
        float4 looseSphere{0.0f, 0.0f, 0.0f, 0.0f};
        // The children's loose cubes by octant (min + max and max - min on each axis), so that a
        // query tests all the children in one pass.
        alignas(16) float childSum[3][8] = {};
        alignas(16) float childSize[3][8] = {};
        // The children's blocks, fetched ahead while the first of them is searched.
        Block* childBlocks[8] = {};
    };

    explicit LooseOctree(const AABB& bounds);
    ~LooseOctree();
    LooseOctree(const LooseOctree&) = delete;
    LooseOctree& operator=(const LooseOctree&) = delete;

    void insert(CullEntry* entry);
    // Moves an entry whose sphere changed. The move is kept in a short ring and placed when
    // kMoveRing later moves have come in, or by the next call that reads or changes the tree,
    // whichever is first; an entry moved again meanwhile is placed once, where it last went.
    void update(CullEntry* entry);
    // Takes an entry's changed sphere into its node's list without moving the entry.
    void refresh(CullEntry* entry);
    void erase(CullEntry* entry);

    void collectAll(uint32_t key, VisibleLists& lists, int kindMask);
    void querySphere(uint32_t key, const float4& sphere, VisibleLists& lists, int kindMask);
    void queryWithOccluders(uint32_t key, const CullView& view, const float4x4& viewProjection, const PlaneSet& frustum,
                            VisibleLists& lists, uint8_t viewBits, int kindMask);

    int32_t addOccluder(const ConvexVolume& volume);
    void setOccluder(int32_t id, const ConvexVolume& volume);
    void removeOccluder(int32_t id);
    int32_t occluderCount() const { return occluders_.count(); }

    // The nodes as they stand: moves still kept are not placed yet.
    const Node& root() const { return root_; }
    int32_t size() const { return root_.count; }
    // Places the kept moves, then walks the tree and the block list and checks counts, order,
    // entry back-pointers and sphere copies.
    bool checkConsistency();

private:
    struct ShadowEntry {
        int32_t id;
        ConvexVolume shadow;
    };
    struct QueryState;

    // Places the kept moves (before anything reads or changes the nodes).
    void settle()
    {
        if (moveCount_) placeMoves();
    }
    void placeMoves();
    void placeMove(CullEntry* entry);
    static void prefetchBlockLine(const CullEntry* entry);
    bool staysIn(const Node* p, const float4& sphere) const;
    void move(CullEntry* entry);
    static Block* newBlock(int32_t capacity);
    void linkAfter(Block* after, Block* b);
    static void unlink(Block* b);
    void linkChildBlock(Node* parent, Node* child);
    void growBlock(Node* n, int32_t capacity);
    void append(Node* n, CullEntry* e);
    static void removeFromList(Node* n, CullEntry* e);
    Node* makeChild(Node* n, int octant, const float3& centre, float half);
    static void attachChild(Node* parent, Node* child);
    void insertFrom(Node* n, CullEntry* e);
    void collapse(Node* n);
    void deleteSubtree(Node* n);
    static bool mayCollapse(const Node* n);

    // planes: the frustum planes the node's loose cube crosses (none: wholly inside), found by the caller.
    void queryNode(const Node* n, const QueryState& q, int shadowCount, unsigned planes);
    void queryInside(const Node* n, const QueryState& q, int shadowCount);
    void collectSubtree(const Node* n, const QueryState& q);
    void querySphereNode(const Node* n, uint32_t key, const float4& sphere, VisibleLists& lists, int kindMask);
    void buildShadows(uint32_t key, const CullView& view, const float4x4& viewProjection);

    Node root_;
    // Entries whose sphere changed and that are not placed yet, each once (its `moved` flag
    // set): moveCount_ of them from moveHead_ on, in a ring.
    CullEntry* moves_[kMoveRing] = {};
    uint32_t moveHead_ = 0;
    uint32_t moveCount_ = 0;
    SlotArray<OccluderRecord> occluders_;
    std::vector<ShadowEntry> shadowCache_;
    std::vector<const ConvexVolume*> activeShadows_;
    uint32_t cacheKey_ = 0;
    bool cacheBuilt_ = false;
    Block head_{};
    Block tail_{};
};

// The planes of the space an occluder hides from the eye (a point with w 1, or a direction with w 0).
void occluderShadow(const ConvexVolume& occluder, const float4& eye, ConvexVolume& out);

}  // namespace Ozra::RenderScene
