// Sound back end: the audio engine, its mastering voice and the thread that
// destroys voices away from the callers' threads. FAudio plays through SDL
// (SDL_AUDIODRIVER=dummy plays into nothing).
#pragma once

#include <cstdint>
#include <functional>

namespace plat::audio {

// Starts the voice destructor thread, the engine and an 8-channel mastering
// voice. A failed call prints "ERROR: <call> (<code>)" and leaves the back end
// without a device (sound objects then run on dummy voices); false then.
bool initXAudio2();
// True once initXAudio2 made the engine and its mastering voice.
bool hasDevice();
// Channels of the mastering voice (0 without a device).
uint32_t masteringChannels();
// Runs a voice destruction on the voice destructor thread, in queue order.
void destroyOnVoiceThread(std::function<void()> destroy);
// Waits until the voice destructor thread has run everything queued so far.
void flushVoiceThread();
// Releases the mastering voice and the engine and stops the voice destructor thread.
void shutdownXAudio2();
// Test hook: the next initXAudio2 fails its engine creation with this code (0: none).
void failNextInitForTests(uint32_t code);

}  // namespace plat::audio
