/*
 * Turns a material description into a drawable material and puts its constants, textures and
 * blending on the device. build reads the pairs and values, resolve matches the values to the
 * shader declaration, and a MaterialShader then holds one program slot per combination of features
 * and pass. requestPrograms and collectPrograms load programs ahead of drawing; program makes a
 * missing one on first use. apply picks the program from pass, queue and mesh, turns to the
 * device's fallback material when it has none, then sets per-frame and per-draw constants.
 */
#include "engine/render/materials/material.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/files/string_utils.h"
#include "engine/render/frame_renderer.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/queue/render_stats.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/shaders/shader_decl.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra_render {

namespace {

// The position in this table is the constant slot: apply indexes the program's constants with the
// MaterialShader names, so the order here must match theirs.
const char* const kFixedNames[MaterialShader::kFixedCount] = {
    "WorldMatrix",  "WorldViewProjMatrix", "ViewProjMatrix", "ModelScale",   "AlphaTestRef",  "CameraPos",
    "ViewMatrix",   "NearFarZRange",       "Time",           "BonesMatrix",  "BonesTexture",  "BonesTextureOffset",
    "TexLightBuffer", "TexNormal",         "TexScreenCopy",  "TexHDRConfig", "TexDst",        "ObjectColor",
    "TexFog",       "VFogColor",           "VFogParams",     "TexDepth",     "TexAlpha",      "ScreenSize",
    "SunLightColor", "SunLightDir",        "TexAmbientMap",  "AmbientParams"};

// Defines of permutation bits 0 to 5, then of passes 1 to 3.
const char* const kPermutationDefines[6] = {"_TANGENT", "_COLOR", "_ANIM", "_AMBMAP", "_FOGMAP", "_DISTANCE_FOG"};
// Indexed by bits 6 and 7 of the permutation. Entry 0 is null and is not read, because
// permutationRequest adds no define for pass 0.
const char* const kPassDefines[4] = {nullptr, "_GLOWPASS", "_LIGHTSHAFTSPASS", "_ZPASS"};
// Indexed by drawMode, so the order must follow the draw mode values.
const char* const kDrawModeDefines[7] = {"_DRAW_SOLID",    "_DRAW_ALPHA",     "_DRAW_DECAL", "_DRAW_ALPHAZ",
                                         "_DRAW_ADDITIVE", "_DRAW_ALPHATEST", "_DRAW_DUDV"};

// Blend codes of the "blend" key, matched without regard to case.
const char* const kBlendOperations[] = {"ADD", "SUBTRACT", "REVSUBTRACT", "MIN", "MAX"};
// The position is the blend code: build tests for 1 (ONE) and 5 (ONE_MINUS_SRC_ALPHA), so new
// factors belong at the end.
const char* const kBlendFactors[] = {"ZERO",      "ONE",       "SRC_COLOR",           "ONE_MINUS_SRC_COLOR",
                                     "SRC_ALPHA", "ONE_MINUS_SRC_ALPHA", "DST_COLOR", "ONE_MINUS_DST_COLOR",
                                     "DST_ALPHA", "ONE_MINUS_DST_ALPHA"};

// Only a is raised to upper case, so b must already be in upper case to match.
bool equalsNoCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

template <size_t N>
int codeOf(const std::string& word, const char* const (&names)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (equalsNoCase(word, names[i])) return int(i);
    return -1;
}

std::string firstToken(const std::string& value)
{
    LineTokenizer t;
    t.loadText(value.c_str());
    return t.readLine() > 0 ? t.token(0) : std::string();
}

// Text that does not start with a number gives 0.
float toFloat(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

std::string printed(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(value));
    return text;
}

// Texture sampling codes of the constant setter: 1 point, 2 linear, 102 + n anisotropic n.
uint32_t filterCode(uint32_t flags)
{
    // The low five bits hold the filter: 0 gives 1, 1 gives 2, and anisotropic 4 gives 106.
    uint32_t n = flags & MaterialTexture::kFilterMask;
    return n == 0 ? 1 : n == 1 ? 2 : 102 + n;
}

constexpr uint32_t kPoint = 1, kLinear = 2, kWrap = 1, kClamp = 3;

void setFloat4(const ShaderProgram& p, int32_t index, const float* data, uint32_t registers)
{
    p.constants[index].setFloat4(data, registers);
}

// Used for the frame's own targets, which are clamped so that a sample at the edge does not wrap
// to the opposite side.
void setTexture(const ShaderProgram& p, int32_t index, uintptr_t texture, uint32_t filter)
{
    p.constants[index].setTexture(texture, filter, kClamp, 0);
}

}  // namespace

