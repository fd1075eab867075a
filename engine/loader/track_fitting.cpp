/*
 * Thins an animation channel with one key per frame down to keys from which the other frames can
 * be interpolated within a tolerance. The compress methods for scale, translation and rotation all
 * end in fit, which picks one of three strategies by the class's number, sweeps out keys their
 * neighbours cover, appends the result and checks it against every frame. FitTrack carries the
 * channel and the error measure these steps share. The return value is the number of bytes saved,
 * or 0 when nothing was fitted or the check failed.
 */
#include "engine/loader/track_fitting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engineslowlevel/corelib/common/log.h"

namespace Ozra {

float LinearMethod::extent(int32_t node, std::size_t frame) const
{
    // A node or frame without a recorded extent counts as 1, which leaves its error unscaled.
    if (!extents_ || node < 0 || std::size_t(node) >= extents_->size()) return 1;
    const std::vector<float>& list = (*extents_)[std::size_t(node)];
    return frame < list.size() ? list[frame] : 1;
}

// One channel of one node being fitted: interpolation, errors, the clean-up sweep and the check.
template <class T>
struct FitTrack {
    static constexpr std::size_t kComponents = sizeof(T) / sizeof(float);
    static constexpr bool kScale = kComponents == 1, kRotation = kComponents == 4;
    // A kept key also stores its 16-bit frame number: 4 bytes become 6, 12 become 14 and 16 become
    // 18.
    static constexpr int32_t kKeyBytes = int32_t(sizeof(T)), kKeptBytes = int32_t(sizeof(T)) + 2;
    using Values = std::array<float, kComponents>;

    const LinearMethod& method;
    float tolerance;
    int32_t node;
    const std::vector<T>& keys;

    static Values values(const T& v)
    {
        Values out;
        std::memcpy(out.data(), &v, sizeof v);
        return out;
    }

    // The value between kept keys a (frame fa) and b (frame fb) at frame f.
    Values interpolate(std::size_t fa, std::size_t fb, std::size_t f) const
    {
        // fb must be greater than fa, or this divides by zero. Frame 5 between 4 and 8 gives t =
        // 0.25.
        const float t = float(f - fa) / float(fb - fa);
        Values a = values(keys[fa]), b = values(keys[fb]), out;
        if constexpr (kRotation) {
            // q and -q are the same rotation; a negative dot product means the blend would take
            // the long way round, so b is negated first.
            double d = 0;
            for (std::size_t i = 0; i < 4; ++i) d += double(a[i]) * double(b[i]);
            if (d < 0)
                for (float& c : b) c = -c;
        }
        for (std::size_t i = 0; i < kComponents; ++i) out[i] = a[i] + t * (b[i] - a[i]);
        // A linear blend of unit quaternions can be shorter than 1, so it is scaled back; length 0
        // would divide by zero.
        if constexpr (kRotation) {
            double length = 0;
            for (float c : out) length += double(c) * double(c);
            length = std::sqrt(length);
            if (length > 0)
                for (float& c : out) c = float(double(c) / length);
        }
        return out;
    }

    // The error of x against the key of frame f, weighted with the extent of frame weightFrame.
    float error(const Values& x, std::size_t f, std::size_t weightFrame) const
    {
        const Values y = values(keys[f]);
        // Unweighted, the error is the largest difference of a single component, for a rotation
        // too, and extents play no part.
        if (!method.weighted()) {
            float worst = 0;
            for (std::size_t i = 0; i < kComponents; ++i) worst = std::max(worst, std::fabs(x[i] - y[i]));
            return worst;
        }
        if constexpr (kScale) return float(std::fabs(double(x[0]) - double(y[0])) * method.extent(node, weightFrame));
        if constexpr (kRotation) {
            double d = 0;
            for (std::size_t i = 0; i < 4; ++i) d += double(x[i]) * double(y[i]);
            // The angle between the rotations in radians, times the extent: a dot product of 0.5
            // gives 2 * acos(0.5), about 2.094. The absolute value treats q and -q alike, and min
            // stops rounding from passing acos a value above 1, which gives NaN.
            return float(2 * std::acos(std::min(std::fabs(d), 1.0)) * method.extent(node, weightFrame));
        }
        // Translations are measured by plain distance, without the extent.
        double sum = 0;
        for (std::size_t i = 0; i < kComponents; ++i) sum += (double(x[i]) - double(y[i])) * (double(x[i]) - double(y[i]));
        return float(std::sqrt(sum));
    }
    bool fits(float e) const { return e <= tolerance; }
    // Every frame strictly between fa and fb fits the interpolation between them.
    bool spanFits(std::size_t fa, std::size_t fb) const
    {
        for (std::size_t f = fa + 1; f < fb; ++f)
            if (!fits(error(interpolate(fa, fb, f), f, f))) return false;
        return true;
    }

