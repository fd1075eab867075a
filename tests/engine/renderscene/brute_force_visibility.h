// The least visibility: every placed entry is tested against the frustum, plus the global
// table. The spatial tree, zones and portals are checked against it.
#pragma once

#include <unordered_map>
#include <vector>

#include "engine/renderscene/scene_visibility.h"

namespace renderscene_test {

using namespace Ozra;
using namespace Ozra::RenderScene;

// Keeps pointers it does not own, in a dense array or, for memberships marked global, in a handle
// table. Call advanceKey before culling a new set of views; culls under one key share their
// results.
class BruteForceVisibility {
public:
    void place(ZoneMembership* m, const float4& sphere)
    {
        m->entry->sphere = sphere;
        if (m->zone[0] == ZoneMembership::kManyZones || m->zone[0] == ZoneMembership::kAlwaysGlobal) {
            if (m->slot[0] < 0) m->slot[0] = global_.insert(m);
            return;
        }
        m->zone[0] = ZoneMembership::kEnd;
        // Placing again updates the sphere but adds no second element. The index stored is the
        // size before the push.
        if (placedIndex_.emplace(m, placed_.size()).second) placed_.push_back(m);
    }

    void remove(ZoneMembership* m)
    {
        // zone[0] must still hold a global marker here, or the handle stays in the table.
        if ((m->zone[0] == ZoneMembership::kManyZones || m->zone[0] == ZoneMembership::kAlwaysGlobal) && m->slot[0] >= 0) {
            global_.remove(m->slot[0]);
            m->slot[0] = -1;
        }
        auto it = placedIndex_.find(m);
        if (it == placedIndex_.end()) return;
        size_t at = it->second;
        placedIndex_.erase(it);
        // The last element fills the gap: removing A from A, B, C leaves C, B and changes C's
        // index from 2 to 0. Without the test, removing the last element would enter its erased
        // pointer again.
        if (at + 1 != placed_.size()) {
            placed_[at] = placed_.back();
            placedIndex_[placed_[at]] = at;
        }
        placed_.pop_back();
    }

    uint32_t advanceKey()
    {
        // 0 is skipped on wrap-around, so a stamp of 0 never equals a returned key.
        if (++key_ == 0) key_ = 1;
        return key_;
    }

    void cull(const CullView& view, const ViewRegion& region, VisibleLists& lists, uint8_t viewBits, int kindMask)
    {
        PlaneSet frustum;
        regionFrustum(view, region, frustum);
        for (ZoneMembership* m : placed_) {
            CullEntry* e = m->entry;
            if (!e->enabled || !(e->kind & kindMask)) continue;
            if (frustum.planeDistance(e->sphere) < 0.0f) continue;
            collect(e, lists, viewBits);
        }
        global_.forEach([&](int32_t, ZoneMembership* m) {
            CullEntry* e = m->entry;
            if (!e->enabled || !(e->kind & kindMask) || frustum.testSphere(e->sphere) == 0) return;
            collect(e, lists, viewBits);
        });
    }

private:
    void collect(CullEntry* e, VisibleLists& lists, uint8_t viewBits)
    {
        // A later view under the same key adds its bits but no second owner: bits 1 and 2 give 3.
        // The first hit assigns, which drops bits from earlier keys.
        if (e->stamp == key_) {
            e->viewBits |= viewBits;
            return;
        }
        e->stamp = key_;
        e->viewBits = viewBits;
        lists.lists[listOfKind(e->kind)].push_back(e->owner);
    }

    std::vector<ZoneMembership*> placed_;
    std::unordered_map<ZoneMembership*, size_t> placedIndex_;
    HandleTable<ZoneMembership> global_;
    uint32_t key_ = 0;
};

}  // namespace renderscene_test