// The sequence flag decides what the texture pointer means: without it the texture itself, with it
// an array of frameCount textures. An empty sequence gives null.
IRenderTexture* MaterialTexture::currentFrame(float seconds) const
{
    if (!(flags & kSequence)) return static_cast<IRenderTexture*>(texture);
    auto* const* frames = static_cast<IRenderTexture* const*>(texture);
    if (!frames || frameCount <= 0) return nullptr;
    // A negative or zero rate stays on the first frame; the index is never negative.
    int64_t frame = framesPerSecond > 0 ? int64_t(float(framesPerSecond) * seconds) : 0;
    // At 10 frames a second, 1.25 seconds gives frame 12, and a sequence of 5 shows frame 2. With
    // negative time the remainder is negative and the next line folds it back: -1 becomes 4.
    frame %= frameCount;
    if (frame < 0) frame += frameCount;
    return frames[frame];
}

// ----------------------------------------------------------- shader set

MaterialShader::MaterialShader(Material* owner)
    : programs(new ShaderProgram[kPermutations]), generation(shaderGeneration()), material(owner)
{
    const ShaderDecl* decl = owner->declaration;
    const size_t count = kFixedCount + (decl ? decl->parameters.size() : 0);
    // Sized once before the links are made: each entry keeps the address of the one before it, and
    // growing the vector later would leave those pointers dangling.
    chain_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // The fixed names come first, so parameter k of the declaration sits in slot kFixedCount +
        // k. apply computes the same slot from declIndex.
        const char* name = i < kFixedCount ? kFixedNames[i] : decl->parameters[i - kFixedCount].name;
        chain_[i] = {name, int32_t(i), i ? &chain_[i - 1] : nullptr};
    }
    if (decl) file_ = "Materials/" + decl->name;
}

MaterialShader::~MaterialShader()
{
    // The entries of ready point into programs, so both are cleared together under the shader
    // lock.
    lockShaders();
    for (uint32_t i = 0; i < kPermutations; ++i) {
        programs[i].reset();
        ready[i] = nullptr;
    }
    unlockShaders();
}

// Tells whether the material's flags call for this permutation's pass, so that preloading can
// leave out the others. Index 0x45 has 1 in its top two bits, the glow pass, and counts only with
// the GlowPass flag; pass 0 is needed by every material.
bool MaterialShader::inUse(uint32_t index) const
{
    switch (index >> 6) {
    case 1: return material->flags & MaterialFlags::GlowPass;
    case 2: return material->flags & MaterialFlags::LightShafts;
    case 3: return material->flags & MaterialFlags::CustomZ;
    default: return true;
    }
}

ShaderRequest MaterialShader::permutationRequest(uint32_t index) const
{
    const Material& m = *material;
    const uint32_t pass = (index >> 6) & 3;
    ShaderRequest r{file_.c_str(), pass == 3 ? "VShaderZPass" : "VShader", pass == 3 ? "PShaderZPass" : "PShader",
                    m.defines};
    // Index 0x44, for example, has bit 2 set and pass 1, so it adds _ANIM here and _GLOWPASS
    // below.
    for (uint32_t bit = 0; bit < 6; ++bit)
        if (index & (1u << bit)) r.defines.push_back({kPermutationDefines[bit], ""});
    if (pass) r.defines.push_back({kPassDefines[pass], "1.000000"});
    if (const ShaderDecl* decl = m.declaration) {
        // presentMask and cubeMask have 64 bits, so parameters beyond the first 64 cannot add
        // defines.
        const size_t count = std::min<size_t>(decl->parameters.size(), 64);
        for (size_t k = 0; k < count; ++k) {
            const ShaderDeclParam& p = decl->parameters[k];
            // Only template parameters that the material really has change the compiled code; the
            // others are plain constants set by apply. A present cube template named X adds both
            // _X and _X_CUBE.
            if (!((m.presentMask >> k) & 1) || !(p.flags & ShaderDeclParam::kTemplate)) continue;
            r.defines.push_back({std::string("_") + p.name, ""});
            if ((m.cubeMask >> k) & 1) r.defines.push_back({std::string("_") + p.name + "_CUBE", ""});
        }
    }
    if (m.flags & MaterialFlags::TwoSided) r.defines.push_back({"_TWOSIDED", ""});
    if (m.drawMode >= 0 && m.drawMode < 7) r.defines.push_back({kDrawModeDefines[m.drawMode], "1"});
    return r;
}

