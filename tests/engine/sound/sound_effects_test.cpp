/*
 * Checks the compressor's level and gain against formulas worked out in the tests, and the
 * reverb's conversion of presets into engine parameters. Most compressor tests call process
 * directly on hand-made blocks; the gain carries over from block to block, so each starts with its
 * own effect and calls lockForProcess before the first block. The bus tests take the other path,
 * where parameters set before the bus has a voice wait and are applied when ensureVoice makes one.
 */
#include "engine/sound/sound_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/sound/xaudio_backend.h"
#include "tests/support/recording_audio.h"

namespace {

using namespace Ozra;
using ozra_test::ScopedRecordingAudio;

// At this rate 48 frames are one millisecond, which is how the block sizes below turn into times.
constexpr int kRate = 48000;

// Attack and release are in milliseconds. Makeup comes third here but sixth in the structure,
// whose third field stays 0.
CompressorParameters params(float threshold, float slope, float makeup = 0, float attack = 1, float release = 1000,
                            bool peak = false)
{
    return CompressorParameters{threshold, slope, 0, attack, release, makeup, peak ? 1u : 0u};
}

std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }

TEST(Compressor, DefaultParametersLeaveTheSignalAlone)
{
    CompressorXAPO c;
    c.lockForProcess(2, 32, kRate);
    auto in = constant(2 * 480, 0.5f);
    std::vector<float> out(in.size());
    EXPECT_TRUE(c.process(nullptr, in.data(), out.data(), 480, true));
    EXPECT_EQ(out, in);
    // Outside peak mode the level carries an offset of 3.03 dB: 0.5 is -6.02 dB and reads as about
    // -2.99.
    EXPECT_NEAR(c.levelDb(), 20 * std::log10(0.5f) + 3.03f, 1e-4);
    EXPECT_FLOAT_EQ(c.gainDb(), 0.0f);
}

TEST(Compressor, GainCurveSettlesOnTheTarget)
{
    struct Case {
        float amplitude, threshold, slope, makeup;
    } cases[] = {{1.0f, -20, 0.5f, 0}, {1.0f, -20, 0.0f, 6}, {0.3f, -6, 0.25f, 0}, {0.01f, -20, 0.5f, 0}};
    // Full scale reads 3.03 dB. With threshold -20 and slope 0.5 the target is -20 + 0.5 * 23.03 =
    // -8.485, a gain of about -11.5 dB; slope 0 pins it to -20, a gain of -23.03. The last two
    // cases lie below their thresholds (-7.4 under -6, -37 under -20), so their gain is 0.
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "amplitude " << k.amplitude << " threshold " << k.threshold);
        CompressorXAPO c;
        c.lockForProcess(1, 32, kRate);
        const auto p = params(k.threshold, k.slope, k.makeup);
        auto in = constant(480, k.amplitude);
        std::vector<float> out(in.size());
        // Twenty blocks of 10 ms are 200 times the attack time, so nothing measurable of the start
        // remains.
        for (int i = 0; i < 20; ++i) c.process(&p, in.data(), out.data(), 480, true);
        const float level = 20 * std::log10(k.amplitude) + 3.03f;
        const float target = level > k.threshold ? k.threshold + k.slope * (level - k.threshold) : level;
        EXPECT_NEAR(c.gainDb(), target - level, 1e-3);
        // Makeup raises the output but is not part of gainDb.
        EXPECT_NEAR(out.back(), k.amplitude * std::pow(10.0f, (target - level + k.makeup) / 20), 1e-4);
    }
}

TEST(Compressor, AttackAndReleaseLeaveEToTheMinusTwoAfterTheirTime)
{
    CompressorXAPO c;
    c.lockForProcess(1, 32, kRate);
    const auto p = params(-20, 0);  // hard limit at -20 dB
    auto loud = constant(48, 1.0f);  // 1 ms
    std::vector<float> out(loud.size());
    c.process(&p, loud.data(), out.data(), 48, true);
    const float gt = std::pow(10.0f, (-20.0f - 3.03f) / 20);
    // The linear gain runs from 1 toward gt, about 0.07, and the quotient is the part of the way
    // still left. That is e^-2, about 0.135, after the 48 frames of the attack time, and
    // e^(-2/48), about 0.96, after one frame, so the gain already moves within the first.
    EXPECT_NEAR((out.back() - gt) / (1.0f - gt), std::exp(-2.0f), 1e-4);
    EXPECT_NEAR((out.front() - gt) / (1.0f - gt), std::exp(-2.0f / 48), 1e-4);

    // Release: back toward 0 dB over one second of quiet sound.
    const float g0 = std::pow(10.0f, c.gainDb() / 20);
    // 0.001 reads about -57 dB, far below the threshold, so the gain heads back to 1.
    auto quiet = constant(kRate, 0.001f);
    out.resize(quiet.size());
    c.process(&p, quiet.data(), out.data(), kRate, true);
    EXPECT_NEAR((out.back() / 0.001f - 1.0f) / (g0 - 1.0f), std::exp(-2.0f), 1e-3);
}

