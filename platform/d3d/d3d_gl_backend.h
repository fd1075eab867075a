// What the OpenGL back end's files share: how Direct3D formats and surfaces
// live in GL, and the draw path (d3d_gl_draw.cpp) the back end runs on its
// executor thread. Only the layer includes this header.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d/d3d_backend.h"
#include "platform/d3d/d3d_gl_textures.h"

namespace plat::d3d {

// How a Direct3D format lives in GL: storage, and the layout of its bytes in
// memory for uploads and read-backs.
struct GlFormat {
    D3DFORMAT format;
    GLenum internal;
    GLenum dataFormat;
    GLenum dataType;
};
const GlFormat* glFormat(D3DFORMAT format);

// What a render-target or depth surface is in GL: a level (and cube face) of
// a texture. A surface of the NULL format has none.
struct GlSurface {
    GlTexture* texture;
    GLint level;
    GLint layer;  // cube face, or -1
    bool ownsTexture;
};

inline GlSurface* glSurfaceOf(const D3DSurface& s) { return reinterpret_cast<GlSurface*>(s.backendHandle_); }

// The GL texture level (and layer) a surface attaches as; texture 0 for null and NULL-format surfaces.
struct GlAttachment {
    GLuint texture = 0;
    GLint level = 0;
    GLint layer = -1;  // cube face, or -1
};
GlAttachment glAttachmentOf(const D3DSurface* s);

// Attaches a surface (or nothing for null and NULL-format surfaces) to a framebuffer.
void glAttach(GLuint fbo, GLenum attachment, const D3DSurface* s);

// The state's targets and depth surface as glBindTargets binds them, with the draw buffers.
struct GlTargets {
    GlAttachment colour[kRenderTargetCount];
    GLenum buffers[kRenderTargetCount];
    GlAttachment depth;
};
GlTargets glTargetsOf(const D3DDevice::State& state);
void glBindTargets(GLuint fbo, const GlTargets& targets);

// Binds fbo for drawing with the state's targets and depth surface; buffers receives the draw buffers.
void glBindTargets(GLuint fbo, const D3DDevice::State& state, GLenum (&buffers)[kRenderTargetCount]);

// The draw path: GL copies of vertex and index buffers (the written ranges go up
// at the next draw that reads them), vertex declarations as vertex array state, and render
// states. The back end makes the program current and binds the textures.
// Every call runs on the executor thread.
class GlDrawer {
public:
    // After the context is current: the vertex array and the streaming buffer.
    void open();
    // Deletes every GL object it made.
    void close();
    // Draws into fbo with the state of the call and the current program; buffer copies are made on demand.
    // windowHeight > 0: the call's only target is the window's back buffer, drawn straight into the
    // window's own framebuffer (fbo is not used), which is that tall.
    void draw(const DrawCall& call, GLuint fbo, GLint windowHeight = 0);
    // A buffer the drawer may hold a GL copy of is gone.
    void forget(D3DBuffer& buffer);
    // GL state was changed outside the drawer (or objects it bound are gone): the next draw
    // sets every state again. Between draws the drawer sets only what differs from the last one.
    void invalidate() { known_ = {}; }

private:
    // The GL copy of a buffer (stored in the buffer's backend handle).
    struct Copy {
        GLuint name = 0;
    };

    GLuint bufferFor(D3DBuffer& buffer);
    // Vertex array state from the declaration (or the FVF) and the streams; false when nothing to draw from.
    bool bindVertices(const DrawCall& call);
    void applyStates(const D3DDevice::State& s, GLint windowHeight);

    // The depth one unit of polygon offset moves a flat polygon by: the driver's own (2^-24
    // for a 24-bit buffer on most drivers, 2^-23 on llvmpipe), found by drawing at open.
    static float measureDepthOffsetUnit();

    GLuint vao_ = 0;
    GLuint stream_ = 0;  // user-pointer vertices
    float depthOffsetUnit_ = 1.0f / float(1 << 24);

    // The render states applyStates turns into GL state, as last applied.
    struct StateKey {
        D3DVIEWPORT9 viewport;
        DWORD depth;
        DWORD renderStates[23];
        GLint windowHeight;
    };
    // A vertex buffer binding of the vertex array.
    struct StreamBinding {
        GLuint buffer;
        GLintptr offset;
        GLsizei stride;
    };
    // What the drawer knows GL holds since the last invalidate().
    struct Known {
        bool vertexArray = false;
        bool states = false;
        bool targets = false;
        bool elements = false;
        bool streams[kStreamCount] = {};
        bool elementBuffer = false;
    } known_;
    StateKey states_{};
    GlTargets targets_{};
    GLuint targetFbo_ = 0;  // 0: the window's framebuffer
    std::vector<D3DVERTEXELEMENT9> elements_, scratch_;
    StreamBinding streams_[kStreamCount] = {};
    GLuint elementBuffer_ = 0;
};

}  // namespace plat::d3d