void MaterialShader::request(uint32_t index)
{
    const ShaderRequest r = permutationRequest(index);
    programs[index].request(chain(), r.file, r.vertexEntry, r.pixelEntry, r.defines);
}

ShaderProgram* MaterialShader::program(uint32_t index)
{
    index &= kPermutations - 1;
    // A new shader generation makes every program of this set stale, so all slots are dropped at
    // once and each is made again when it is next asked for.
    if (generation != shaderGeneration()) {
        for (uint32_t i = 0; i < kPermutations; ++i) {
            programs[i].reset();
            ready[i] = nullptr;
        }
        generation = shaderGeneration();
    }
    if (ready[index]) return ready[index];
    request(index);
    programs[index].fetch();
    // The slot is remembered whether or not the fetch yielded shaders. The result is therefore
    // never null, and a caller must check the shaders in it, as apply does.
    ready[index] = &programs[index];
    return ready[index];
}

// ------------------------------------------------------------- material

Material::~Material() = default;

// Call it with null first to learn how much room out needs. The order is that of values after
// resolve, not that of the description.
int32_t Material::getValues(MaterialValueDesc* out)
{
    if (out)
        for (size_t i = 0; i < values.size(); ++i) out[i] = values[i];
    return int32_t(values.size());
}

bool Material::build(const MaterialDesc& desc)
{
    // Stays set until everything has succeeded, so after an early return apply draws with the
    // fallback and describe names the error shader.
    invalid_ = true;
    values.clear();
    presentMask = cubeMask = 0;
    drawMode = Solid;
    defines.clear();
    declaration = nullptr;
    shader.reset();
    flags = 0;
    specials = {};
    passFeatures = {};

    for (const MaterialValueDesc& v : desc.values) {
        if (v.type == MaterialValueDesc::kTexture) {
            const MaterialTexture& t = v.texture;
            bool sequence = t.flags & MaterialTexture::kSequence;
            // Texture values with no texture, or a sequence whose first frame is null, are left
            // out. Their template define is then missing too, and the shader is built without
            // them.
            if (!t.texture || (sequence && !*static_cast<void* const*>(t.texture))) continue;
        }
        MaterialValue value;
        static_cast<MaterialValueDesc&>(value) = v;
        values.push_back(value);
    }

    bool alphaTest = false, depthWrite = false, decal = false;
    for (const MaterialParam& pair : desc.pairs) {
        const std::string& key = pair.key;
        if (key == "name") {
            name = pair.value;
        } else if (key == "shader") {
            declaration = ShaderDeclCache::instance().get(firstToken(pair.value));
            // A shader without a declaration ends the build at once; the pairs after it are not
            // read.
            if (!declaration) return false;
        } else if (key == "blend") {
            LineTokenizer t;
            t.loadText(pair.value.c_str());
            int n = t.readLine();
            // Only the destination decides the mode; the other codes are read and left.
            int destination = n > 2 ? codeOf(t.token(2), kBlendFactors) : -1;
            (void)codeOf(t.token(0), kBlendOperations);
            // Codes are positions in kBlendFactors: "ADD ONE ONE_MINUS_SRC_ALPHA" has 5 as its
            // third word and gives Alpha, while "ADD ONE ONE" has 1 and gives Additive.
            if (destination == 1) drawMode = Additive;
            else if (destination == 5) drawMode = Alpha;
        } else if (key == "alphatest") {
            alphaTest = true;
            alphaReference = toFloat(pair.value);
        } else if (key == "zwrite") {
            depthWrite = true;
            alphaReference = toFloat(pair.value);
        } else if (key == "twosided") {
            flags |= MaterialFlags::TwoSided;
        } else if (key == "decal") {
            decal = true;
        } else if (key == "noshadowcast") {
            flags |= MaterialFlags::NoShadowCast;
        } else if (key == "nolight") {
            flags |= MaterialFlags::NoLight;
        } else if (!key.empty() && key[0] == '#') {
            // A key such as "#X" becomes the define X with the pair's value and goes into every
            // permutation of this material.
            defines.push_back({key.substr(1), pair.value});
        }
    }
    // Decided after the loop so that the order of the pairs does not matter. A decal wins over any
    // blend; alphatest counts only for a solid material, and zwrite only for an alpha-blended one.
    if (decal) drawMode = Decal;
    else if (drawMode == Solid && alphaTest) drawMode = AlphaTest;
    else if (drawMode == Alpha && depthWrite) drawMode = AlphaZ;

    // Has to follow the draw mode choice, since shader properties may replace the mode, and has to
    // precede the shader set, whose requests read the masks, flags and mode found here.
    if (!resolve()) return false;
    invalid_ = false;
    shader = std::make_unique<MaterialShader>(this);
    return true;
}