TEST(Compressor, SilentBlocksAndTheEnginesSilentFlag)
{
    CompressorXAPO c;
    c.lockForProcess(1, 32, kRate);
    const auto p = params(-20, 0);
    auto loud = constant(480, 1.0f);
    std::vector<float> out(480);
    c.process(&p, loud.data(), out.data(), 480, true);
    const float g0 = std::pow(10.0f, c.gainDb() / 20);

    // Flagged silent and all zero: level -100, output untouched, the gain moves by k^frames.
    auto zeros = constant(480, 0.0f);
    std::vector<float> sentinel(480, 7.0f);
    EXPECT_FALSE(c.process(&p, zeros.data(), sentinel.data(), 480, false));
    EXPECT_EQ(c.levelDb(), -100.0f);
    EXPECT_EQ(sentinel, constant(480, 7.0f));
    // 480 frames are a hundredth of the release second, so k^480 is e^-0.02, about 0.98: the gain
    // covers 2 percent of its way back although no output is written.
    const float k = std::exp(-2.0f / (1000.0f / 1000 * kRate));
    EXPECT_NEAR(c.gainDb(), 20 * std::log10(1 + (g0 - 1) * std::pow(k, 480.0f)), 1e-3);

    // Flagged silent but holding sound (the engine looks at the first samples only): processed.
    auto late = constant(480, 0.0f);
    // One sample deep in the block must be enough; going by the flag alone would drop the start of
    // a sound.
    late[400] = 1.0f;
    std::vector<float> processed(480, 7.0f);
    EXPECT_TRUE(c.process(&p, late.data(), processed.data(), 480, false));
    EXPECT_GT(c.levelDb(), -100.0f);
    EXPECT_LT(processed[400], 1.0f);
    EXPECT_EQ(processed[0], 0.0f);

    // No frames: the silent path, nothing undefined.
    EXPECT_FALSE(c.process(&p, nullptr, nullptr, 0, true));
    EXPECT_EQ(c.levelDb(), -100.0f);
    EXPECT_TRUE(std::isfinite(c.gainDb()));
}

TEST(Compressor, SettledOnlyWhenASilentBlockLeavesLevelAndGainAsTheyWere)
{
    CompressorXAPO c;
    c.lockForProcess(2, 32, kRate);
    EXPECT_FALSE(c.settled());
    const auto p = params(-20, 0.5f, 3, 1, 200);
    auto loud = constant(2 * 480, 1.0f), zeros = constant(2 * 480, 0.0f);
    std::vector<float> out(loud.size());
    c.process(&p, loud.data(), out.data(), 480, true);
    EXPECT_FALSE(c.settled());

    // The gain falls back block by block; settled only on the block that leaves it unchanged.
    int blocks = 0;
    for (; blocks < 5000 && !c.settled(); ++blocks) {
        const float gain = c.gainDb();
        c.process(&p, zeros.data(), out.data(), 480, false);
        const float after = c.gainDb();
        // Bits are compared, so settled means that a silent block changed nothing at all. The
        // first silent block cannot settle, since it drops the level from that of the loud block
        // to -100.
        EXPECT_EQ(c.settled(), std::memcmp(&gain, &after, sizeof gain) == 0 && blocks > 0);
    }
    ASSERT_TRUE(c.settled());
    EXPECT_GT(blocks, 1);
    const float level = c.levelDb(), gain = c.gainDb();
    for (int i = 0; i < 3; ++i) {
        c.process(&p, zeros.data(), out.data(), 480, false);
        EXPECT_TRUE(c.settled());
        const float l = c.levelDb(), g = c.gainDb();
        EXPECT_EQ(std::memcmp(&l, &level, sizeof l), 0);
        EXPECT_EQ(std::memcmp(&g, &gain, sizeof g), 0);
    }
    // Sound, even in a block flagged silent, unsettles it.
    auto late = zeros;
    late[700] = 0.25f;
    c.process(&p, late.data(), out.data(), 480, false);
    EXPECT_FALSE(c.settled());
}

