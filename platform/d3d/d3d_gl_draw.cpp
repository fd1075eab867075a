// The OpenGL back end's draws: vertex declarations become vertex array state, vertex and index
// buffers get GL copies that follow their contents, and the render states the
// engine sets become GL state. Runs on the executor thread.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/d3d/d3d_gl_backend.h"

namespace plat::d3d {

namespace {

GLenum primitiveMode(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

// The attribute location of a declaration element: the engine's slot.
int attributeLocation(uint8_t usage, uint8_t index)
{
    switch (usage) {
    case D3DDECLUSAGE_POSITION: return index == 0 ? 0 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return 1;
    case D3DDECLUSAGE_NORMAL: return 2;
    case D3DDECLUSAGE_COLOR: return index == 0 ? 3 : -1;
    case D3DDECLUSAGE_TANGENT: return 4;
    case D3DDECLUSAGE_BLENDINDICES: return 7;
    case D3DDECLUSAGE_TEXCOORD: return index < 4 ? 8 + index : -1;
    default: return -1;
    }
}

// A declaration type as a GL vertex format. Colours arrive unswizzled, as
// (B, G, R, A) from their bytes in memory.
struct AttributeFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};
bool attributeFormat(uint8_t type, AttributeFormat* out)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1: *out = {1, GL_FLOAT, GL_FALSE}; return true;
    case D3DDECLTYPE_FLOAT2: *out = {2, GL_FLOAT, GL_FALSE}; return true;
    case D3DDECLTYPE_FLOAT3: *out = {3, GL_FLOAT, GL_FALSE}; return true;
    case D3DDECLTYPE_FLOAT4: *out = {4, GL_FLOAT, GL_FALSE}; return true;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4N: *out = {4, GL_UNSIGNED_BYTE, GL_TRUE}; return true;
    case D3DDECLTYPE_UBYTE4: *out = {4, GL_UNSIGNED_BYTE, GL_FALSE}; return true;
    case D3DDECLTYPE_SHORT2: *out = {2, GL_SHORT, GL_FALSE}; return true;
    case D3DDECLTYPE_SHORT4: *out = {4, GL_SHORT, GL_FALSE}; return true;
    case D3DDECLTYPE_SHORT2N: *out = {2, GL_SHORT, GL_TRUE}; return true;
    case D3DDECLTYPE_SHORT4N: *out = {4, GL_SHORT, GL_TRUE}; return true;
    case D3DDECLTYPE_USHORT2N: *out = {2, GL_UNSIGNED_SHORT, GL_TRUE}; return true;
    case D3DDECLTYPE_USHORT4N: *out = {4, GL_UNSIGNED_SHORT, GL_TRUE}; return true;
    case D3DDECLTYPE_UDEC3: *out = {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE}; return true;
    case D3DDECLTYPE_DEC3N: *out = {4, GL_INT_2_10_10_10_REV, GL_TRUE}; return true;
    case D3DDECLTYPE_FLOAT16_2: *out = {2, GL_HALF_FLOAT, GL_FALSE}; return true;
    case D3DDECLTYPE_FLOAT16_4: *out = {4, GL_HALF_FLOAT, GL_FALSE}; return true;
    default: return false;
    }
}

GLenum compareFunction(DWORD cmp) { return cmp >= D3DCMP_NEVER && cmp <= D3DCMP_ALWAYS ? GL_NEVER + (cmp - 1) : GL_ALWAYS; }

GLenum stencilOperation(DWORD op)
{
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// Every Direct3D 9 blend value, including the ones the engine never sets.
GLenum blendFactor(DWORD factor)
{
    switch (factor) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;       // SRCALPHASAT
    case 12: return GL_SRC_ALPHA;                // BOTHSRCALPHA (source half)
    case 13: return GL_ONE_MINUS_SRC_ALPHA;      // BOTHINVSRCALPHA (source half)
    case 14: return GL_CONSTANT_COLOR;           // BLENDFACTOR
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR; // INVBLENDFACTOR
    case 16: return GL_SRC1_COLOR;               // SRCCOLOR2
    case 17: return GL_ONE_MINUS_SRC1_COLOR;     // INVSRCCOLOR2
    default: return GL_ONE;
    }
}

// The destination half of the two "both" factors is the inverse of the source half.
GLenum blendDestination(DWORD source, DWORD destination)
{
    if (source == 12) return GL_ONE_MINUS_SRC_ALPHA;
    if (source == 13) return GL_SRC_ALPHA;
    return blendFactor(destination);
}