// Leaves in values only what the declaration knows under the same name and type, adds defaults for
// the rest, then derives flags, draw mode and feature words. Returns false only without a
// declaration.
bool Material::resolve()
{
    const ShaderDecl* decl = declaration;
    if (!decl) return false;
    for (size_t i = 0; i < values.size();) {
        MaterialValue& v = values[i];
        int k = decl->findParam(v.name);
        if (k >= 0 && decl->parameters[size_t(k)].type == v.type) {
            v.declIndex = k;
            if (k < 64) {
                presentMask |= uint64_t(1) << k;
                if (v.type == MaterialValueDesc::kTexture && (v.texture.flags & MaterialTexture::kCube))
                    cubeMask |= uint64_t(1) << k;
            }
            ++i;
        } else {
            // Dropped: the last value takes its place and is looked at next.
            values[i] = values.back();
            values.pop_back();
        }
    }
    // Fills in the plain float4 parameters the description did not give, since apply sets only
    // constants that have a value. Template parameters stay absent, because their presence alone
    // would select other shader code.
    for (size_t k = 0; k < decl->parameters.size(); ++k) {
        const ShaderDeclParam& p = decl->parameters[k];
        bool present = k < 64 && ((presentMask >> k) & 1);
        if ((p.flags & ShaderDeclParam::kTemplate) || present || p.type != MaterialValueDesc::kFloat4) continue;
        MaterialValue v;
        v.name = p.name;
        // editorFields runs parallel to parameters but may be shorter; a parameter without a
        // default there gets zeros.
        const float* d = k < decl->editorFields.size() ? decl->editorFields[k].defaultValue : nullptr;
        v.vector = d ? Ozra::float4{d[0], d[1], d[2], d[3]} : Ozra::float4{0, 0, 0, 0};
        v.type = MaterialValueDesc::kFloat4;
        v.declIndex = int32_t(k);
        values.push_back(v);
        if (k < 64) presentMask |= uint64_t(1) << k;
    }

    // Runs only once values has its final contents: specials keeps pointers and indices into the
    // vector, and a later push or removal would break them.
    for (size_t i = 0; i < values.size(); ++i) {
        const MaterialValue& v = values[i];
        if (std::strcmp(v.name, "TexNormalHeight") == 0) specials.texNormalHeight = &v;
        else if (std::strcmp(v.name, "TexSpecularPower") == 0) specials.texSpecularPower = &v;
        else if (std::strcmp(v.name, "TexDiffuse") == 0) specials.texDiffuse = &v;
        else if (std::strcmp(v.name, "MatParams") == 0 && v.type == MaterialValueDesc::kFloat4) specials.matParams = v.vector;
        else if (std::strcmp(v.name, "VertexDeformParams") == 0) specials.vertexDeformParams = int32_t(i);
        else if (std::strcmp(v.name, "UVDeform") == 0) specials.uvDeform = int32_t(i);
        else if (std::strcmp(v.name, "MatUV") == 0) specials.matUV = int32_t(i);
    }

    // Shader properties count by being present.
    auto has = [&](const char* word) { return decl->findProperty(word, presentMask) != nullptr; };
    // These properties come after the pairs and override them. Their order matters for the draw
    // mode: Deferred replaces DuDv, and AmbientBox, tested last, replaces both with Solid.
    if (has("DuDv")) drawMode = DuDv;
    if (has("GlowPass")) flags |= MaterialFlags::GlowPass;
    if (has("UseSunLight")) flags |= MaterialFlags::UseSunLight;
    if (has("CustomZ")) flags |= MaterialFlags::CustomZ;
    if (has("Volumetric")) flags |= MaterialFlags::Volumetric;
    if (has("LightShafts")) flags |= MaterialFlags::LightShafts;
    if (has("NoShadowCast")) flags |= MaterialFlags::NoShadowCast;
    if (has("NoLight")) flags |= MaterialFlags::NoLight;
    if (has("Deferred")) {
        flags |= MaterialFlags::Deferred;
        drawMode = AlphaTest;
    }
    if (has("AmbientBox")) {
        flags |= MaterialFlags::AmbientBox;
        drawMode = Solid;
    }

    // The draw mode assigns the words first and the present values then add bits. An alpha-tested
    // material with specular and normal maps ends with 8 + 0x10 + 0x20 = 0x38 in the first word.
    // The third stays 0, so in apply the permutation's mesh bits come from the mesh.
    uint32_t* w = passFeatures.words;
    w[0] = w[1] = w[2] = 0;
    if (drawMode == AlphaTest) {
        w[0] = 8;
        w[1] = 4;
    } else if (drawMode == Decal) {
        w[0] = 0x100;
    }
    if (specials.texSpecularPower) w[0] |= 0x10;
    if (specials.texNormalHeight) w[0] |= 0x20;
    if (specials.vertexDeformParams >= 0) {
        w[0] |= 0x40;
        w[1] |= 8;
    }
    if (specials.uvDeform >= 0) w[0] |= 0x80;
    if (specials.matUV >= 0) w[0] |= 0x200;
    return true;
}

