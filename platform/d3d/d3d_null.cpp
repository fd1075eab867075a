// Null back end of the Direct3D 9 stand-in: every surface in memory, clears
// and copies done on memory, draws recorded, failures and loss injectable.
#include "platform/d3d/d3d_null.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "platform/d3d/d3d_backend.h"

namespace plat::d3d {

// The most permissive profile: resetNullControls installs it, and nullHdrProfile starts from it
// and takes formats away. nullFormatSupported answers from these lists.
NullFormatProfile fullNullProfile()
{
    NullFormatProfile p;
    p.renderTargets = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,     D3DFMT_R5G6B5, D3DFMT_A2R10G10B10,
                       D3DFMT_A16B16G16R16, D3DFMT_A16B16G16R16F, D3DFMT_R16F, D3DFMT_G16R16F,
                       D3DFMT_R32F,     D3DFMT_G32R32F,      D3DFMT_A32B32G32R32F, D3DFMT_L8,
                       D3DFMT_A8,       D3DFMT_NULL};
    p.depthStencils = {D3DFMT_D24S8, D3DFMT_INTZ};
    p.textures = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5,
                  D3DFMT_A4R4G4B4, D3DFMT_X1R5G5B5, D3DFMT_X4R4G4B4, D3DFMT_A8, D3DFMT_L8, D3DFMT_A8L8,
                  D3DFMT_A2R10G10B10, D3DFMT_A2B10G10R10, D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8, D3DFMT_G16R16,
                  D3DFMT_A16B16G16R16, D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_R32F,
                  D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4,
                  D3DFMT_DXT5};
    p.srgbRead = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5};
    p.srgbWrite = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    return p;
}

NullFormatProfile nullHdrProfile(int hdrMode, bool nativeDepth)
{
    NullFormatProfile p = fullNullProfile();
    // Mode 0 loses both high-range targets, mode 4 keeps both, and other modes keep A2R10G10B10
    // only. The textures list is not touched, so the formats can still be sampled.
    if (hdrMode == 0) std::erase(p.renderTargets, D3DFMT_A2R10G10B10);
    if (hdrMode != 4) std::erase(p.renderTargets, D3DFMT_A16B16G16R16F);
    if (!nativeDepth) std::erase(p.depthStencils, D3DFMT_INTZ);
    return p;
}

NullControls& nullControls()
{
    // One set for the whole process, made on first use and shared by all null devices. A setting
    // therefore outlives the device it was meant for until resetNullControls runs.
    static NullControls controls;
    return controls;
}

void resetNullControls()
{
    // Restores the controls only; recorded draws, clears and copies belong to each device's back
    // end and go with clearNullDrawLog.
    NullControls& c = nullControls();
    c.deviceLost = false;
    c.resetAllowed = false;
    c.failCreations = 0;
    c.failDeviceCreation = false;
    c.failLocks = 0;
    c.failFormats.clear();
    c.maxAnisotropy = 16;
    c.maxVertexShader30InstructionSlots = 32768;
    c.profile = fullNullProfile();
}