GLenum blendEquation(DWORD op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

float floatOf(DWORD bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

void GlDrawer::open()
{
    glCreateVertexArrays(1, &vao_);
    glCreateBuffers(1, &stream_);
    if (const float unit = measureDepthOffsetUnit(); unit > 0) depthOffsetUnit_ = unit;
}

float GlDrawer::measureDepthOffsetUnit()
{
    // A flat triangle over a 4 x 4 24-bit depth target at depth 0.5, pushed back by 65536 units.
    const char* vertexText = "#version 450 core\n"
                             "const vec2 p[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));\n"
                             "void main() { gl_Position = vec4(p[gl_VertexID], 0.5, 1.0); }\n";
    const char* pixelText = "#version 450 core\nvoid main() {}\n";
    GLuint vertex = glCreateShader(GL_VERTEX_SHADER), pixel = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vertex, 1, &vertexText, nullptr);
    glShaderSource(pixel, 1, &pixelText, nullptr);
    glCompileShader(vertex);
    glCompileShader(pixel);
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, pixel);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    GLuint depth = 0, fbo = 0, vao = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &depth);
    glTextureStorage2D(depth, 1, GL_DEPTH24_STENCIL8, 4, 4);
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
    glNamedFramebufferDrawBuffer(fbo, GL_NONE);
    glNamedFramebufferReadBuffer(fbo, GL_NONE);
    glCreateVertexArrays(1, &vao);
    float measured = 0;
    constexpr float kUnits = 65536.0f;
    if (linked && glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, 4, 4);
        glDepthRangef(0, 1);
        glDepthMask(GL_TRUE);
        glClearDepthf(0.0f);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        glDisable(GL_CULL_FACE);
        glDisable(GL_STENCIL_TEST);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(0.0f, kUnits);
        glUseProgram(program);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        uint32_t packed = 0;
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(1, 1, 1, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, &packed);
        const double value = double(packed >> 8) / double((1 << 24) - 1);
        // Whole powers of two only: the read-back's rounding stays out.
        const double unit = (value - 0.5) / kUnits;
        if (unit > 0) measured = std::exp2f(std::round(std::log2(float(unit))));
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(0, 0);
        glClearDepthf(1.0f);
        glUseProgram(0);
        glBindVertexArray(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &depth);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(pixel);
    return measured;
}

void GlDrawer::close()
{
    glDeleteBuffers(1, &stream_);
    glDeleteVertexArrays(1, &vao_);
    stream_ = vao_ = 0;
    invalidate();
}

void GlDrawer::forget(D3DBuffer& buffer)
{
    auto* copy = reinterpret_cast<Copy*>(buffer.backendHandle_);
    buffer.backendHandle_ = 0;
    if (!copy) return;
    // A new buffer may take the name: the bindings are set again.
    invalidate();
    glDeleteBuffers(1, &copy->name);
    delete copy;
}

