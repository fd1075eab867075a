/*
 * Moves texture levels from the front end's memory into GL textures and back out for reading.
 * snapshotSurface and snapshotVolume copy a level into a GlLevelUpload that no longer depends on
 * the Direct3D object's memory; glUploadLevel then sends it to GL and allocates storage for all
 * levels on the first upload. The GlTexture is reached through the texture's backendHandle_ until
 * glReleaseMemoryTexture deletes it. kFormats drives each step: it gives the storage, the upload
 * layout and the swizzle, and a format without an entry is refused.
 */
#include "platform/d3d/d3d_gl_textures.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/d3d/d3d_dxt.h"

namespace plat::d3d {

namespace {

// Short names that keep the swizzle column of kFormats readable; each entry tells what the
// shader's red, green, blue and alpha read, in that order.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;

// Missing channels read as Direct3D 9 reads them: X formats and one- or two-channel
// float formats read 1, luminance repeats into red, green and blue, A8 has only alpha.
constexpr GlTextureFormat kFormats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, ONE}},
    {D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}},
    {D3DFMT_X8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, ONE}},
    {D3DFMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, ONE}},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, ONE}},
    {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE}},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}},
    {D3DFMT_X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, ONE}},
    {D3DFMT_A2R10G10B10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, {R, G, B, A}},
    {D3DFMT_A2B10G10R10, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {R, G, B, A}},
    {D3DFMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, ONE, ONE}},
    {D3DFMT_A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {R, G, B, A}},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {R, G, B, A}},
    {D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, {R, ONE, ONE, ONE}},
    {D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, {R, G, ONE, ONE}},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, {R, ONE, ONE, ONE}},
    {D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, {R, G, ONE, ONE}},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, {R, G, B, A}},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE}},
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, R}},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, G, B, A}},
    {D3DFMT_INTZ, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, G, B, A}},
    // Premultiplied DXT2 and DXT4 hold the same blocks as DXT3 and DXT5.
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}},
    {D3DFMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}},
    {D3DFMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}},
};

// Atomic, so it can be set on one thread while glUsesS3tc reads it on another.
std::atomic<bool> g_s3tcDisabled{false};

// Level 0's size and the GL target of a texture.
bool describe(D3DBaseTexture& texture, GLenum& target, GLsizei& w, GLsizei& h, GLsizei& d)
{
    d = 1;
    if (auto* t = dynamic_cast<D3DTexture*>(&texture)) {
        if (t->surfaces_.empty()) return false;
        target = GL_TEXTURE_2D;
        w = GLsizei(t->surfaces_[0]->desc_.Width);
        h = GLsizei(t->surfaces_[0]->desc_.Height);
        return true;
    }
    if (auto* c = dynamic_cast<D3DCubeTexture*>(&texture)) {
        if (c->surfaces_.empty()) return false;
        target = GL_TEXTURE_CUBE_MAP;
        // Cube faces are square, so the width of the first face serves for both sizes.
        w = h = GLsizei(c->surfaces_[0]->desc_.Width);
        return true;
    }
    if (auto* v = dynamic_cast<D3DVolumeTexture*>(&texture)) {
        if (v->volumes_.empty()) return false;
        target = GL_TEXTURE_3D;
        w = GLsizei(v->volumes_[0].desc.Width);
        h = GLsizei(v->volumes_[0].desc.Height);
        d = GLsizei(v->volumes_[0].desc.Depth);
        return true;
    }
    return false;
}

// Copies rows of rowBytes from memory at pitch into a tight buffer.
void packRows(const uint8_t* from, size_t pitch, size_t rowBytes, size_t rows, std::vector<uint8_t>& to)
{
    // Appends to what the buffer holds, so the slices of a volume follow each other; a caller that
    // wants one level alone clears the buffer first.
    const size_t start = to.size();
    to.resize(start + rowBytes * rows);
    for (size_t r = 0; r < rows; ++r) std::memcpy(to.data() + start + r * rowBytes, from + r * pitch, rowBytes);
}

