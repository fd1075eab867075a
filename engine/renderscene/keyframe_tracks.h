// Sampling of animation tracks at a time in frames: per-frame tracks (one value per frame) and
// keyed tracks (values at listed frame numbers), both looping, with a caller-kept cursor that makes
// repeated keyed sampling cheap.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/maths/maths.h"

namespace Ozra::RenderScene {

// Per-frame float track: loops every n - 1 frames; an empty track gives 0, a negative time counts as 0.
float sampleLoopedScalarTrack(std::span<const float> values, float time);

// Per-frame vector tracks; an empty track leaves out as it was.
void sampleFrameFloat3(float3& out, std::span<const float3> values, float time);
void sampleFrameQuat(quat& out, std::span<const quat> values, float time);
void sampleFrameFloat4(float4& out, std::span<const float4> values, float time);

// True when keys can drive a keyed track of valueCount values: at least one key, as many keys as
// values, the first 0 and each greater than the one before. Receivers check tracks with this and
// treat a track that fails as per-frame.
bool keysAreValid(std::span<const uint16_t> keys, std::size_t valueCount);

// Keyed tracks (keys checked by keysAreValid): loop every last-key frames; one key is a constant
// and a negative time counts as 0.
float sampleKeyedFloat(std::span<const float> values, std::span<const uint16_t> keys, float time);
void sampleKeyedFloat3(float3& out, std::span<const float3> values, std::span<const uint16_t> keys, float time);
void sampleKeyedQuat(quat& out, std::span<const quat> values, std::span<const uint16_t> keys, float time);

// A fresh cursor for a key list: its second key, or null when it has fewer than two keys.
const uint16_t* freshKeyCursor(std::span<const uint16_t> keys);

// Keyed samplers that move the caller's cursor (the upper key of the last interval used) from
// where the last call left it; a null cursor or one outside these keys is found again by search.
float sampleCursorFloat(std::span<const float> values, std::span<const uint16_t> keys, float time,
                        const uint16_t** cursor);
void sampleCursorFloat3(float3& out, std::span<const float3> values, std::span<const uint16_t> keys, float time,
                        const uint16_t** cursor);
void sampleCursorQuat(quat& out, std::span<const quat> values, std::span<const uint16_t> keys, float time,
                      const uint16_t** cursor);

}  // namespace Ozra::RenderScene
