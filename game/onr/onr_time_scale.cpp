// The level's time scale (slow-motion requests and their ramp), the sound fades and the shot
// accounting behind the accuracy statistics.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "engine/core/loop/slow_motion.h"
#include "engine/sound/sound_manager.h"
#include "game/onr/onr_system.h"

namespace {

constexpr float kStep = 1.0f / 30.0f;
constexpr float kDefaultRampTime = 0.5f;
constexpr int kLastSlowMotionRequestId = 100000;
// A pending shot counts for ten game seconds.
constexpr int64_t kShotLifeSeconds = 10;

// The first request with the smallest factor, or -1 for none.
int lowestRequest(const std::vector<OnRSystem::SlowMotionRequest>& requests)
{
    int lowest = -1;
    for (size_t i = 0; i < requests.size(); ++i)
        if (lowest < 0 || requests[i].factor < requests[size_t(lowest)].factor) lowest = int(i);
    return lowest;
}

}  // namespace

int OnRSystem::requestSlowMotion(float factor, bool removedByCancelAll, int id, float rampTime)
{
    // Not finite, a factor would pass both clamps and make every later step NaN.
    if (!std::isfinite(factor)) return -1;
    if (factor > 1.0f) factor = 1.0f;
    if (factor <= 0.0f) factor = 0.01f;
    // Below the smallest normal float the level frame time would round to 0.
    if (factor < FLT_MIN) factor = FLT_MIN;

    if (factor == 1.0f) {
        if (!slowMotionRequests.empty()) {
            cancelSlowMotion(-1);
        } else {
            activeSlowMotionRequest = -1;
            rampingUp = true;
        }
        return -1;
    }

    if (id == -1) {
        const int newId = nextSlowMotionRequestId;
        slowMotionRequests.push_back({newId, factor, rampTime, removedByCancelAll});
        if (slowMotionRequests.size() == 1 || activeSlowMotionRequest < 0 ||
            slowMotionRequests[size_t(activeSlowMotionRequest)].factor > factor) {
            activeSlowMotionRequest = int(slowMotionRequests.size()) - 1;
            rampingUp = false;
        }
        if (++nextSlowMotionRequestId > kLastSlowMotionRequestId) nextSlowMotionRequestId = 0;
        return newId;
    }

    auto found = std::find_if(slowMotionRequests.begin(), slowMotionRequests.end(),
                              [id](const SlowMotionRequest& r) { return r.id == id; });
    if (found == slowMotionRequests.end()) return -1;
    // The target before this change decides the ramp's direction toward the new one.
    const float previous =
        activeSlowMotionRequest < 0 ? 1.0f : slowMotionRequests[size_t(activeSlowMotionRequest)].factor;
    found->factor = factor;
    activeSlowMotionRequest = lowestRequest(slowMotionRequests);
    rampingUp = previous < slowMotionRequests[size_t(activeSlowMotionRequest)].factor;
    return id;
}

void OnRSystem::cancelSlowMotion(int id)
{
    bool removed = false;
    for (size_t i = 0; i < slowMotionRequests.size();) {
        const SlowMotionRequest& r = slowMotionRequests[i];
        if (id == -1 ? r.removedByCancelAll : r.id == id) {
            slowMotionRequests[i] = slowMotionRequests.back();
            slowMotionRequests.pop_back();
            removed = true;
            continue;
        }
        ++i;
    }
    if (!removed) return;
    activeSlowMotionRequest = lowestRequest(slowMotionRequests);
    // Upward, a lower target left is reached at once by the ramp's clamp.
    rampingUp = true;
}

void OnRSystem::updateTimeScale()
{
    const SlowMotionRequest* active =
        activeSlowMotionRequest < 0 ? nullptr : &slowMotionRequests[size_t(activeSlowMotionRequest)];
    const float target = active ? active->factor : 1.0f;
    if (timeScale == target) return;
    float ramp = active ? active->rampTime : kDefaultRampTime;
    if (!(ramp > 0.0f) || !std::isfinite(ramp)) ramp = kDefaultRampTime;
    const float step = kStep / ramp;
    timeScale = rampingUp ? std::min(timeScale + step, target) : std::max(timeScale - step, target);
    applyTimeScale();
}

void OnRSystem::applyTimeScale()
{
    // Below a scale of 30 / INT_MAX the frame rate no longer fits: it saturates.
    const float rate = 30.0f / timeScale;
    gameStepRate = rate < 2147483648.0f ? int(rate) : INT_MAX;
    gameFrameTime = kStep * timeScale;
    framesSinceScaleChange = 0;
    updatesSinceScaleChange = 0;
    if (scene) scene->setSoundSpeed(timeScale);
    Ozra::setSlowMotionFactor(timeScale);
}

void OnRSystem::updateSoundFades()
{
    Ozra::SoundManager* sounds = soundManager();
    for (auto it = soundFades.begin(); it != soundFades.end();) {
        Ozra::SoundVoice* voice = sounds ? sounds->voice(Ozra::SoundHandle(it->first)) : nullptr;
        if (!voice) {
            ++it;
            continue;
        }
        voice->volume = std::max(voice->volume - it->second.step, 0.0f);
        it->second.timeLeft -= gameFrameTime;
        if (it->second.timeLeft <= 0.0f)
            it = soundFades.erase(it);
        else
            ++it;
    }
}

void OnRSystem::fadeSound(int channel, float time, float amount)
{
    Ozra::SoundManager* sounds = soundManager();
    Ozra::SoundVoice* voice = sounds ? sounds->voice(Ozra::SoundHandle(channel)) : nullptr;
    if (!voice) return;
    // No time to spread the change over: the end volume now, and no fade left running.
    if (time == 0.0f || !std::isfinite(time)) {
        voice->volume = amount == 0.0f ? 0.0f : std::max(voice->volume + amount, 0.0f);
        soundFades.erase(channel);
        return;
    }
    SoundFade& fade = soundFades[channel];
    fade.timeLeft = time;
    fade.step = amount == 0.0f ? voice->volume / time * gameFrameTime : -amount / time * gameFrameTime;
}

int OnRSystem::newShotId(int player)
{
    const int id = nextShotId;
    if (player == 0 || player == 1) {
        pendingShots.emplace_back(id, frameNumber);
        ++shotsFired[player];
    }
    nextShotId = id == INT_MAX ? 0 : id + 1;
    return id;
}

void OnRSystem::countStat(const std::string& name, int player, int shotId, int value)
{
    if ((player != 0 && player != 1) || size_t(player) >= statistics.size()) return;
    if (shotId >= 0) {
        // Shots older than ten game seconds leave first, so a late hit of one counts nothing.
        const int64_t oldest = int64_t(frameNumber) - kShotLifeSeconds * int64_t(gameStepRate);
        bool found = false;
        for (size_t i = 0; i < pendingShots.size();) {
            const bool expired = int64_t(pendingShots[i].second) < oldest;
            if (expired || pendingShots[i].first == shotId) {
                found = found || !expired;
                pendingShots[i] = pendingShots.back();
                pendingShots.pop_back();
                continue;
            }
            ++i;
        }
        if (!found) return;
    }
    int& stored = statistics[size_t(player)][name];
    if (value < 0) {
        if (stored < INT_MAX) ++stored;
    } else {
        stored = std::max(stored, value);
    }
}
