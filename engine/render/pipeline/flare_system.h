// Lens flares: a configuration of screen-space elements (FlareSystem), loaded from a
// "flare_config_v" text file, and the flares made from it (Flare), each drawn every frame at
// its projected point as one 2D quad per element in the frame's render queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/core/scripting/expr_context.h"

namespace Ozra_render {
class IRenderQueue;
class IRenderTexture;
class ITextureMap;
}  // namespace Ozra_render

class FlareSystem;

// The formula slots of an element.
enum FlareFormula : int { kFlareX, kFlareY, kFlareRot, kFlareScX, kFlareScY, kFlareR, kFlareG, kFlareB, kFlareA };
constexpr int kFlareFormulaCount = 9;
// The variables handed to the formulas: x, y, l, d, time, r, g, b, a, then pi (not named).
constexpr int kFlareVariableCount = 10;

// One sprite of a configuration: nine formulas, colour multipliers, an image and an optional
// partner whose image masks it.
class FlareElement {
public:
    // Registers the formulas' names in the shared expression context the first time.
    FlareElement();
    // Releases the image through the flare texture source.
    ~FlareElement();
    FlareElement(const FlareElement&) = delete;
    FlareElement& operator=(const FlareElement&) = delete;

    // imagePath := path; the texture becomes the texture source's "/" + path (load flags 8),
    // the one held before released first.
    void setImage(const std::string& path);

    CompiledExpr compiled[kFlareFormulaCount];
    std::string name;
    std::string imagePath;
    Ozra_render::IRenderTexture* texture = nullptr;
    int32_t blendMode = 2;  // 1 alpha, 2 additive, 4 multiply 2x, 6 dudv
    std::string formulas[kFlareFormulaCount] = {"x", "y", "360", "0.2", "0.2", "1", "1", "1", "1-(d/K)"};
    float colorR = 1.0f;
    float colorG = 1.0f;
    float colorB = 1.0f;
    float colorA = 1.0f;
    FlareElement* partner = nullptr;
    std::string multiply;  // the name to pair with; emptied once paired
    uint8_t isMask = 0;
};

// What one element adds to the queue: corners in 0..1 screen space (x right, y down), per corner
// a colour and the image (x, y) and mask (z, w) texture coordinates.
struct FlareQuad {
    Ozra::float2 corners[4];
    Ozra::float4 colours[4];
    Ozra::float4 texCoords[4];
    Ozra_render::IRenderTexture* texture = nullptr;
    Ozra_render::IRenderTexture* mask = nullptr;
    int32_t blendMode = 2;
};

// One lens flare of a configuration; time grows with every render.
class Flare {
public:
    explicit Flare(FlareSystem* system) : system(system) {}
    virtual ~Flare() = default;
    Flare(const Flare&) = delete;
    Flare& operator=(const Flare&) = delete;

    // position: the flare point in camera space (its length is the flare's distance); (x, y) its
    // screen position with x over [-aspect, aspect] and y over [-1, 1] top to bottom; rgba the
    // owner's colour values for the formulas; colour four colour multipliers. Nothing is drawn
    // on a screen without height.
    virtual void render(const Ozra::float3& position, float x, float y, float dt, const Ozra::float4& rgba,
                        Ozra_render::IRenderQueue* queue, const Ozra::float4& colour);

    FlareSystem* system;
    float time = 0.0f;  // seconds
};

class FlareSystem {
public:
    // Files larger than this are refused; elements past kMaxElements are read and dropped;
    // a formula stops growing by substitution at kMaxFormulaLength characters.
    static constexpr size_t kMaxFileSize = 4u << 20;
    static constexpr size_t kMaxElements = 256;
    static constexpr size_t kMaxFormulaLength = 64u << 10;

    FlareSystem() = default;
    virtual ~FlareSystem();
    FlareSystem(const FlareSystem&) = delete;
    FlareSystem& operator=(const FlareSystem&) = delete;

    // Reads the file whole through the engine's file system; true when the set has at least
    // one element afterwards. A refused file prints one line naming it.
    virtual bool load(const std::string& path);
    // The same over a file's bytes; name is the file named in the message.
    bool loadFromMemory(std::string_view text, const std::string& name);
    // Appends an element with defaults and a fresh "flare_<n>" name and compiles every formula.
    FlareElement* addElement();
    void compileExpressions();
    // The formula text compiled for slot of element: the letters G..K replaced by varG..varK
    // (at most 100 replacements), the alpha slot inside globalAlpha "*(" ... ")".
    std::string expandedFormula(const FlareElement& element, int slot) const;
    // A new flare bound to this configuration; the caller owns it.
    virtual Flare* createFlare();

    // Adds one quad per visible element at the flare's screen position.
    void drawElements(const Ozra::float3& position, float x, float y, float time, const Ozra::float4& rgba,
                      Ozra_render::IRenderQueue* queue, const Ozra::float4& colour, float aspect) const;
    // The quad of one element, false when it draws nothing (a mask with a partner).
    bool evaluateElement(const FlareElement& element, float x, float y, float distance, float time,
                         const Ozra::float4& rgba, const Ozra::float4& colour, float aspect, float visibility,
                         FlareQuad& out) const;

    float fadeIn = 0.2f;
    float fadeOut = 0.2f;
    std::vector<FlareElement*> elements;
    std::string varG = "1";
    std::string varH = "1";
    std::string varI = "1";
    std::string varJ = "1";
    std::string varK = "100";
    std::string globalAlpha = "1";
    float globalSizeMul = 1.0f;
    float colorMulR = 1.0f;
    float colorMulG = 1.0f;
    float colorMulB = 1.0f;
    float colorMulMaster = 1.0f;
    float globalDistanceMul = 1.0f;

private:
    void clearElements();
    FlareElement* appendElement();
    void pairElements();
};

// The process-wide texture source through which flare elements load and release their images.
void setFlareTextureSource(Ozra_render::ITextureMap* textures);
Ozra_render::ITextureMap* flareTextureSource();
