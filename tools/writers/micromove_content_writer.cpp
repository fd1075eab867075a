#include "tools/writers/micromove_content_writer.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "tools/writers/animation_events_text.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/source_data.h"

namespace ozra_writers {

namespace {

using L = MicroMoveLayout;
using Ozra::float3x4;

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }


// A small move in the camera's own axes (x right, y up, looking down -z): turned by pitch about
// x and roll about z, then shifted.
float3x4 cameraDelta(float pitch, float roll, Ozra::float3 shift)
{
    const float cp = std::cos(pitch), sp = std::sin(pitch), cr = std::cos(roll), sr = std::sin(roll);
    // Rz(roll) * Rx(pitch)
    float3x4 m = float3x4::identity();
    m(0, 0) = cr, m(0, 1) = -sr * cp, m(0, 2) = sr * sp;
    m(1, 0) = sr, m(1, 1) = cr * cp, m(1, 2) = -cr * sp;
    m(2, 0) = 0, m(2, 1) = sp, m(2, 2) = cp;
    m(0, 3) = shift.x, m(1, 3) = shift.y, m(2, 3) = shift.z;
    return m;
}

// The camera plays a micro move's node through an exchange of axes (the node's x forward, y left,
// z up); a node posed by rest * delta leaves the view moved by just the delta.
float3x4 microMovePose(const float3x4& delta)
{
    float3x4 rest{};
    rest(1, 0) = 1, rest(2, 1) = 1, rest(0, 2) = 1;
    float3x4 out;
    float3x4::multiply(out, delta, rest);
    return out;
}

// Breathing: the view rises and falls with a slight roll; a deep breath twice as far and slower.
float3x4 breathPose(int frame)
{
    auto wave = [](int f, const int range[2]) {
        return std::sin(2.0f * std::numbers::pi_v<float> * float(f - range[0]) / float(range[1] - range[0]));
    };
    if (frame >= L::kDeepBreath[0] && frame <= L::kDeepBreath[1]) {
        const float s = wave(frame, L::kDeepBreath);
        return microMovePose(cameraDelta(0.004f * s, 0.003f * s, {0, 0.02f * s, 0}));
    }
    if (frame <= L::kBreath[1]) {
        const float s = wave(frame, L::kBreath);
        return microMovePose(cameraDelta(0.002f * s, 0.0015f * s, {0, 0.01f * s, 0}));
    }
    return microMovePose(float3x4::identity());
}

// A recoil: a quick kick up and back, settling over the rest of the clip; the side one also
// turns to the right. A camera action plays the node's motion since frame 0, so it rests at identity.
float3x4 recoilPose(int frame)
{
    auto kick = [](int f, const int range[2]) {
        const float t = float(f - range[0]) / float(range[1] - range[0]);
        return t < 0.25f ? t / 0.25f : 1.0f - (t - 0.25f) / 0.75f;
    };
    if (frame >= L::kRecoil[0] && frame <= L::kRecoil[1]) {
        const float k = kick(frame, L::kRecoil);
        return cameraDelta(0.05f * k, 0.0f, {0, 0, 0.03f * k});
    }
    if (frame >= L::kSideRecoil[0] && frame <= L::kSideRecoil[1]) {
        const float k = kick(frame, L::kSideRecoil);
        return cameraDelta(0.04f * k, -0.02f * k, {0.01f * k, 0, 0.03f * k});
    }
    return float3x4::identity();
}

struct Clip {
    const char* name;
    const int* range;
};
constexpr Clip kClips[] = {
    {"breath", L::kBreath},
    {"breath_deep", L::kDeepBreath},
    {"recoil", L::kRecoil},
    {"recoil_side", L::kSideRecoil},
};

ozra_test::Writer3DN microMoveModel3DN()
{
    ozra_test::Builder3DN b(float(L::kFrames), 30);
    std::vector<float3x4> breath, recoil;
    for (int f = 0; f < L::kFrames; ++f) {
        breath.push_back(breathPose(f));
        recoil.push_back(recoilPose(f));
    }
    for (const auto& [name, poses] : {std::pair{L::kBreathNode, &breath}, std::pair{L::kRecoilNode, &recoil}}) {
        int node;
        auto& record = b.node(name, 0, node).matrix3x4Array("matrix4x3", *poses);
        ozra_test::addNearCamera(b, node, record);
    }
    for (const Clip& clip : kClips) b.clip(clip.name, clip.range[0], clip.range[1]);
    b.layer("default");
    return b.w;
}

std::string microMoveEventsText()
{
    std::string text;
    for (const Clip& clip : kClips)
        text += animation_events::clipLine(clip.name, clip.range[0], clip.range[1]);
    return text;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> microMoveGeneratedFiles()
{
    return {
        {L::kModel, microMoveModel3DN().bytes()},
        {std::string(L::kModel) + "ss", bytesOf(microMoveEventsText())},
    };
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> microMoveContentFiles()
{
    auto files = sourceDataFiles({L::kFile});
    for (auto& file : microMoveGeneratedFiles()) files.push_back(std::move(file));
    return files;
}

}  // namespace ozra_writers