    // Drops chosen keys that the keys around them already cover.
    void sweep(std::vector<uint32_t>& kept) const
    {
        if (kept.size() < 3) return;
        std::vector<uint32_t> out{kept[0]};
        uint32_t reference = kept[0];
        // reference moves only when a key is kept, and spanFits tests the original frames, so
        // dropped keys stay covered. With 0, 4, 8, 12 chosen, if 0 to 8 fits then 4 goes, and 8 is
        // judged by the span 0 to 12.
        for (std::size_t i = 1; i + 1 < kept.size(); ++i) {
            if (spanFits(reference, kept[i + 1])) continue;
            out.push_back(kept[i]);
            reference = kept[i];
        }
        out.push_back(kept.back());
        kept = std::move(out);
    }

    // Every frame reproduced within the tolerance; the first that is not is logged.
    bool check(const std::vector<uint32_t>& kept) const
    {
        std::size_t next = 0;  // the first kept frame at or after f
        for (std::size_t f = 0; f < keys.size(); ++f) {
            while (next < kept.size() && kept[next] < f) ++next;
            if (next < kept.size() && kept[next] == f) continue;
            float e;
            // Outside the kept range the nearest end key is held. fit does not get here, since its
            // strategies and sweep keep the first and last frame.
            if (next == kept.size()) e = error(values(keys[kept.back()]), f, f);
            else if (next == 0) e = error(values(keys[kept[0]]), f, f);
            else e = error(interpolate(kept[next - 1], kept[next], f), f, f);
            if (!fits(e)) {
                logPrintf(programLog(), "i: %d error: %.7f, scal: %.7f\n", int(f), double(tolerance), double(e));
                return false;
            }
        }
        return true;
    }
};

namespace {

template <class T>
std::vector<uint32_t> insertWorst(const FitTrack<T>& t)
{
    const std::size_t n = t.keys.size();
    std::vector<uint8_t> marks(n, 0);
    marks[0] = marks[n - 1] = 1;
    for (std::size_t round = 0; round + 2 < n; ++round) {
        std::size_t worst = 0, before = 0;
        float worstError = -1;
        for (std::size_t f = 1; f + 1 < n; ++f) {
            if (marks[f]) {
                before = f;
                continue;
            }
            std::size_t after = f + 1;
            while (!marks[after]) ++after;
            const float e = t.error(t.interpolate(before, after, f), f, f);
            if (e > worstError) worstError = e, worst = f;
        }
        // worst stays 0 when no unmarked frame is left; frame 0 is marked from the start and
        // cannot be a real choice.
        if (!worst || t.fits(worstError)) break;
        marks[worst] = 1;
    }
    std::vector<uint32_t> kept;
    for (std::size_t f = 0; f < n; ++f)
        if (marks[f]) kept.push_back(uint32_t(f));
    return kept;
}

template <class T>
std::vector<uint32_t> removeCheapest(const FitTrack<T>& t)
{
    const std::size_t n = t.keys.size();
    std::vector<uint8_t> marks(n, 1);
    for (;;) {
        // With this start and a strict comparison, a key whose removal costs exactly the tolerance
        // stays, and a tolerance of 0 removes none.
        float best = t.tolerance;
        std::size_t choice = 0;
        std::size_t p = 0;
        for (std::size_t c = 1; c + 1 < n; ++c) {
            if (!marks[c]) continue;
            std::size_t q = c + 1;
            while (!marks[q]) ++q;
            bool candidate = true;
            float cost = 0;
            // Frames removed earlier are tested again along with c, so errors cannot build up over
            // the passes. fits uses each frame's own extent, cost the extent at c.
            for (std::size_t f = p + 1; f < q && candidate; ++f) {
                const auto x = t.interpolate(p, q, f);
                candidate = t.fits(t.error(x, f, f));
                cost = std::max(cost, t.error(x, f, c));
            }
            if (candidate && cost < best) best = cost, choice = c;
            p = c;
        }
        if (!choice) break;
        marks[choice] = 0;
    }
    std::vector<uint32_t> kept;
    for (std::size_t f = 0; f < n; ++f)
        if (marks[f]) kept.push_back(uint32_t(f));
    return kept;
}

template <class T>
void subdivide(const FitTrack<T>& t, std::vector<uint8_t>& marks, std::size_t s, std::size_t e)
{
    while (e - s >= 2) {
        std::size_t f = s + 1;
        while (f < e && t.fits(t.error(t.interpolate(s, e, f), f, f))) ++f;
        if (f == e) return;
        // The split is at the middle, not at the frame that failed. For 0 to 9 it marks 4,
        // recurses into 0 to 4 and loops on with 4 to 9; a distance of at least 2 keeps m strictly
        // between s and e.
        const std::size_t m = (s + e) / 2;
        marks[m] = 1;
        subdivide(t, marks, s, m);
        s = m;
    }
}

template <class T>
std::vector<uint32_t> midpoints(const FitTrack<T>& t)
{
    const std::size_t n = t.keys.size();
    std::vector<uint8_t> marks(n, 0);
    marks[0] = marks[n - 1] = 1;
    subdivide(t, marks, 0, n - 1);
    std::vector<uint32_t> kept;
    for (std::size_t f = 0; f < n; ++f)
        if (marks[f]) kept.push_back(uint32_t(f));
    return kept;
}

// The order matters: FittingMethod<K> casts K - 1 to a Kind, and the log adds 1 again.
enum class Kind { k1, k2, k3 };

// Chooses, writes the outputs, sweeps, checks and returns the profit.
template <class T>
int32_t fit(Kind kind, const LinearMethod& method, float tolerance, int32_t node, const std::vector<T>& keys,
            std::vector<T>& values, std::vector<uint16_t>& frames)
{
    // 65536 keys still pass, as the last frame is then 65535. Outside 4 to 65536 the outputs are
    // left untouched.
    const std::size_t n = keys.size();
    // Frame numbers are stored in 16 bits.
    if (n < 4 || n > 65536) return 0;
    const FitTrack<T> track{method, tolerance, node, keys};
    std::vector<uint32_t> kept =
        kind == Kind::k1 ? insertWorst(track) : kind == Kind::k2 ? removeCheapest(track) : midpoints(track);
    const std::size_t chosen = kept.size();
    track.sweep(kept);
    for (uint32_t f : kept) {
        values.push_back(keys[f]);
        frames.push_back(uint16_t(f));
    }
    if (!track.check(kept)) {
        logPrintf(programLog(), "Method%d: correctness error!\n", int(kind) + 1);
        return 0;
    }
    // Kind::k1 is charged for its keys before the sweep, the others for those left after it. 100
    // rotations with 10 counted give 1600 - 180 = 1420; 4 scales all counted give 16 - 24 = -8, so
    // the result can be negative.
    const std::size_t counted = kind == Kind::k1 ? chosen : kept.size();
    return int32_t(n) * FitTrack<T>::kKeyBytes - int32_t(counted) * FitTrack<T>::kKeptBytes;
}

}  // namespace

template <int K>
int32_t FittingMethod<K>::compressScale(float tolerance, int32_t node, const std::vector<float>& keys,
                                        std::vector<float>& values, std::vector<uint16_t>& frames)
{
    return fit(Kind(K - 1), *this, tolerance, node, keys, values, frames);
}

template <int K>
int32_t FittingMethod<K>::compressTranslation(float tolerance, int32_t node, const std::vector<float3>& keys,
                                              std::vector<float3>& values, std::vector<uint16_t>& frames)
{
    return fit(Kind(K - 1), *this, tolerance, node, keys, values, frames);
}

template <int K>
int32_t FittingMethod<K>::compressRotation(float tolerance, int32_t node, const std::vector<quat>& keys,
                                           std::vector<quat>& values, std::vector<uint16_t>& frames)
{
    return fit(Kind(K - 1), *this, tolerance, node, keys, values, frames);
}

// The member templates are defined in this source file, so other files can link only to the
// instances named here.
template class FittingMethod<1>;
template class FittingMethod<2>;
template class FittingMethod<3>;

}  // namespace Ozra
