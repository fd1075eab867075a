// Textures of the OpenGL back end: the GL texture behind a Direct3D texture,
// the formats, uploads of levels written through Lock/Unlock, and read-back
// for tests. Only the GL back end includes this header; the functions named
// "on the executor" run where the GL context is current.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "platform/d3d/d3d_objects.h"

namespace plat::d3d {

// The GL texture of a Direct3D texture (or of one standalone surface), shared by its surfaces.
struct GlTexture {
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    int users = 0;          // render-target surfaces sharing it
    bool fromMemory = false;  // levels uploaded from the front end's memory
    bool decoded = false;     // DXT data decoded on the CPU into RGBA8 storage
};

inline GlTexture* glTextureOf(const D3DBaseTexture& texture)
{
    return reinterpret_cast<GlTexture*>(texture.backendHandle_);
}

// How a Direct3D format is stored and uploaded in GL, and what its missing channels read.
struct GlTextureFormat {
    D3DFORMAT format;
    GLenum internal;
    GLenum uploadFormat;  // 0 for compressed formats
    GLenum uploadType;
    GLint swizzle[4];
};
const GlTextureFormat* glTextureFormat(D3DFORMAT format);

// The bytes of one written level with tight rows (of blocks for DXT), taken at Unlock.
struct GlLevelUpload {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    GLint level = 0;
    GLint layer = 0;  // cube face
    GLsizei width = 0, height = 0, depth = 1;
    std::vector<uint8_t> bytes;
};
// False for a surface that is no texture level or a format GL cannot take.
bool snapshotSurface(const D3DSurface& surface, GlLevelUpload& upload);
bool snapshotVolume(const D3DVolumeTexture& texture, UINT level, GlLevelUpload& upload);

// On the executor: uploads a level, making the texture's storage on its first upload.
void glUploadLevel(D3DBaseTexture& texture, const GlLevelUpload& upload);
// On the executor: deletes a texture made from memory and clears the handle.
void glReleaseMemoryTexture(D3DBaseTexture& texture);
// On the executor: sets what the missing channels of a format read.
void glApplySwizzle(GLuint name, D3DFORMAT format);
// On the executor: level (and cube face) of a texture as A8R8G8B8 bytes, rows packed.
bool glReadLevel(D3DBaseTexture& texture, UINT face, UINT level, std::vector<uint8_t>& bgra);
// Whether DXT data goes to GL compressed (S3TC), else decoded on the CPU; on the executor.
bool glUsesS3tc();
// Tests: decode DXT data on the CPU even where S3TC is there.
void setGlS3tcDisabledForTests(bool disabled);

}  // namespace plat::d3d