GlTexture* makeMemoryTexture(D3DBaseTexture& texture, const GlTextureFormat& f)
{
    GLenum target = GL_TEXTURE_2D;
    GLsizei w = 0, h = 0, d = 1;
    if (!describe(texture, target, w, h, d)) return nullptr;
    auto* t = new GlTexture;
    t->target = target;
    t->fromMemory = true;
    const bool compressed = f.uploadFormat == 0;
    // Decided once per texture, because the storage format cannot change afterwards. Switching
    // S3TC off later affects new textures only, and glUploadLevel follows this flag, not the
    // switch.
    t->decoded = compressed && !glUsesS3tc();
    const GLenum internal = t->decoded ? GL_RGBA8 : f.internal;
    glCreateTextures(target, 1, &t->name);
    const GLsizei levels = GLsizei(std::max(texture.levels_, 1u));
    // The storage is immutable and covers all levels at once. For a cube map the 2D call allocates
    // all six faces.
    if (target == GL_TEXTURE_3D) glTextureStorage3D(t->name, levels, internal, w, h, d);
    else glTextureStorage2D(t->name, levels, internal, w, h);
    glTextureParameteri(t->name, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glApplySwizzle(t->name, texture.format_);
    // From here the texture's handle owns the GlTexture; glReleaseMemoryTexture frees it.
    texture.backendHandle_ = reinterpret_cast<uintptr_t>(t);
    return t;
}

}  // namespace