namespace {

bool listed(const std::vector<D3DFORMAT>& list, D3DFORMAT format)
{
    return std::find(list.begin(), list.end(), format) != list.end();
}

// Takes one from an injected-failure counter; true when a failure was due.
bool consume(std::atomic<int>& counter)
{
    // A failed exchange loads the current count into n and the loop tries again, so two threads
    // cannot take the same failure and the counter does not drop below zero. With a count of 2,
    // exactly the next two calls return true.
    int n = counter.load();
    while (n > 0)
        if (counter.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

float channel(D3DCOLOR color, int shift) { return float((color >> shift) & 0xFF) / 255.0f; }

// Rounds to the nearest step instead of cutting off: channel value 0x80 is 128 / 255 = 0.502,
// which in 5 bits is 15.56 and becomes 16.
uint32_t scaled(float value, uint32_t maximum) { return uint32_t(std::lround(std::clamp(value, 0.0f, 1.0f) * maximum)); }

// Writes a colour in a format's memory layout; returns the bytes written.
size_t packColor(D3DFORMAT format, D3DCOLOR color, uint8_t* out)
{
    float a = channel(color, 24), r = channel(color, 16), g = channel(color, 8), b = channel(color, 0);
    // The helpers index in units of their own size and go through memcpy, as out is a plain byte
    // buffer with no alignment promised.
    auto put16 = [&](int i, uint16_t v) { std::memcpy(out + 2 * i, &v, 2); };
    auto put32 = [&](int i, uint32_t v) { std::memcpy(out + 4 * i, &v, 4); };
    auto putf = [&](int i, float v) { std::memcpy(out + 4 * i, &v, 4); };
    switch (format) {
    case D3DFMT_A8R8G8B8: put32(0, color); return 4;
    // The unused byte is set to FF whatever alpha the colour carries, so pixels compare equal for
    // any alpha.
    case D3DFMT_X8R8G8B8: put32(0, color | 0xFF000000u); return 4;
    // Colour 0xFFFF8000 gives red 31, green 32 (31.6 rounded) and blue 0, packed as 0xFC00.
    case D3DFMT_R5G6B5: put16(0, uint16_t(scaled(r, 31) << 11 | scaled(g, 63) << 5 | scaled(b, 31))); return 2;
    case D3DFMT_A2R10G10B10:
        put32(0, scaled(a, 3) << 30 | scaled(r, 1023) << 20 | scaled(g, 1023) << 10 | scaled(b, 1023));
        return 4;
    case D3DFMT_A16B16G16R16:
        put16(0, uint16_t(scaled(r, 65535)));
        put16(1, uint16_t(scaled(g, 65535)));
        put16(2, uint16_t(scaled(b, 65535)));
        put16(3, uint16_t(scaled(a, 65535)));
        return 8;
    case D3DFMT_A16B16G16R16F:
        put16(0, floatToHalf(r));
        put16(1, floatToHalf(g));
        put16(2, floatToHalf(b));
        put16(3, floatToHalf(a));
        return 8;
    case D3DFMT_R16F: put16(0, floatToHalf(r)); return 2;
    case D3DFMT_G16R16F:
        put16(0, floatToHalf(r));
        put16(1, floatToHalf(g));
        return 4;
    case D3DFMT_R32F: putf(0, r); return 4;
    case D3DFMT_G32R32F:
        putf(0, r);
        putf(1, g);
        return 8;
    case D3DFMT_A32B32G32R32F:
        putf(0, r);
        putf(1, g);
        putf(2, b);
        putf(3, a);
        return 16;
    // Luminance takes the red channel alone; green and blue are not mixed in.
    case D3DFMT_L8: out[0] = uint8_t(scaled(r, 255)); return 1;
    case D3DFMT_A8: out[0] = uint8_t(scaled(a, 255)); return 1;
    // A size of 0 makes fillRect write nothing, which is how a D3DFMT_NULL target passes through a
    // clear.
    default: return 0;
    }
}

void fillRect(D3DSurface& s, const RECT& rect, const uint8_t* pixel, size_t size)
{
    // Clips against this surface's own size, as one clear rectangle goes to several targets. Left
    // and top are used as given and must not be negative.
    int32_t right = std::min<int32_t>(rect.right, int32_t(s.desc_.Width));
    int32_t bottom = std::min<int32_t>(rect.bottom, int32_t(s.desc_.Height));
    if (size == 0 || s.memory_.empty()) return;
    for (int32_t y = rect.top; y < bottom; ++y) {
        uint8_t* row = s.memory_.data() + size_t(y) * size_t(s.pitch_);
        for (int32_t x = rect.left; x < right; ++x) std::memcpy(row + size_t(x) * size, pixel, size);
    }
}

// Back end that works directly on the front end's surface memory. Clears and copies change the
// bytes at once, while a draw is only recorded, so target contents are the same before and after
// it. Each operation is logged under logMutex_, and the null log functions hand out copies of
// those lists.
class NullBackend final : public Backend {
public:
    HRESULT open(const D3DPRESENT_PARAMETERS&) override
    {
        return nullControls().failDeviceCreation ? D3DERR_NOTAVAILABLE : D3D_OK;
    }
    // The front end's memory is the only storage here, which is why createSurface and
    // destroySurface have nothing to do.
    bool keepsMemory(const D3DSurface&) const override { return true; }
    HRESULT createSurface(D3DSurface&) override { return D3D_OK; }
    void destroySurface(D3DSurface&) override {}

    void clear(const D3DDevice::State& state, const RECT& rect, DWORD flags, D3DCOLOR color, float z,
               DWORD stencil) override
    {
        {
            ClearRecord r{0, rect, flags, color, z, stencil, {}, state.depth};
            std::copy(std::begin(state.targets), std::end(state.targets), r.targets);
            std::lock_guard<std::mutex> lock(logMutex_);
            // Ties the clear to its place among the draws: a value of 3 means it came after the
            // third logged draw and before the fourth. It has to be read under the lock together
            // with the push.
            r.drawsBefore = log_.size();
            clears_.push_back(r);
        }
        if (flags & D3DCLEAR_TARGET) {
            for (D3DSurface* target : state.targets) {
                if (!target) continue;
                // Room for the largest layout packColor writes, A32B32G32R32F with 16 bytes.
                uint8_t pixel[16];
                // packColor runs while the arguments are evaluated, so pixel is filled before
                // fillRect reads it.
                fillRect(*target, rect, pixel, packColor(target->desc_.Format, color, pixel));
            }
        }
        D3DSurface* depth = state.depth;
        if (depth && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth->memory_.empty()) {
            // Depth takes the upper 24 bits and stencil the lower 8: z of 1.0 gives 0xFFFFFF00 and
            // 0.5 gives 0x80000000.
            uint32_t zbits = uint32_t(std::lround(std::clamp(z, 0.0f, 1.0f) * 16777215.0f)) << 8;
            int32_t right = std::min<int32_t>(rect.right, int32_t(depth->desc_.Width));
            int32_t bottom = std::min<int32_t>(rect.bottom, int32_t(depth->desc_.Height));
            for (int32_t y = rect.top; y < bottom; ++y) {
                auto* row = depth->memory_.data() + size_t(y) * size_t(depth->pitch_);
                for (int32_t x = rect.left; x < right; ++x) {
                    uint32_t v;
                    // Reads the old value first, so clearing only depth keeps the stencil bits and
                    // clearing only stencil keeps the depth bits.
                    std::memcpy(&v, row + 4 * x, 4);
                    if (flags & D3DCLEAR_ZBUFFER) v = (v & 0xFF) | zbits;
                    if (flags & D3DCLEAR_STENCIL) v = (v & ~0xFFu) | (stencil & 0xFF);
                    std::memcpy(row + 4 * x, &v, 4);
                }
            }
        }
    }

    // Nearest-pixel copy: byte for byte within one format, each pixel through
    // floats between two colour formats.
    void stretchRect(D3DSurface& source, const RECT& sr, D3DSurface& dest, const RECT& dr,
                     D3DTEXTUREFILTERTYPE) override
    {
        {
            std::lock_guard<std::mutex> lock(logMutex_);
            // Logged before the checks below, so a copy that moves no bytes still shows up in
            // nullCopyLog.
            copies_.push_back({log_.size(), &source, sr, &dest, dr});
        }
        const D3DFORMAT from = source.desc_.Format, to = dest.desc_.Format;
        size_t size = formatInfo(from)->bytesPerPixel;
        const size_t destSize = formatInfo(to)->bytesPerPixel;
        if (size == 0 || destSize == 0 || source.memory_.empty() || dest.memory_.empty()) return;
        const bool convert = from != to && isConvertibleColour(from) && isConvertibleColour(to);
        // Without conversion the pixels are moved as raw bytes, which only works when both sizes
        // are equal.
        if (!convert && size != destSize) return;
        int64_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
        int64_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
        for (int64_t y = 0; y < dh; ++y) {
            // Samples at the centre of the destination pixel in integer arithmetic. Shrinking 4
            // rows to 2 reads rows 1 and 3; stretching 2 rows to 4 reads 0, 0, 1, 1. The
            // rectangles are not clipped here, so they must lie inside their surfaces.
            int64_t sy = sr.top + (2 * y + 1) * sh / (2 * dh);
            const uint8_t* srow = source.memory_.data() + size_t(sy) * size_t(source.pitch_);
            uint8_t* drow = dest.memory_.data() + size_t(dr.top + y) * size_t(dest.pitch_);
            for (int64_t x = 0; x < dw; ++x) {
                int64_t sx = sr.left + (2 * x + 1) * sw / (2 * dw);
                if (convert) {
                    float rgba[4];
                    decodePixel(from, srow + size_t(sx) * size, rgba);
                    encodePixel(to, rgba, drow + size_t(dr.left + x) * destSize);
                } else {
                    std::memcpy(drow + size_t(dr.left + x) * size, srow + size_t(sx) * size, size);
                }
            }
        }
    }

    void readRenderTarget(D3DSurface& source, D3DSurface& dest) override
    {
        size_t row = rowBytes(source.desc_.Format, source.desc_.Width);
        // Row length and count come from the source, so dest must have the same format and at
        // least its size. A source without memory leaves dest unchanged.
        for (UINT y = 0; y < source.desc_.Height && !source.memory_.empty(); ++y)
            std::memcpy(dest.memory_.data() + size_t(y) * size_t(dest.pitch_),
                        source.memory_.data() + size_t(y) * size_t(source.pitch_), row);
    }

    HRESULT present(D3DSwapChain&) override { return nullControls().deviceLost ? D3DERR_DEVICELOST : D3D_OK; }

    HRESULT cooperativeLevel() override
    {
        const NullControls& c = nullControls();
        if (!c.deviceLost) return D3D_OK;
        // Follows the Direct3D 9 sequence: a lost device reports D3DERR_DEVICELOST until
        // resetAllowed is set, then D3DERR_DEVICENOTRESET until a reset brings it back.
        return c.resetAllowed ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
    }

    void deviceReset() override
    {
        nullControls().deviceLost = false;
        // Cleared with the loss, so the next injected loss starts at D3DERR_DEVICELOST again.
        nullControls().resetAllowed = false;
    }

    HRESULT createShader(D3DObject& shader, bool vertex, const std::string& blob) override
    {
        // Nothing is compiled; the text is only scanned for the constants it reads, which
        // flagNonFinite checks at each draw. The scan runs before the lock is taken to keep the
        // lock short.
        ShaderReads reads = shaderReadsOf(vertex, blob);
        std::lock_guard<std::mutex> lock(logMutex_);
        reads_[&shader] = std::move(reads);
        return D3D_OK;
    }
    void destroyShader(D3DObject& shader) override
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        reads_.erase(&shader);
        // A later shader may get the same address, and a leftover entry would silence its first
        // message.
        std::erase_if(said_, [&](const auto& key) { return key.first == &shader; });
    }

    void draw(const DrawCall& call) override
    {
        const D3DDevice::State& s = *call.state;
        // The record copies the device state, as later calls change that state and the log is read
        // afterwards.
        DrawRecord r{};
        r.params = call.params;
        if (call.userVertices) {
            auto* bytes = static_cast<const uint8_t*>(call.userVertices);
            // The caller's vertices need only exist during the call, so their bytes are copied: 3
            // vertices with a stride of 20 take 60.
            r.userVertices.assign(bytes, bytes + size_t(call.params.vertexCount) * call.params.userStride);
        }
        r.vertexShader = s.vertexShader;
        r.pixelShader = s.pixelShader;
        r.declaration = s.declaration;
        r.fvf = s.fvf;
        for (UINT i = 0; i < kStreamCount; ++i)
            r.streams[i] = {s.streams[i].buffer, s.streams[i].offset, s.streams[i].stride};
        r.indices = s.indices;
        std::copy(std::begin(s.targets), std::end(s.targets), r.targets);
        r.depth = s.depth;
        r.viewport = s.viewport;
        r.renderStates.assign(std::begin(s.renderStates), std::end(s.renderStates));
        for (size_t i = 0; i < std::size(s.textures); ++i) r.textures[i] = interfaceOf(s.textures[i]);
        // Lays the states of all sampler slots end to end; DrawRecord::samplerState relies on this
        // order.
        for (const auto& sampler : s.samplerStates) r.samplerStates.insert(r.samplerStates.end(), sampler, sampler + kSamplerStateCount);
        collect(s.vertexConstants, s.vertexConstantSet, r.vertexConstants);
        collect(s.pixelConstants, s.pixelConstantSet, r.pixelConstants);
        r.world = s.world;
        r.view = s.view;
        r.projection = s.projection;
        // Taken only now, so the copying above does not block log readers. The two checks below
        // need it for reads_ and said_.
        std::lock_guard<std::mutex> lock(logMutex_);
        flagNonFinite(s.vertexShader, true, s.vertexConstants, s.vertexConstantSet, r.nonFiniteConstants);
        flagNonFinite(s.pixelShader, false, s.pixelConstants, s.pixelConstantSet, r.nonFiniteConstants);
        log_.push_back(std::move(r));
    }

    bool creationFails(D3DFORMAT format) override
    {
        // A listed format fails each time and does not use up failCreations. D3DFMT_UNKNOWN skips
        // the list and depends on the counter alone.
        if (format != D3DFMT_UNKNOWN && listed(nullControls().failFormats, format)) return true;
        return consume(nullControls().failCreations);
    }
    bool lockFails() override { return consume(nullControls().failLocks); }
    bool declarationTypeSupported(uint8_t type) const override
    {
        const auto& bad = nullControls().profile.unsupportedDeclTypes;
        return std::find(bad.begin(), bad.end(), type) == bad.end();
    }

    std::vector<DrawRecord> log()
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        // Returns a copy made under the lock, so a caller can walk it while further draws are
        // recorded.
        return log_;
    }
    std::vector<ClearRecord> clears()
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        return clears_;
    }
    std::vector<CopyRecord> copies()
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        return copies_;
    }
    void clearLog()
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        // The three lists go together because clears and copies store positions in log_. The set
        // said_ stays, so a message already printed is not repeated after this.
        log_.clear();
        clears_.clear();
        copies_.clear();
    }