// Writes pairs that build can read back to the same draw mode and flags. The values include the
// defaults resolve added.
void Material::describe(MaterialDesc& desc)
{
    desc.values.clear();
    desc.pairs.clear();
    if (invalid_ || !declaration) {
        desc.pairs.push_back({"shader", "error.fx"});
        return;
    }
    desc.values.assign(values.begin(), values.end());
    // Only the file name is written: "a/b.fx" becomes "b.fx". Backslashes are looked for only when
    // there is no forward slash.
    std::string shaderName = declaration->name;
    size_t slash = shaderName.find_last_of('/');
    if (slash == std::string::npos) slash = shaderName.find_last_of('\\');
    if (slash != std::string::npos) shaderName = shaderName.substr(slash + 1);
    desc.pairs.push_back({"shader", shaderName});
    // Each text must lead build back to the same mode: AlphaZ needs its blend as well as zwrite,
    // because zwrite alone leaves a material solid. Solid and DuDv write nothing here; DuDv comes
    // back from the shader's own property.
    switch (drawMode) {
    case Alpha: desc.pairs.push_back({"blend", "ADD ONE ONE_MINUS_SRC_ALPHA"}); break;
    case Decal:
        desc.pairs.push_back({"blend", "ADD ONE ONE_MINUS_SRC_ALPHA"});
        desc.pairs.push_back({"decal", "1"});
        break;
    case AlphaZ:
        desc.pairs.push_back({"blend", "ADD ONE ONE_MINUS_SRC_ALPHA"});
        desc.pairs.push_back({"zwrite", printed(alphaReference)});
        break;
    case Additive: desc.pairs.push_back({"blend", "ADD ONE ONE"}); break;
    case AlphaTest: desc.pairs.push_back({"alphatest", printed(alphaReference)}); break;
    default: break;
    }
    if (flags & MaterialFlags::TwoSided) desc.pairs.push_back({"twosided", "1"});
    if (flags & MaterialFlags::NoShadowCast) desc.pairs.push_back({"noshadowcast", "1"});
    if (flags & MaterialFlags::NoLight) desc.pairs.push_back({"nolight", "1"});
}

// First half of loading ahead: every permutation in use is requested before collectPrograms
// fetches any of them.
void Material::requestPrograms()
{
    if (!shader) return;
    for (uint32_t p = 0; p < MaterialShader::kPermutations; ++p)
        if (shader->inUse(p)) shader->request(p);
}