const GlTextureFormat* glTextureFormat(D3DFORMAT format)
{
    for (const GlTextureFormat& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

void setGlS3tcDisabledForTests(bool disabled) { g_s3tcDisabled = disabled; }

bool glUsesS3tc()
{
    // Asked once and kept for the life of the process, so the first call needs a current GL
    // context.
    static const bool available = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    return available && !g_s3tcDisabled;
}

void glApplySwizzle(GLuint name, D3DFORMAT format)
{
    const GlTextureFormat* f = glTextureFormat(format);
    // Depth-stencil formats keep GL's default swizzle, and a format without an entry is left
    // alone.
    if (f && f->uploadFormat != GL_DEPTH_STENCIL) glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, f->swizzle);
}

bool snapshotSurface(const D3DSurface& s, GlLevelUpload& upload)
{
    // The checks come before the first write, so upload is untouched when the result is false.
    if (!dynamic_cast<const D3DBaseTexture*>(s.container_) || s.memory_.empty()) return false;
    const D3DFORMAT format = s.desc_.Format;
    if (!glTextureFormat(format)) return false;
    upload.format = format;
    upload.level = GLint(s.level_);
    upload.layer = GLint(s.face_);
    upload.width = GLsizei(s.desc_.Width);
    upload.height = GLsizei(s.desc_.Height);
    upload.depth = 1;
    upload.bytes.clear();
    // For DXT a row is a row of 4 by 4 blocks: an 8 by 8 DXT1 level packs 2 rows of 16 bytes.
    packRows(s.memory_.data(), size_t(s.pitch_), rowBytes(format, s.desc_.Width), rowCount(format, s.desc_.Height),
             upload.bytes);
    return true;
}

bool snapshotVolume(const D3DVolumeTexture& texture, UINT level, GlLevelUpload& upload)
{
    if (level >= texture.volumes_.size()) return false;
    const D3DVolumeTexture::Level& v = texture.volumes_[level];
    const D3DFORMAT format = v.desc.Format;
    if (!glTextureFormat(format) || v.memory.empty()) return false;
    upload.format = format;
    upload.level = GLint(level);
    upload.layer = 0;
    upload.width = GLsizei(v.desc.Width);
    upload.height = GLsizei(v.desc.Height);
    upload.depth = GLsizei(v.desc.Depth);
    upload.bytes.clear();
    const size_t rows = rowCount(format, v.desc.Height);
    // Drops the padding at the end of both rows and slices, so slice n starts at n * rows * row
    // bytes in the upload.
    for (UINT slice = 0; slice < v.desc.Depth; ++slice)
        packRows(v.memory.data() + size_t(slice) * size_t(v.slicePitch), size_t(v.rowPitch),
                 rowBytes(format, v.desc.Width), rows, upload.bytes);
    return true;
}

void glUploadLevel(D3DBaseTexture& texture, const GlLevelUpload& u)
{
    const GlTextureFormat* f = glTextureFormat(u.format);
    if (!f) return;
    GlTexture* t = glTextureOf(texture);
    // The first level to arrive, whichever it is, creates the storage. Its size comes from level 0
    // of the texture, not from the upload.
    if (!t) t = makeMemoryTexture(texture, *f);
    if (!t) return;
    // The snapshot's rows have no padding. With GL's default alignment of 4, a 3 pixel wide R8G8B8
    // row of 9 bytes would be read as 12 and the image would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const bool layered = t->target != GL_TEXTURE_2D;  // cube faces and volume slices
    // GL addresses a cube face as a layer of the 3D upload call, so the face becomes the z offset
    // with a depth of 1; a volume starts at 0 and sends all its slices.
    const GLint z = t->target == GL_TEXTURE_CUBE_MAP ? u.layer : 0;
    const GLsizei depth = t->target == GL_TEXTURE_CUBE_MAP ? 1 : u.depth;
    if (f->uploadFormat == 0 && t->decoded) {
        std::vector<uint8_t> pixels(size_t(u.width) * size_t(u.height) * size_t(u.depth) * 4);
        const size_t blockPitch = rowBytes(u.format, uint32_t(u.width));
        const size_t sliceBlocks = blockPitch * rowCount(u.format, uint32_t(u.height));
        // Each slice is decoded on its own: the source advances by the slice's block bytes, the
        // target by width * height * 4.
        for (GLsizei slice = 0; slice < u.depth; ++slice)
            decodeDxt(u.format, uint32_t(u.width), uint32_t(u.height), u.bytes.data() + size_t(slice) * sliceBlocks,
                      blockPitch, pixels.data() + size_t(slice) * size_t(u.width) * size_t(u.height) * 4,
                      size_t(u.width) * 4);
        if (layered)
            glTextureSubImage3D(t->name, u.level, 0, 0, z, u.width, u.height, depth, GL_BGRA, GL_UNSIGNED_BYTE,
                                pixels.data());
        else
            glTextureSubImage2D(t->name, u.level, 0, 0, u.width, u.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    } else if (f->uploadFormat == 0) {
        // The blocks go up as they are, so the format passed must be the one the storage was made
        // with, f->internal.
        if (layered)
            glCompressedTextureSubImage3D(t->name, u.level, 0, 0, z, u.width, u.height, depth, f->internal,
                                          GLsizei(u.bytes.size()), u.bytes.data());
        else
            glCompressedTextureSubImage2D(t->name, u.level, 0, 0, u.width, u.height, f->internal,
                                          GLsizei(u.bytes.size()), u.bytes.data());
    } else if (layered) {
        glTextureSubImage3D(t->name, u.level, 0, 0, z, u.width, u.height, depth, f->uploadFormat, f->uploadType,
                            u.bytes.data());
    } else {
        glTextureSubImage2D(t->name, u.level, 0, 0, u.width, u.height, f->uploadFormat, f->uploadType,
                            u.bytes.data());
    }
}

void glReleaseMemoryTexture(D3DBaseTexture& texture)
{
    GlTexture* t = glTextureOf(texture);
    // Textures not made from memory are left to the code that made them.
    if (!t || !t->fromMemory) return;
    glDeleteTextures(1, &t->name);
    delete t;
    // A cleared handle lets the next glUploadLevel create new storage instead of using the deleted
    // one.
    texture.backendHandle_ = 0;
}

bool glReadLevel(D3DBaseTexture& texture, UINT face, UINT level, std::vector<uint8_t>& bgra)
{
    GlTexture* t = glTextureOf(texture);
    if (!t) return false;
    GLint w = 0, h = 0, d = 1;
    // The six face targets are consecutive GL constants, so face 2 is
    // GL_TEXTURE_CUBE_MAP_POSITIVE_X + 2, the positive Y face.
    const GLenum levelTarget = t->target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : t->target;
    // The level queries and glGetTexImage work on the bound texture; afterwards the active unit
    // has nothing bound to this target.
    glBindTexture(t->target, t->name);
    glGetTexLevelParameteriv(levelTarget, GLint(level), GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(levelTarget, GLint(level), GL_TEXTURE_HEIGHT, &h);
    if (t->target == GL_TEXTURE_3D) glGetTexLevelParameteriv(levelTarget, GLint(level), GL_TEXTURE_DEPTH, &d);
    bgra.assign(size_t(w) * size_t(h) * size_t(d) * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // The swizzle applies to sampling only: read the stored channels.
    glGetTexImage(levelTarget, GLint(level), GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    glBindTexture(t->target, 0);
    // A depth texture cannot be read as GL_BGRA: GL records an error and the result is false.
    return glGetError() == GL_NO_ERROR;
}

}  // namespace plat::d3d