private:
    // The written registers as runs of consecutive registers.
    template <size_t N>
    static void collect(const float (&values)[N][4], const bool (&written)[N], std::vector<DrawRecord::ConstantRange>& out)
    {
        // Both loops advance the same index. With registers 0, 1, 2 and 8 written, out gets a
        // range at 0 with 12 floats and one at 8 with 4.
        for (size_t i = 0; i < N;) {
            if (!written[i]) {
                ++i;
                continue;
            }
            DrawRecord::ConstantRange range{UINT(i), {}};
            for (; i < N && written[i]; ++i) range.values.insert(range.values.end(), values[i], values[i] + 4);
            out.push_back(std::move(range));
        }
    }

    // The registers a shader reads that hold a non-finite value; each is said
    // once per shader and register. Under logMutex_.
    template <size_t N>
    void flagNonFinite(const D3DObject* shader, bool vertex, const float (&values)[N][4], const bool (&written)[N],
                       std::vector<DrawRecord::NonFiniteConstant>& out)
    {
        // No shader, or one without an entry in reads_, has nothing to check.
        auto it = shader ? reads_.find(shader) : reads_.end();
        if (it == reads_.end()) return;
        for (UINT reg : it->second.registers) {
            // Registers the application has not set are skipped, as are numbers beyond the
            // register file.
            if (reg >= N || !written[reg]) continue;
            const float* v = values[reg];
            if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3])) continue;
            std::string name;
            for (const auto& n : it->second.names)
                if (n.first == reg) name = n.second;
            // The insert succeeds only the first time, which limits the message to one. The added
            // 0x10000 keeps vertex numbers apart from pixel numbers: vs c5 is stored as 0x10005.
            if (said_.insert({shader, reg + (vertex ? 0x10000u : 0u)}).second)
                std::fprintf(stderr, "d3d null: a draw reads a non-finite constant: %s c%u%s%s (%g, %g, %g, %g)\n",
                             vertex ? "vs" : "ps", reg, name.empty() ? "" : " ", name.c_str(), double(v[0]),
                             double(v[1]), double(v[2]), double(v[3]));
            // Unlike the message, the record is made for every draw, so a test sees the constant
            // in each draw it affects.
            out.push_back({vertex, reg, std::move(name)});
        }
    }

    // Not recursive: flagNonFinite runs with it held and must not lock it again.
    std::mutex logMutex_;
    std::map<const D3DObject*, ShaderReads> reads_;           // guarded by logMutex_
    std::set<std::pair<const D3DObject*, UINT>> said_;        // guarded by logMutex_
    std::vector<DrawRecord> log_;      // guarded by logMutex_
    std::vector<ClearRecord> clears_;  // guarded by logMutex_
    std::vector<CopyRecord> copies_;   // guarded by logMutex_
};

