/*
 * Turns shader blobs into GL shaders and links them into one program per (vertex, pixel) pair.
 * create leaves the GL shader name in the object's backendHandle_, useProgram finds the pair in
 * programs_ or links it from the two handles, and destroy removes what was built from a shader.
 * The cache keys are object addresses, so destroy has to run before an address is used again.
 * makeCurrent and uploadConstants remember what GL was last given and skip calls that would change
 * nothing.
 */
#include "platform/d3d/d3d_gl_shaders.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace plat::d3d {

namespace {

std::string infoLog(GLuint object, bool program)
{
    GLint length = 0;
    program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length) : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminating zero in the length and reports 0 for an empty log, so the buffer
    // gets at least one byte; the resize below cuts the string at the zero.
    std::string log(size_t(std::max(length, 1)), '\0');
    program ? glGetProgramInfoLog(object, length, nullptr, log.data())
            : glGetShaderInfoLog(object, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

// Samplers named d3d_sN and d3d_vsN take their units; the result has bit n
// set for each unit a sampler2DShadow reads.
uint32_t bindSamplerUniforms(GLuint program)
{
    uint32_t shadowUnits = 0;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[64];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof name, nullptr, &size, &type, name);
        unsigned n = 0;
        int unit = -1;
        if (std::sscanf(name, "d3d_vs%u", &n) == 1 && n < kVertexSamplerCount) unit = int(kGlVertexSamplerUnit + n);
        else if (std::sscanf(name, "d3d_s%u", &n) == 1 && n < kPixelSamplerCount) unit = int(n);
        if (unit < 0) continue;
        // Sets the uniform by program name, so the program need not be current. d3d_vs2 gets unit
        // 16 + 2 = 18 and, as a shadow sampler, sets bit 18.
        glProgramUniform1i(program, glGetUniformLocation(program, name), unit);
        if (type == GL_SAMPLER_2D_SHADOW) shadowUnits |= 1u << unit;
    }
    return shadowUnits;
}

}  // namespace

HRESULT GlShaders::create(D3DObject& shader, bool vertex, const std::string& blob)
{
    const std::string source = glslOfShaderBlob(vertex, blob);
    const GLchar* text = source.c_str();
    GLuint name = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    glShaderSource(name, 1, &text, nullptr);
    glCompileShader(name);
    GLint ok = GL_FALSE;
    glGetShaderiv(name, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        std::fprintf(stderr, "d3d gl: %s shader does not compile:\n%s", vertex ? "vertex" : "pixel",
                     infoLog(name, false).c_str());
        // infoLog has to read the log before the name is deleted. This path leaves backendHandle_
        // as it was.
        glDeleteShader(name);
        return D3DERR_INVALIDCALL;
    }
    shader.backendHandle_ = name;
    return D3D_OK;
}

void GlShaders::destroy(D3DObject& shader)
{
    if (!shader.backendHandle_) return;
    // Programs that used the shader go with it: a new shader may reuse its address.
    for (auto it = programs_.begin(); it != programs_.end();) {
        if (it->first.first == &shader || it->first.second == &shader) {
            // A new program may take the name of a deleted one.
            if (it->second.name == current_) currentKnown_ = false;
            glDeleteProgram(it->second.name);
            it = programs_.erase(it);
        } else {
            ++it;
        }
    }
    // A pair left here would make useProgram refuse a new shader at the same address without
    // trying to link it.
    std::erase_if(failed_, [&](const Pair& p) { return p.first == &shader || p.second == &shader; });
    glDeleteShader(GLuint(shader.backendHandle_));
    shader.backendHandle_ = 0;
}

bool GlShaders::useProgram(const D3DVertexShader* vertexShader, const D3DPixelShader* pixelShader,
                           uint32_t& shadowUnits)
{
    shadowUnits = 0;
    if (!vertexShader || !pixelShader || !vertexShader->backendHandle_ || !pixelShader->backendHandle_) return false;
    const Pair pair{vertexShader, pixelShader};
    auto it = programs_.find(pair);
    if (it != programs_.end()) {
        shadowUnits = it->second.shadowUnits;
        makeCurrent(it->second.name);
        return true;
    }
    // Without this, a pair that does not link would be linked and logged again at each draw.
    if (failed_.count(pair)) return false;
    GLuint program = glCreateProgram();
    glAttachShader(program, GLuint(vertexShader->backendHandle_));
    glAttachShader(program, GLuint(pixelShader->backendHandle_));
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        std::fprintf(stderr, "d3d gl: shaders do not link, their draws are skipped:\n%s", infoLog(program, true).c_str());
        glDeleteProgram(program);
        failed_.insert(pair);
        return false;
    }
    // Uniform locations exist only after a successful link, and the units stay with the program,
    // so this runs once per program.
    shadowUnits = bindSamplerUniforms(program);
    programs_[pair] = {program, shadowUnits};
    makeCurrent(program);
    return true;
}

void GlShaders::makeCurrent(unsigned program)
{
    if (currentKnown_ && program == current_) return;
    glUseProgram(program);
    current_ = program;
    currentKnown_ = true;
}

void GlShaders::uploadConstants(const D3DDevice::State& state, unsigned vertexBlock, unsigned pixelBlock)
{
    // The registers from the first to the last that differ from what the block holds.
    auto upload = [this](GLuint block, const float (*source)[4], float (*shadow)[4], UINT count) {
        // Without a valid shadow the whole block goes up. Otherwise both ends shrink to the
        // changed registers: if only 3 and 7 differ, first is 3 and last is 8, so 80 bytes go to
        // offset 48, unchanged registers between them included. The shadow is not tied to a buffer
        // name, so each call must pass the same two blocks.
        UINT first = 0, last = count;
        if (shadowValid_) {
            while (first < count && std::memcmp(source[first], shadow[first], 16) == 0) ++first;
            while (last > first && std::memcmp(source[last - 1], shadow[last - 1], 16) == 0) --last;
        }
        if (first == last) return;
        glNamedBufferSubData(block, GLintptr(first) * 16, GLsizeiptr(last - first) * 16, source[first]);
        std::memcpy(shadow[first], source[first], size_t(last - first) * 16);
    };
    upload(vertexBlock, state.vertexConstants, vertexShadow_, kVertexConstantCount);
    upload(pixelBlock, state.pixelConstants, pixelShadow_, kPixelConstantCount);
    shadowValid_ = true;
}

void GlShaders::release()
{
    // Forgetting the pairs and the shadow makes the next use link again and upload both constant
    // blocks whole.
    for (auto& entry : programs_) glDeleteProgram(entry.second.name);
    programs_.clear();
    currentKnown_ = false;
    failed_.clear();
    shadowValid_ = false;
}

}  // namespace plat::d3d