TEST(Compressor, PeakModeAndUnusableParameters)
{
    CompressorXAPO c;
    c.lockForProcess(2, 32, kRate);
    // Threshold 0 and slope 1 ask for no gain change, so the level is what is tested. Peak mode
    // takes the highest signed sample: constant -0.8 reads as silence, and a single 0.5 gives
    // -6.02 dB, without the 3.03 offset.
    const auto peak = params(0, 1, 0, 1, 1000, true);
    auto negative = constant(96, -0.8f);
    std::vector<float> out(96);
    c.process(&peak, negative.data(), out.data(), 48, true);
    EXPECT_EQ(c.levelDb(), -100.0f);
    auto mixed = negative;
    mixed[5] = 0.5f;
    c.process(&peak, mixed.data(), out.data(), 48, true);
    EXPECT_NEAR(c.levelDb(), 20 * std::log10(0.5f), 1e-4);

    const CompressorParameters bad{std::nanf(""), 7.0f, 0, std::nanf(""), -5.0f, INFINITY, 0};
    auto loud = constant(96, 1.0f);
    // Repeated, since a NaN that got into the carried gain would spoil the blocks after it.
    for (int i = 0; i < 3; ++i) c.process(&bad, loud.data(), out.data(), 48, true);
    EXPECT_TRUE(std::isfinite(c.gainDb()));
    for (float v : out) EXPECT_TRUE(std::isfinite(v));
    auto inf = constant(96, INFINITY);
    c.process(&bad, inf.data(), out.data(), 48, true);
    EXPECT_TRUE(std::isfinite(c.gainDb()));
}

TEST(Compressor, ParametersReachTheEffectThroughTheBus)
{
    ScopedRecordingAudio audio;
    XABus* master = masterBus();
    XABus* bus = createBus(1, kRate, &master, 1);
    std::unique_ptr<AudioCompressor> comp(createCompressor(bus, 2));
    comp->setParameters(-20, 0, 0, 1, 1000, false);
    bus->ensureVoice();
    auto voice = audio.engine().voice(bus->voice());
    ASSERT_EQ(voice.chain.size(), 1u);
    EXPECT_EQ(voice.chain[0].outputChannels, 1u);
    ASSERT_EQ(voice.effectParameters.at(0).size(), sizeof(CompressorParameters));
    // 4800 frames are 100 ms against an attack of 1 ms, so the gain has settled at -20 - 3.03 dB.
    const auto out = audio.engine().runEffects(bus->voice(), constant(4800, 1.0f), true);
    float level, gain;
    comp->levels(level, gain);
    EXPECT_NEAR(level, 3.03f, 1e-4);
    EXPECT_NEAR(gain, -23.03f, 1e-2);
    EXPECT_NEAR(out.back(), std::pow(10.0f, -23.03f / 20), 1e-3);
    // Set while the voice runs: straight to the effect.
    comp->setParameters(-6, 1, 0, 1, 1000, false);
    CompressorParameters sent;
    std::memcpy(&sent, audio.engine().voice(bus->voice()).effectParameters.at(0).data(), sizeof sent);
    EXPECT_EQ(sent.thresholdDb, -6.0f);
    // Destroying the compressor takes it out of the chain of a voice that is still live; the bus
    // is released after it.
    comp.reset();
    EXPECT_TRUE(audio.engine().voice(bus->voice()).chain.empty());
    EXPECT_EQ(audio.engine().liveEffects(), 0);
    bus->release();
}