NullBackend* nullBackendOf(D3DDevice* device)
{
    // Null for a missing device and for one on another back end; the log functions below then
    // return empty lists.
    return device ? dynamic_cast<NullBackend*>(device->backend_.get()) : nullptr;
}

}  // namespace

bool nullFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)
{
    const NullFormatProfile& p = nullControls().profile;
    // The first matching usage decides alone: a query with both D3DUSAGE_RENDERTARGET and
    // D3DUSAGE_QUERY_SRGBWRITE is answered from srgbWrite, without a look at renderTargets. The
    // resource type plays no part.
    if (usage & D3DUSAGE_QUERY_SRGBREAD) return listed(p.srgbRead, format);
    if (usage & D3DUSAGE_QUERY_SRGBWRITE) return listed(p.srgbWrite, format);
    if (usage & D3DUSAGE_DEPTHSTENCIL) return listed(p.depthStencils, format);
    if (usage & D3DUSAGE_RENDERTARGET) return listed(p.renderTargets, format);
    (void)type;
    return listed(p.textures, format);
}

void nullCaps(D3DCAPS9* caps)
{
    *caps = {};
    // Caps not set here stay zero, so code that looks at another one sees it as absent.
    caps->MaxAnisotropy = nullControls().maxAnisotropy;
    caps->MaxVertexShader30InstructionSlots = nullControls().maxVertexShader30InstructionSlots;
    caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
}