GLuint GlDrawer::bufferFor(D3DBuffer& buffer)
{
    auto* copy = reinterpret_cast<Copy*>(buffer.backendHandle_);
    const D3DBuffer::Writes written = buffer.takeWrites();
    const size_t size = buffer.memory_.size();
    const GLenum usage = (buffer.usage_ & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW;
    if (!copy) {
        copy = new Copy;
        glCreateBuffers(1, &copy->name);
        buffer.backendHandle_ = reinterpret_cast<uintptr_t>(copy);
        glNamedBufferData(copy->name, GLsizeiptr(size), buffer.memory_.data(), usage);
        return copy->name;
    }
    if (written.end <= written.begin) return copy->name;
    // Only the written range goes up. A discard lets the driver give the buffer a new store
    // (draws still in flight keep the old one): in one call when the whole buffer was written.
    if (written.discard && written.begin == 0 && written.end == size) {
        glNamedBufferData(copy->name, GLsizeiptr(size), buffer.memory_.data(), usage);
        return copy->name;
    }
    if (written.discard) glNamedBufferData(copy->name, GLsizeiptr(size), nullptr, usage);
    glNamedBufferSubData(copy->name, GLintptr(written.begin), GLsizeiptr(written.end - written.begin),
                         buffer.memory_.data() + written.begin);
    return copy->name;
}

bool GlDrawer::bindVertices(const DrawCall& call)
{
    const D3DDevice::State& s = *call.state;
    // The elements of the declaration, or those of the FVF (position, then one texture coordinate pair).
    std::vector<D3DVERTEXELEMENT9>& elements = scratch_;
    elements.clear();
    if (s.declaration) {
        elements.assign(s.declaration->elements_.begin(), s.declaration->elements_.end());
    } else {
        uint16_t offset = 0;
        if (s.fvf & D3DFVF_XYZ) {
            elements.push_back({0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0});
            offset = 12;
        }
        if (s.fvf & D3DFVF_TEX1) elements.push_back({0, offset, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0});
    }
    // The attribute formats change with the elements only.
    const bool same = known_.elements && elements.size() == elements_.size() &&
                      std::equal(elements.begin(), elements.end(), elements_.begin(),
                                 [](const D3DVERTEXELEMENT9& a, const D3DVERTEXELEMENT9& b) {
                                     return std::memcmp(&a, &b, sizeof a) == 0;
                                 });
    if (!same)
        for (GLuint location = 0; location < 16; ++location) glDisableVertexArrayAttrib(vao_, location);

    bool streamUsed[kStreamCount] = {};
    for (const D3DVERTEXELEMENT9& e : elements) {
        int location = attributeLocation(e.Usage, e.UsageIndex);
        AttributeFormat format;
        if (location < 0 || e.Stream >= kStreamCount || !attributeFormat(e.Type, &format)) continue;
        streamUsed[e.Stream] = true;
        if (same) continue;
        glEnableVertexArrayAttrib(vao_, GLuint(location));
        glVertexArrayAttribFormat(vao_, GLuint(location), format.size, format.type, format.normalized, e.Offset);
        glVertexArrayAttribBinding(vao_, GLuint(location), e.Stream);
    }
    if (!same) {
        elements_.swap(scratch_);
        known_.elements = true;
    }

    // A vertex buffer binding is set when it differs from the one the array holds.
    auto bindStream = [this](UINT k, GLuint buffer, GLintptr offset, GLsizei stride) {
        StreamBinding& b = streams_[k];
        if (known_.streams[k] && b.buffer == buffer && b.offset == offset && b.stride == stride) return;
        glVertexArrayVertexBuffer(vao_, k, buffer, offset, stride);
        b = {buffer, offset, stride};
        known_.streams[k] = true;
    };
    if (call.params.kind == DrawParams::Kind::UserPointer) {
        // User vertices go through the streaming buffer as stream 0.
        GLsizeiptr bytes = GLsizeiptr(call.params.vertexCount) * call.params.userStride;
        glNamedBufferData(stream_, bytes, call.userVertices, GL_STREAM_DRAW);
        bindStream(0, stream_, 0, GLsizei(call.params.userStride));
        return true;
    }
    for (UINT k = 0; k < kStreamCount; ++k) {
        if (!streamUsed[k]) continue;
        D3DVertexBuffer* buffer = s.streams[k].buffer;
        if (!buffer) return false;
        bindStream(k, bufferFor(*buffer), GLintptr(s.streams[k].offset), GLsizei(s.streams[k].stride));
    }
    return true;
}

void GlDrawer::applyStates(const D3DDevice::State& s, GLint windowHeight)
{
    const DWORD* rs = s.renderStates;
    // Nothing is set when every state read below is as the last draw had it.
    static constexpr D3DRENDERSTATETYPE kRead[] = {
        D3DRS_ZENABLE, D3DRS_ZFUNC, D3DRS_ZWRITEENABLE, D3DRS_STENCILENABLE, D3DRS_STENCILFUNC,
        D3DRS_STENCILREF, D3DRS_STENCILMASK, D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS,
        D3DRS_STENCILWRITEMASK, D3DRS_COLORWRITEENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
        D3DRS_DESTBLEND, D3DRS_BLENDOP, D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_SRCBLENDALPHA,
        D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA, D3DRS_CULLMODE, D3DRS_DEPTHBIAS, D3DRS_SLOPESCALEDEPTHBIAS};
    static_assert(std::size(kRead) == std::size(StateKey{}.renderStates));
    StateKey key{s.viewport, s.depth != nullptr, {}, windowHeight};
    for (size_t i = 0; i < std::size(kRead); ++i) key.renderStates[i] = rs[kRead[i]];
    if (known_.states && std::memcmp(&key, &states_, sizeof key) == 0) return;
    states_ = key;
    known_.states = true;

    // The window's row 0 is its bottom row: there the viewport counts from the bottom.
    const GLint y = windowHeight > 0 ? windowHeight - GLint(s.viewport.Y + s.viewport.Height) : GLint(s.viewport.Y);
    glViewport(GLint(s.viewport.X), y, GLsizei(s.viewport.Width), GLsizei(s.viewport.Height));
    glDepthRangef(s.viewport.MinZ, s.viewport.MaxZ);

    if (rs[D3DRS_ZENABLE] && s.depth) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(compareFunction(rs[D3DRS_ZFUNC]));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs[D3DRS_ZWRITEENABLE] && s.depth ? GL_TRUE : GL_FALSE);

    // One stencil set for both faces, as Direct3D 9 applies it without two-sided mode.
    if (rs[D3DRS_STENCILENABLE] && s.depth) {
        glEnable(GL_STENCIL_TEST);
        glStencilFuncSeparate(GL_FRONT_AND_BACK, compareFunction(rs[D3DRS_STENCILFUNC]),
                              GLint(rs[D3DRS_STENCILREF] & 0xFF), GLuint(rs[D3DRS_STENCILMASK]));
        glStencilOpSeparate(GL_FRONT_AND_BACK, stencilOperation(rs[D3DRS_STENCILFAIL]),
                            stencilOperation(rs[D3DRS_STENCILZFAIL]), stencilOperation(rs[D3DRS_STENCILPASS]));
        glStencilMaskSeparate(GL_FRONT_AND_BACK, GLuint(rs[D3DRS_STENCILWRITEMASK]));
    } else {
        glDisable(GL_STENCIL_TEST);
    }

    // The write mask applies to target 0; the other targets write every channel.
    DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    glColorMaski(0, mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    for (GLuint i = 1; i < kRenderTargetCount; ++i) glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    if (rs[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND], op = rs[D3DRS_BLENDOP];
        DWORD srcA = src, dstA = dst, opA = op;
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            srcA = rs[D3DRS_SRCBLENDALPHA];
            dstA = rs[D3DRS_DESTBLENDALPHA];
            opA = rs[D3DRS_BLENDOPALPHA];
        }
        glBlendFuncSeparate(blendFactor(src), blendDestination(src, dst), blendFactor(srcA),
                            blendDestination(srcA, dstA));
        glBlendEquationSeparate(blendEquation(op), blendEquation(opA));
    } else {
        glDisable(GL_BLEND);
    }

    // Front faces are clockwise on screen in Direct3D. GL finds the winding in clip space's
    // orientation whichever the origin: clockwise is front for the window's framebuffer too.
    glFrontFace(GL_CW);
    switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_CW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
    case D3DCULL_CCW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
    default: glDisable(GL_CULL_FACE);
    }

    // Depth bias as a depth difference, in the driver's units of polygon offset; the
    // slope-scaled part as it is.
    float bias = floatOf(rs[D3DRS_DEPTHBIAS]), slope = floatOf(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.0f || slope != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(slope, bias / depthOffsetUnit_);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
}