TEST(Reverb, PresetConversion)
{
    const auto d = convertReverbPreset(kDefaultReverbPreset, 48000);
    EXPECT_EQ(d.roomFilterMain, -100.0f);
    EXPECT_EQ(d.reflectionsGain, -100.0f);
    EXPECT_EQ(d.reverbGain, -100.0f);
    EXPECT_EQ(d.roomFilterHF, 0.0f);
    EXPECT_EQ(d.reflectionsDelay, 20u);
    EXPECT_EQ(d.reverbDelay, 40);
    EXPECT_EQ(d.rearDelay, 5);
    EXPECT_FLOAT_EQ(d.decayTime, 1.0f);
    EXPECT_EQ(d.lowEQGain, 8);
    EXPECT_EQ(d.highEQGain, 7);  // int(4 log10 0.5) = -1
    EXPECT_EQ(d.lowEQCutoff, 4);
    EXPECT_EQ(d.highEQCutoff, 6);
    EXPECT_EQ(d.earlyDiffusion, 15);
    EXPECT_EQ(d.lateDiffusion, 15);
    EXPECT_EQ(d.density, 100.0f);
    EXPECT_EQ(d.roomFilterFreq, 5000.0f);
    EXPECT_EQ(d.wetDryMix, 100.0f);
    EXPECT_EQ(d.roomSize, 100.0f);
    EXPECT_EQ(d.positionLeft, 6);
    EXPECT_EQ(d.positionMatrixRight, 27);

    // Values scale with rate / 48000: at half the rate the delays and the decay time halve, with 5
    // cut to 2, and the filter frequency doubles.
    const auto half = convertReverbPreset(kDefaultReverbPreset, 24000);
    EXPECT_EQ(half.reflectionsDelay, 10u);
    EXPECT_EQ(half.reverbDelay, 20);
    EXPECT_EQ(half.rearDelay, 2);
    EXPECT_EQ(half.roomFilterFreq, 10000.0f);
    EXPECT_FLOAT_EQ(half.decayTime, 0.5f);

    // Hundredths of a dB become dB (-1000 gives -10). The ratio of 2 multiplies the decay time,
    // 2.0 * 2.0 = 4, and lowers the low EQ gain, where a ratio below 1 lowers the high one. The
    // delays 0.5 and 0.09 are past the range and stop at 299 and 84. Diffusion of 50 percent of 15
    // is 7.5, cut to 7.
    const float bright[11] = {-1000, -100, 2.0f, 2.0f, -500, 0.5f, 300, 0.09f, 50, 80, 4000};
    const auto b = convertReverbPreset(bright, 48000);
    EXPECT_EQ(b.lowEQGain, 7);  // int(-4 log10 2) = -1
    EXPECT_EQ(b.highEQGain, 8);
    EXPECT_FLOAT_EQ(b.decayTime, 4.0f);
    EXPECT_EQ(b.reflectionsDelay, 299u);
    EXPECT_EQ(b.reverbDelay, 84);
    EXPECT_EQ(b.roomFilterMain, -10.0f);
    EXPECT_EQ(b.reverbGain, 3.0f);
    EXPECT_EQ(b.earlyDiffusion, 7);

    // Out-of-range and non-numbers stay inside what the engine's reverb accepts.
    const float wild[11] = {std::nanf(""), 5000, -3, 0, 1e9f, -1, INFINITY, 1e9f, 1e6f, -50, 1e9f};
    const auto w = convertReverbPreset(wild, 8000);
    // A NaN fails this comparison as well, so the check also proves that it was replaced.
    EXPECT_GE(w.roomFilterMain, -100.0f);
    EXPECT_LE(w.roomFilterHF, 0.0f);
    EXPECT_LE(w.reflectionsGain, 20.0f);
    EXPECT_LE(w.reverbGain, 20.0f);
    EXPECT_GE(w.decayTime, 0.1f);
    EXPECT_LE(w.reflectionsDelay, 300u);
    EXPECT_LE(w.reverbDelay, 85);
    EXPECT_LE(w.earlyDiffusion, 15);
    EXPECT_GE(w.density, 0.0f);
    EXPECT_LE(w.roomFilterFreq, 20000.0f);
    EXPECT_LE(w.highEQGain, 8);
}

TEST(Reverb, ParametersWaitForTheBusVoice)
{
    ScopedRecordingAudio audio;
    XABus* master = masterBus();
    XABus* bus = createBus(2, 24000, &master, 1);
    std::unique_ptr<XAudio2Reverb> reverb(createReverb(bus, 0));
    ASSERT_NE(reverb, nullptr);
    reverb->setParameters(kDefaultReverbPreset);
    EXPECT_EQ(audio.engine().count("setEffectParameters"), 0);
    bus->ensureVoice();
    const auto voice = audio.engine().voice(bus->voice());
    ASSERT_EQ(voice.chain.size(), 1u);
    EXPECT_EQ(voice.chain[0].outputChannels, 2u);
    const auto& sent = voice.effectParameters.at(0);
    ASSERT_EQ(sent.size(), sizeof(plat::audio::ReverbParameters));
    EXPECT_EQ(std::memcmp(sent.data(), &reverb->parameters(), sent.size()), 0);
    // The value is 40 at 48,000 Hz, halved for the bus's 24,000.
    EXPECT_EQ(reverb->parameters().reverbDelay, 20);
    reverb.reset();
    EXPECT_EQ(audio.engine().liveEffects(), 0);
    bus->release();
}

}  // namespace