void Material::collectPrograms()
{
    if (!shader) return;
    for (uint32_t p = 0; p < MaterialShader::kPermutations; ++p)
        if (shader->inUse(p)) shader->programs[p].fetch();
    // ready is filled under the shader lock, and only with programs that report ready. The rest
    // stay null, so program requests them again at first use.
    lockShaders();
    for (uint32_t p = 0; p < MaterialShader::kPermutations; ++p)
        if (shader->programs[p].isReady()) shader->ready[p] = &shader->programs[p];
    unlockShaders();
}

void Material::preparePrograms()
{
    requestPrograms();
    collectPrograms();
}

// Makes the device ready to draw one item with this material. False means that nothing usable was
// bound and the item must be skipped. It reads the queue, pass and target textures from the frame
// renderer, so those must be set before the call.
bool Material::apply(const Ozra::float3x4& world, const Ozra::float4& modelScale,
                     const MaterialPassFeatures& meshFeatures, MaterialOverrides overrides,
                     const Ozra::float4& objectColor, const PoseBuffer* skin, uintptr_t screenCopy)
{
    RenderDevice* device = renderDevice();
    IFrameRenderer* frame = frameRenderer();
    if (!device || !frame) return false;
    Material* fallback = device->fallbackMaterial();
    Material* m = invalid_ ? fallback : this;
    const RenderQueue* queue = frame->queue;
    const int32_t pass = frame->pass;

    uint32_t permutation = m ? m->passFeatures.words[2] | meshFeatures.words[2] : meshFeatures.words[2];
    // The top two bits select the pass: the G-buffer pass takes 0xC0 (_ZPASS), glow 0x40 and light
    // shafts 0x80, while other passes leave them 0. A glow pass in a queue with distance fog ends
    // up with 0x40 + 0x20 = 0x60.
    if (pass == 1) permutation |= 0xC0;
    else if (pass == 5) permutation |= 0x40;
    else if (pass == 6) permutation |= 0x80;
    if (queue) {
        if (queue->distanceFog) permutation |= 0x20;
        if (queue->fogMap) permutation |= 0x10;
        if (queue->ambientMap) permutation |= 0x8;
    }

    // A permutation without a program draws with the fallback's; without that too, nothing.
    auto usable = [permutation](Material* material) -> ShaderProgram* {
        // program hands back a slot even when loading failed, so the shaders and constants are
        // tested here before anything uses them.
        if (!material || material->invalid_ || !material->shader) return nullptr;
        ShaderProgram* p = material->shader->program(permutation);
        return p && p->vertexShader && p->pixelShader && p->constants ? p : nullptr;
    };
    ShaderProgram* program = usable(m);
    // Here m can only be this material, so it is not null; an invalid material has already become
    // the fallback.
    if (!program && m != fallback) {
        // Said once per material and permutation: the database lacks a program the content asks for.
        if (m->shader) {
            // One bit per permutation in four 64-bit words: 0x60 is word 1, bit 32.
            uint64_t& reported = m->shader->missingReported[(permutation & 0xFF) >> 6];
            const uint64_t bit = uint64_t(1) << (permutation & 63);
            if (!(reported & bit)) {
                reported |= bit;
                Ozra::debugPrintf("Material \"%s\" (%s): missing program for permutation 0x%02X; drawn with "
                                  "\"error.fx\"",
                                  m->name.c_str(), m->declaration ? m->declaration->name.c_str() : "", permutation);
            }
        }
        m = fallback;
        program = usable(m);
    }
    if (!program) {
        // Said once per fallback material (once per device).
        if (!fallback || !fallback->fallbackMissingLogged_.exchange(true))
            Ozra::debugPrintf("Material: missing program for permutation 0x%02X and no usable \"error.fx\"; draws "
                              "skipped",
                              permutation);
        return false;
    }

    RenderStats& stats = renderStats();
    const auto* render = dynamic_cast<Render_DX9*>(getRender());
    const int32_t hdrMode = render ? render->deviceSettings.hdrMode : 0;
    const ShaderProgram& p = *program;
    const int32_t declBase = MaterialShader::kFixedCount;
    // The per-frame values go with the first apply of a program in each frame,
    // and whenever it is bound again: a program still bound from the frame
    // before holds that frame's camera and time.
    const bool bound = program->isBound();
    // The stamp is kept per permutation, because each program needs the per-frame values for
    // itself.
    uint32_t& stamp = m->shader->frameStamps[permutation & (MaterialShader::kPermutations - 1)];
    if (!bound || stamp != frame->frameStamp) {
        stamp = frame->frameStamp;
        if (!bound) {
            statAdd(stats.materialChange, 1);
            program->bind();
        }
        if (queue) {
            const RenderView& view = queue->view();
            setFloat4(p, MaterialShader::ViewMatrix, view.view.m, 3);
            setFloat4(p, MaterialShader::ViewProjMatrix, view.depthViewProjection.m, 4);
            const Ozra::float3 eye = view.frustum.position;
            const float camera[4] = {eye.x, eye.y, eye.z, 1};
            setFloat4(p, MaterialShader::CameraPos, camera, 1);
            const float n = view.frustum.nearDistance, f = view.frustum.farDistance;
            // For the usual Direct3D projection these four numbers turn a depth d back into view
            // distance as n*f / (f + d*(n - f)). With n = 1 and f = 101, d = 0 gives 1 and d = 1
            // gives 101.
            const float range[4] = {n, f, n * f, n - f};
            setFloat4(p, MaterialShader::NearFarZRange, range, 1);
            setFloat4(p, MaterialShader::AmbientParams, &queue->ambientParams.x, 1);
            const float fog[4] = {queue->fogColor.x, queue->fogColor.y, queue->fogColor.z, 1};
            setFloat4(p, MaterialShader::VFogColor, fog, 1);
            if (queue->distanceFog) {
                const Ozra::float4 fog4 = queue->distanceFogParams();
                const float params[4] = {fog4.x, fog4.y, fog4.z, fog4.w};
                setFloat4(p, MaterialShader::VFogParams, params, 1);
            }
            if (queue->ambientMap) setTexture(p, MaterialShader::TexAmbientMap, frame->targetTextures.ambient, kLinear);
            if (queue->fogMap && frame->targetTextures.effectMap)
                setTexture(p, MaterialShader::TexFog, frame->targetTextures.effectMap, kLinear);
        }
        setFloat4(p, MaterialShader::Time, &frame->timeValues.x, 1);
        setTexture(p, MaterialShader::TexLightBuffer, frame->targetTextures.light, kPoint);
        setTexture(p, MaterialShader::TexNormal, frame->targetTextures.normal, kPoint);
        if (frame->targetTextures.currentHdrConfig)
            setTexture(p, MaterialShader::TexHDRConfig, frame->targetTextures.currentHdrConfig, kPoint);
        const float w = float(frame->width), h = float(frame->height);
        // Size and its reciprocal, so 800 wide gives 0.00125; a zero size gives 0 and avoids the
        // division.
        const float screen[4] = {w, h, w > 0 ? 1.0f / w : 0.0f, h > 0 ? 1.0f / h : 0.0f};
        setFloat4(p, MaterialShader::ScreenSize, screen, 1);
        if (m->drawMode == DuDv && screenCopy) setTexture(p, MaterialShader::TexScreenCopy, screenCopy, kPoint);
        setTexture(p, MaterialShader::TexDepth, frame->targetTextures.depthTexture, kPoint);
        if (frame->targetTextures.alphaAccumulation)
            setTexture(p, MaterialShader::TexAlpha, frame->targetTextures.alphaAccumulation, kPoint);
        if ((m->flags & MaterialFlags::UseSunLight) && frame->keyLight) {
            const LightDesc& sun = *frame->keyLight;
            setFloat4(p, MaterialShader::SunLightColor, &sun.color.x, 1);
            const Ozra::float3 d = Ozra::normalizeSafe(sun.secondPoint);
            const float direction[4] = {d.x, d.y, d.z, 0};
            setFloat4(p, MaterialShader::SunLightDir, direction, 1);
        }
        // In this HDR mode the switch at the end leaves blending off, and the program gets a copy
        // of the destination to sample instead.
        if (hdrMode == 2) setTexture(p, MaterialShader::TexDst, frame->targetTextures.destinationCopy, kPoint);
    }

    statAdd(stats.materialSet, 1);
    // From here on the values belong to the single item, so they are set on each apply even when
    // the program was already bound.
    setFloat4(p, MaterialShader::ObjectColor, &objectColor.x, 1);
    if (skin) frame->setSkinningParams(program, skin, MaterialShader::BonesMatrix);
    setFloat4(p, MaterialShader::WorldMatrix, world.m, 3);
    if (queue) {
        Ozra::float4x4 wvp;
        // The world matrix has three rows; fromAffine completes it to four so that it can be
        // multiplied with the view projection.
        Ozra::float4x4::multiply(queue->view().depthViewProjection, wvp, Ozra::float4x4::fromAffine(world));
        setFloat4(p, MaterialShader::WorldViewProjMatrix, wvp.m, 4);
    }
    setFloat4(p, MaterialShader::ModelScale, &modelScale.x, 1);

    // Values, each replaced by the override at its position when that one has the same type.
    for (size_t i = 0; i < m->values.size(); ++i) {
        const MaterialValue& own = m->values[i];
        // Overrides go by position in values as resolve left it, with entries dropped, moved and
        // appended. They must therefore be built in the order getValues gives; one of another type
        // is ignored and the material's own value stays.
        const MaterialValueDesc& v = i < overrides.size() && overrides[i].type == own.type ? overrides[i] : own;
        const int32_t index = declBase + own.declIndex;
        if (own.type == MaterialValueDesc::kFloat4) {
            setFloat4(p, index, &v.vector.x, 1);
        } else {
            // The sequence runs on frame time, so all items drawn in one frame show the same
            // picture of it. Filter and wrapping come from the override too when there is one.
            IRenderTexture* t = v.texture.currentFrame(frame->timeValues.x);
            uintptr_t handle = textureHandle(t);
            p.constants[index].setTexture(handle, filterCode(v.texture.flags),
                                          (v.texture.flags & MaterialTexture::kClamp) ? kClamp : kWrap, 0);
        }
    }

    // Blending by draw mode; the glow and light-shaft passes keep their own.
    BlendState blend{0, 0, 1, 0, 1, 0};
    // The numbers are the codes of the blend tables: {1, 0, 1, 5, 1, 5} switches blending on with
    // ADD, ONE and ONE_MINUS_SRC_ALPHA, for colour and then alpha. The start value is blending
    // off.
    switch (m->drawMode) {
    case Alpha:
        if (hdrMode != 2) blend = {1, 0, 1, 5, 1, 5};
        break;
    case Decal:
        if (hdrMode != 2) {
            // The G-buffer pass multiplies the source by its alpha (4, SRC_ALPHA); other passes
            // add it as it is (1, ONE).
            int32_t s = pass == 1 ? 4 : 1;
            blend = {1, 0, s, 5, s, 5};
        }
        break;
    case AlphaZ:
        // The G-buffer pass writes this mode unblended and tests it against the reference; the
        // other passes blend it like Alpha.
        if (pass == 1) {
            const float reference[4] = {m->alphaReference, 0, 0, 0};
            setFloat4(p, MaterialShader::AlphaTestRef, reference, 1);
        } else if (hdrMode != 2) {
            blend = {1, 0, 1, 5, 1, 5};
        }
        break;
    case Additive:
        if (hdrMode != 2) blend = {1, 0, 1, 1, 1, 1};
        break;
    case AlphaTest: {
        // Every pass of an alpha-tested program tests against the reference: set it in each,
        // or the test reads whatever an earlier pass left in the register.
        const float reference[4] = {m->alphaReference, 0, 0, 0};
        setFloat4(p, MaterialShader::AlphaTestRef, reference, 1);
        break;
    }
    default: break;
    }
    // Glow and light shafts are left out so that the blending already set for the whole pass
    // survives each item.
    if (pass != 5 && pass != 6) device->setBlend(blend);
    return true;
}

// Answers from the description alone, without building a material. Only the first "shader" pair
// counts; no such pair, an unknown shader or a parameter it lacks gives 0.
uint32_t queryMaterialPass(const MaterialDesc& desc, const char* internedName)
{
    for (const MaterialParam& pair : desc.pairs) {
        if (pair.key != "shader") continue;
        const ShaderDecl* decl = ShaderDeclCache::instance().get(firstToken(pair.value));
        if (!decl) return 0;
        int k = decl->findParam(internedName);
        if (k < 0) return 0;
        // Either result is non-zero, so a caller can test for presence alone; the extra 8 marks a
        // gamma-coded parameter.
        return (decl->parameters[size_t(k)].flags & ShaderDeclParam::kGammaCoded) ? 0x1008 : 0x1000;
    }
    return 0;
}

}  // namespace Ozra_render