void GlDrawer::draw(const DrawCall& call, GLuint fbo, GLint windowHeight)
{
    const D3DDevice::State& s = *call.state;
    // The drawer's vertex array stays bound from draw to draw.
    if (!known_.vertexArray) {
        glBindVertexArray(vao_);
        known_.vertexArray = true;
    }
    if (!bindVertices(call)) return;
    if (windowHeight > 0) {
        // The window's framebuffer keeps its bottom row as row 0: the lower-left origin turns the
        // picture upright there.
        if (!known_.targets || targetFbo_ != 0) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
            targetFbo_ = 0;
            known_.targets = true;
        }
    } else {
        const GlTargets targets = glTargetsOf(s);
        if (!known_.targets || fbo != targetFbo_ || std::memcmp(&targets, &targets_, sizeof targets) != 0) {
            if (!known_.targets || targetFbo_ == 0) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
            glBindTargets(fbo, targets);
            targets_ = targets;
            targetFbo_ = fbo;
            known_.targets = true;
        }
    }
    applyStates(s, windowHeight);
    const DrawParams& p = call.params;
    GLenum mode = primitiveMode(p.primitive);
    if (p.kind == DrawParams::Kind::Indexed) {
        bool wide = s.indices->format_ == D3DFMT_INDEX32;
        const GLuint indices = bufferFor(*s.indices);
        if (!known_.elementBuffer || elementBuffer_ != indices) {
            glVertexArrayElementBuffer(vao_, indices);
            elementBuffer_ = indices;
            known_.elementBuffer = true;
        }
        glDrawElementsBaseVertex(mode, GLsizei(verticesOf(p.primitive, p.primitiveCount)),
                                 wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t(p.start) * (wide ? 4 : 2)), p.baseVertex);
    } else {
        glDrawArrays(mode, GLint(p.kind == DrawParams::Kind::Primitive ? p.start : 0), GLsizei(p.vertexCount));
    }
}

}  // namespace plat::d3d