std::unique_ptr<Backend> makeNullBackend() { return std::make_unique<NullBackend>(); }

// Finds the constants a shader reads by scanning its text, not by compiling it. Lines pass through
// a small preprocessor that follows the blob's own defines, and in the lines that remain each VC(
// or PC( followed by a number counts as a read. Register names come from comment lines of the form
// "// @register fog vs c12", which gives 12 the name fog.
ShaderReads shaderReadsOf(bool vertex, const std::string& blob)
{
    ShaderReads out;
    std::set<std::string> defined;
    // Per open conditional: whether the lines around it are in, and whether a branch was taken.
    struct Open {
        bool outerIn;
        bool taken;
    };
    std::vector<Open> open;
    bool in = true;
    std::set<UINT> registers;
    const std::string token = vertex ? "VC(" : "PC(";
    const char* stage = vertex ? "vs" : "ps";
    std::istringstream lines(blob);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first, name;
        words >> first;
        if (first == "//") {
            std::string tag, kind, slot;
            if (words >> tag >> name >> kind >> slot && tag == "@register" && kind == stage && slot.size() > 1 &&
                slot[0] == 'c')
                out.names.push_back({UINT(std::strtoul(slot.c_str() + 1, nullptr, 10)), name});
            // Comment lines are handled before the conditional check, so names are also collected
            // from branches that are left out.
            continue;
        }
        if (!first.empty() && first[0] == '#') {
            words >> name;
            if (first == "#define") {
                if (in) defined.insert(name);
            } else if (first == "#ifdef" || first == "#ifndef" || first == "#if") {
                // The condition of #if is not evaluated and counts as true; #ifdef and #ifndef are
                // looked up among the names defined so far.
                const bool cond = first == "#if" || (defined.count(name) != 0) == (first == "#ifdef");
                open.push_back({in, cond});
                in = in && cond;
            } else if ((first == "#else" || first == "#elif") && !open.empty()) {
                in = open.back().outerIn && !open.back().taken;
                // Whether or not this branch was in, later ones of the same conditional are out.
                // An #elif is treated like #else, without evaluating its condition.
                open.back().taken = true;
            } else if (first == "#endif" && !open.empty()) {
                in = open.back().outerIn;
                open.pop_back();
            }
            continue;
        }
        if (!in) continue;
        // Cuts a trailing comment, so a constant mentioned there is not taken for a read.
        const std::string code = line.substr(0, line.find("//"));
        for (size_t at = code.find(token); at != std::string::npos; at = code.find(token, at + 1)) {
            // The token must start a word: a call to MYVC( or _VC( ends in the same letters but is
            // another name.
            if (at > 0 && (std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_')) continue;
            size_t digits = at + token.size();
            while (digits < code.size() && code[digits] == ' ') ++digits;
            // Only a literal number counts. VC( 12) adds 12, VC(i) adds nothing, and VC(4 + i)
            // adds 4 alone.
            if (digits < code.size() && std::isdigit(static_cast<unsigned char>(code[digits])))
                registers.insert(UINT(std::strtoul(code.c_str() + digits, nullptr, 10)));
        }
    }
    // Going through a set leaves the registers sorted and without duplicates, so flagNonFinite
    // checks each one once per draw.
    out.registers.assign(registers.begin(), registers.end());
    return out;
}

DWORD DrawRecord::samplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const
{
    int slot = D3DDevice::samplerSlot(sampler);
    // Matches the layout draw writes: slot 2 starts at 2 * kSamplerStateCount. A sampler number
    // without a slot reads as 0.
    return slot < 0 ? 0 : samplerStates[size_t(slot) * kSamplerStateCount + type];
}

std::vector<DrawRecord> nullDrawLog(IDirect3DDevice9* device)
{
    NullBackend* b = nullBackendOf(impl(device));
    return b ? b->log() : std::vector<DrawRecord>{};
}

std::vector<ClearRecord> nullClearLog(IDirect3DDevice9* device)
{
    NullBackend* b = nullBackendOf(impl(device));
    return b ? b->clears() : std::vector<ClearRecord>{};
}

std::vector<CopyRecord> nullCopyLog(IDirect3DDevice9* device)
{
    NullBackend* b = nullBackendOf(impl(device));
    return b ? b->copies() : std::vector<CopyRecord>{};
}

void clearNullDrawLog(IDirect3DDevice9* device)
{
    if (NullBackend* b = nullBackendOf(impl(device))) b->clearLog();
}

std::vector<uint8_t> nullSurfaceBytes(IDirect3DSurface9* publicSurface)
{
    const D3DSurface* surface = impl(publicSurface);
    std::vector<uint8_t> out;
    if (!surface || surface->memory_.empty()) return out;
    const D3DSURFACE_DESC& d = surface->desc_;
    size_t row = rowBytes(d.Format, d.Width);
    // Counts rows of blocks for DXT, so compressed surfaces come out whole. The result is in the
    // surface's own format with the pitch padding removed.
    UINT rows = rowCount(d.Format, d.Height);
    out.resize(row * rows);
    for (UINT y = 0; y < rows; ++y)
        std::memcpy(out.data() + y * row, surface->memory_.data() + size_t(y) * size_t(surface->pitch_), row);
    return out;
}

uint32_t nullSurfacePixel(IDirect3DSurface9* publicSurface, UINT x, UINT y)
{
    const D3DSurface* surface = impl(publicSurface);
    if (!surface || surface->memory_.empty() || x >= surface->desc_.Width || y >= surface->desc_.Height) return 0;
    const FormatInfo* info = formatInfo(surface->desc_.Format);
    // Only 4-byte formats fit the result. The 0 returned here, for a missing surface or for a
    // position outside it looks the same as a pixel that holds 0.
    if (!info || info->bytesPerPixel != 4) return 0;
    uint32_t v;
    std::memcpy(&v, surface->memory_.data() + size_t(y) * size_t(surface->pitch_) + size_t(x) * 4, 4);
    return v;
}

}  // namespace plat::d3d
