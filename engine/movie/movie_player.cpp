/*
 * Plays a movie by moving data from a reading thread through the decoder into a texture and a
 * chain of sound voices. CHDDLoader keeps one block read ahead, readData passes it on,
 * advanceVideo uploads the frame that suits the clock, and pushAudio fills whatever the voices ask
 * for. After open() the movie is paused; play() then leaves the decoding either to update() on the
 * game thread or to run() on the movie's own thread. In the threaded case frames are uploaded
 * deferred and update() flips them, with lock_ guarding the pending and shown frame records that
 * both threads use.
 */
#include "engine/movie/movie_player.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/files/data_files.h"
#include "engine/core/files/file.h"
#include "engine/sound/sound_loader.h"
#include "engine/sound/xaudio_backend.h"
#include "engineslowlevel/corelib/common/timer.h"

namespace Ozra {

namespace {

// The image of a movie made without an image factory: nothing to show into.
class EmptyMovieImage : public MovieImage {
public:
    bool createDynamic(int, int, int, const void*, uint32_t) override { return false; }
    bool uploadYUV420(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t) override { return false; }
    uint32_t uploadYUV420Deferred(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t) override
    {
        // showFrame also returns tag 0 when it has uploaded nothing deferred.
        return 0;
    }
    bool uploadYUV422(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t) override
    {
        return false;
    }
    uint32_t uploadYUV422Deferred(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t,
                                  uint32_t) override
    {
        return 0;
    }
    // update() flips the pending tag even when the upload was refused, so the call has to be
    // accepted quietly.
    void showDeferredFrame(uint32_t) override {}
    void release() override {}
};

MovieImageFactory& imageFactory()
{
    // Built on first use, so a factory can be registered even while other static objects are being
    // initialised.
    static MovieImageFactory factory;
    return factory;
}

constexpr uint32_t kMovieTextureFlags = 3084;
// How late, in seconds, the first frame tried in an advanceVideo call may be and still be shown.
// The smaller kKeyLateness applies when decodedCount_ is a multiple of 16.
constexpr double kFirstLateness = 0.5;
constexpr double kKeyLateness = 0.125;
// A frame may go on show up to this many seconds ahead of the clock.
constexpr double kEarlyLimit = 0.1;
// Bounds the catching up: attempts 0 to 20 may each drop a late frame, and the next one is shown
// however late it is.
constexpr int kMaxLateAttempts = 20;
constexpr int64_t kLoaderWaitReport = 100000;
// run() waits at most 10 ms at a time, so the sound is still fed when no flip wakes it.
constexpr int64_t kThreadWaitMicroseconds = 10000;

}  // namespace

void setMovieImageFactory(MovieImageFactory factory) { imageFactory() = std::move(factory); }

std::unique_ptr<MovieImage> createMovieImage()
{
    // A missing factory and a factory that returns null both end in the empty image, so the movie
    // can use its image without testing it.
    if (const MovieImageFactory& f = imageFactory()) {
        if (auto image = f()) return image;
    }
    return std::make_unique<EmptyMovieImage>();
}

float IMovie::currentTime()
{
    const float fps = framesPerSecond();
    // Frame 30 at 25 frames per second gives 1.2 s; a movie without a frame rate reports 0.
    return fps > 0.0f ? float(currentFrame()) / fps : 0.0f;
}

// ------------------------------------------------------------- read-ahead

// Reads the next 128 KB block of the file while the previous one is parsed.
class CMovie::CHDDLoader : public Thread {
public:
    // A block goes from kRequested through kReading to kReady, and take() moves it back to
    // kRequested. kIdle holds only until the first request, and kStop is final. The state also
    // says who may touch buffer_: the reading thread until kReady, then the taker.
    enum LoaderState { kIdle = 0, kRequested = 1, kReading = 2, kReady = 3, kStop = 4 };

    explicit CHDDLoader(IFile* file) : Thread("HDD Loader (movie)"), file_(file)
    {
        request_.init(&lock_);
        ready_.init(&lock_);
    }
    // The thread uses the members below, so it must have ended before they are destroyed.
    ~CHDDLoader() override { stop(); }

    // Asks for the next block unless one is asked for or waiting.
    void requestBlock()
    {
        ScopedLock lk(lock_);
        if (loaderState_ == kIdle) {
            loaderState_ = kRequested;
            request_.signal();
        }
    }

    // Waits for the block asked for, copies it into dst and asks for the next one.
    int take(uint8_t* dst, int maxBytes, int64_t& waited)
    {
        const int64_t start = clockMicroseconds();
        lock_.enter();
        if (loaderState_ == kIdle) {
            loaderState_ = kRequested;
            request_.signal();
        }
        while (loaderState_ == kRequested || loaderState_ == kReading) ready_.wait(0);
        int n = 0;
        if (loaderState_ == kReady) {
            // The block counts as used up after this copy, so dst needs room for a whole one. At
            // the end of the file n is 0; after a stop it is 0 as well, without waiting.
            n = std::min(bytesRead_, maxBytes);
            std::memcpy(dst, buffer_.data(), std::size_t(n));
            loaderState_ = kRequested;
            request_.signal();
        }
        lock_.leave();
        waited = clockMicroseconds() - start;
        return n;
    }

    void stop()
    {
        {
            ScopedLock lk(lock_);
            // Makes a second call harmless: CMovie stops the loader itself, and the destructor
            // comes here again.
            if (loaderState_ == kStop) return;
            loaderState_ = kStop;
            // Both sides are woken: run() may be waiting for a request and take() for a block.
            request_.signal();
            ready_.signal();
        }
        // Joined outside the lock, because run() needs the lock to see kStop.
        join();
    }

protected:
    int run() override
    {
        lock_.enter();
        for (;;) {
            // The state is tested before any wait, so a request made before the thread started is
            // not missed.
            if (loaderState_ == kStop) break;
            if (loaderState_ == kRequested || loaderState_ == kReading) {
                loaderState_ = kReading;
                // The read runs unlocked, so stop() and requestBlock() do not have to wait for the
                // disk.
                lock_.leave();
                const uint64_t got = file_->read(buffer_.data(), uint32_t(buffer_.size()));
                lock_.enter();
                // A stop that came during the read must survive; writing kReady over it would keep
                // the loop alive and stop() stuck in its join.
                if (loaderState_ != kStop) {
                    // Clamped to the buffer, since take() copies this many bytes out of it.
                    bytesRead_ = int(std::min<uint64_t>(got, buffer_.size()));
                    loaderState_ = kReady;
                    ready_.signal();
                }
                continue;
            }
            request_.wait(0);
        }
        lock_.leave();
        return 0;
    }

private:
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(OggTheoraDecoder::kReadSize);
    // Borrowed: CMovie deletes the file, after it has stopped this loader.
    IFile* file_;
    CriticalSection lock_;  // guards loaderState_ and bytesRead_; buffer_ belongs to the state's owner
    Cond request_;
    Cond ready_;
    int loaderState_ = kIdle;
    int bytesRead_ = 0;
};

// ------------------------------------------------------------------ movie

CMovie::CMovie(IFile* file, const MovieOptions& options)
    : Thread("CMovie"), options_(options), file_(file), decoder_(*this), video_(createMovieImage())
{
    wake_.init(&lock_);
}

// The order matters: the movie thread ends first because it uses the decoder, the sound and the
// image, and the loader ends before the file it reads is deleted.
CMovie::~CMovie()
{
    // Read before the state is overwritten, as it decides whether the sound is cut off or plays
    // out.
    const bool wasPlaying = state_ == kPlaying;
    {
        ScopedLock lk(lock_);
        state_ = kStopped;
        wake_.signal();
    }
    if (threadStarted_) join();
    if (audio_.handle() >= 0 && !decoder_.audioEnded) {
        if (!wasPlaying) {
            ChannelRef(audio_).stop();
        } else {
            // Let the queued sound play out: every channel gets the end of its stream.
            AudioLockGuard guard;
            int index;
            for (HWVoice* v = resolveChannel(audio_.handle(), index); v; v = nextChainChannel(index))
                v->submitStreamData(nullptr, 0);
        }
    }
    if (loader_) loader_->stop();
    delete file_;
    video_->release();
}

int64_t CMovie::now() const { return options_.clock ? options_.clock() : clockMicroseconds(); }

bool CMovie::open(int textureFormat, bool withAudio)
{
    if (!file_) return false;
    loader_ = std::make_unique<CHDDLoader>(file_);
    // Asked for before the thread starts, so the headers' data is on its way when the decoder
    // opens. decoder_.open needs the loader running to get any bytes.
    loader_->requestBlock();
    if (!loader_->start()) {
        soundPrint("Movie %s: its reading thread did not start", file_->name().c_str());
        return false;
    }
    if (!decoder_.open(withAudio)) {
        soundPrint("Movie %s: %s", file_->name().c_str(), decoder_.failure());
        return false;
    }

    // Without a sound back end (no voices at all) the movie plays silent: its sound counts as
    // ended, so nothing asks for a voice that cannot be had.
    if (decoder_.hasAudio() && hardwareChannelCount() == 0) decoder_.audioEnded = true;
    if (decoder_.hasAudio() && !decoder_.audioEnded) {
        AudioLockGuard guard;
        ChannelHandle h = -1;
        if (allocateChannels(0, decoder_.audioChannels(), h)) {
            static const float kLevels[8] = {1, 1, 1, 1, 1, 1, 1, 1};
            int index;
            for (HWVoice* v = resolveChannel(h, index); v; v = nextChainChannel(index)) {
                v->setFrequencyRatio(1.0f);
                v->setupStreaming(decoder_.audioChannels(), decoder_.audioRate());
                v->setOutputLevels(kLevels, 0);
                v->setPlayState(1);
            }
        }
        audio_.setHandle(h);
    }
    if (decoder_.hasVideo()) {
        fps_ = float(decoder_.framesPerSecond());
        // A refused texture does not fail the open; the movie can still run and be heard.
        video_->createDynamic(decoder_.pictureWidth(), decoder_.pictureHeight(), textureFormat, nullptr,
                              kMovieTextureFlags);
    }
    droppedCount_ = 0;
    state_ = kPaused;
    return true;
}

int CMovie::readData(uint8_t* dst, int maxBytes)
{
    if (!loader_) return 0;
    int64_t waited = 0;
    const int n = loader_->take(dst, maxBytes, waited);
    if (waited > kLoaderWaitReport) soundLogPrint("Waited for HDDLoader: %dus\n", int(std::min<int64_t>(waited, 1 << 30)));
    return n;
}

// The sound position is the time while the sound plays; otherwise the time is counted from
// clockBase_. Each sound reading also resets the base, so time runs on without a jump when the
// sound ends: at 12.0 s with the sound at 2.0 s the base becomes 10.0 s, and a reading at 12.5 s
// gives 2.5 s.
double CMovie::clock()
{
    ChannelRef ref(audio_);  // a copy: a stale handle must not change the movie's own
    const int64_t t0 = now();
    if (ref.handle() >= 0 && ref.playState() != 0) {
        const double t = ref.position();
        ScopedLock lk(lock_);
        // While paused, clockBase_ holds the negated elapsed time instead of a start time and must
        // not be overwritten.
        if (state_ == kPlaying) clockBase_ = t0 - int64_t(t * 1000000.0);
        return t;
    }
    ScopedLock lk(lock_);
    return double(t0 - clockBase_) / 1000000.0;
}

int CMovie::currentFrame()
{
    ScopedLock lk(lock_);
    return int(shownIndex_);
}

int CMovie::decodedCount()
{
    // Counts the frames taken from the decoder, including those advanceVideo drops later.
    ScopedLock lk(lock_);
    return decodedCount_;
}

int CMovie::droppedCount()
{
    ScopedLock lk(lock_);
    return droppedCount_;
}

void CMovie::play(bool threaded)
{
    // Only a paused movie starts; one that has stopped stays stopped.
    if (state_ != kPaused) return;
    {
        ScopedLock lk(lock_);
        state_ = kPlaying;
        threaded_ = false;
        // Undoes the subtraction in pause(). A base of 10 s paused at 13 s becomes -3 s; resumed
        // at 20 s it becomes 17 s, so the clock continues at 3 s.
        clockBase_ += now();
    }
    ChannelRef(audio_).play();
    bool first;
    {
        ScopedLock lk(lock_);
        first = decodedCount_ == 0;
    }
    // The first frame is decoded and uploaded directly, before any movie thread exists, so there
    // is a picture at once. Sound is queued ahead of it.
    if (first) {
        pushAudio();
        double time;
        int index;
        if (decoder_.hasVideo() && decoder_.nextVideoFrame(time, index)) {
            showFrame(false);
            const double c = clock();
            ScopedLock lk(lock_);
            shownTime_ = time;
            shownIndex_ = index;
            shownClock_ = c;
            ++decodedCount_;
            haveFrame_ = false;
            framePending_ = false;
        }
    }
    if (threaded) {
        // Set before start(), since run() reads it through advanceVideo. If the thread does not
        // start, update() does the decoding instead.
        threaded_ = true;
        threadStarted_ = start();
        if (!threadStarted_) threaded_ = false;
    }
}

void CMovie::pause()
{
    if (state_ != kPlaying) return;
    {
        ScopedLock lk(lock_);
        // Set before the base is changed below, so that a clock() call on the movie thread cannot
        // rebase it in between.
        state_ = kPaused;
        wake_.signal();
    }
    // The sound stops with the picture in both modes, so the clock resumes where it stopped.
    ChannelRef(audio_).pause();
    {
        ScopedLock lk(lock_);
        clockBase_ -= now();
    }
    if (threadStarted_) {
        // Joined without holding lock_, which run() must take once more before it can leave its
        // loop.
        join();
        threadStarted_ = false;
    }
    ScopedLock lk(lock_);
    // A frame already uploaded goes on show now, so the records match the picture. Only a deferred
    // upload needs the flip; a direct one is visible already.
    if (framePending_) {
        if (threaded_) video_->showDeferredFrame(pendingTag_);
        shownTime_ = pendingTime_;
        shownIndex_ = pendingIndex_;
        framePending_ = false;
    }
}

// Returns the tag of a deferred upload. Direct uploads, a missing picture and pixel formats other
// than 0 and 2 give 0.
uint32_t CMovie::showFrame(bool deferred)
{
    MoviePicture p;
    if (!decoder_.picture(p)) return 0;
    const uint8_t *y = p.planes[0], *u = p.planes[1], *v = p.planes[2];
    if (p.pixelFormat == 0) {
        if (deferred) return video_->uploadYUV420Deferred(y, u, v, p.pitches[0], p.pitches[1]);
        video_->uploadYUV420(y, u, v, p.pitches[0], p.pitches[1]);
    } else if (p.pixelFormat == 2) {
        if (deferred) return video_->uploadYUV422Deferred(y, u, v, p.pitches[0], p.pitches[1], p.pitches[2]);
        video_->uploadYUV422(y, u, v, p.pitches[0], p.pitches[1], p.pitches[2]);
    }
    return 0;
}

// Picks the next frame worth showing at time now, dropping late ones, and leaves it as the pending
// frame. False means the video has ended or, without a thread, that the next frame is still too
// early; that frame then stays in haveFrame_ for a later call.
bool CMovie::advanceVideo(double now)
{
    for (int attempt = 0;; ++attempt) {
        if (!haveFrame_) {
            if (!decoder_.nextVideoFrame(frameTime_, frameIndex_)) {
                decoder_.videoEnded = true;
                return false;
            }
            haveFrame_ = true;
            ScopedLock lk(lock_);
            ++decodedCount_;
        }
        double lead = frameTime_ - now;
        if (attempt > kMaxLateAttempts && lead < 0.0) lead = 0.0;
        double tolerance = 0.0;
        if (attempt == 0) {
            ScopedLock lk(lock_);
            // With now at 2.0 s, a first frame of 1.6 s passes the 0.5 limit but not the 0.125
            // one. Later attempts have no tolerance and must reach now.
            tolerance = decodedCount_ % 16 == 0 ? kKeyLateness : kFirstLateness;
        }
        if (lead >= -tolerance) {
            // Only the unthreaded mode holds back early frames here; a deferred upload can be made
            // early because update() chooses the moment of its flip.
            if (!threaded_ && lead > kEarlyLimit) return false;
            break;
        }
        haveFrame_ = false;
        ScopedLock lk(lock_);
        ++droppedCount_;
    }
    const uint32_t tag = showFrame(threaded_);
    {
        ScopedLock lk(lock_);
        pendingTag_ = tag;
        pendingTime_ = frameTime_;
        pendingIndex_ = frameIndex_;
        framePending_ = true;
    }
    haveFrame_ = false;
    // Decodes one frame ahead so the next call finds it ready. If this fails, haveFrame_ stays
    // false and the next call tries again and marks the end.
    if (threaded_ && decoder_.nextVideoFrame(frameTime_, frameIndex_)) {
        haveFrame_ = true;
        ScopedLock lk(lock_);
        ++decodedCount_;
    }
    return true;
}

// Asks how many bytes the voices want, decodes that much and submits it. A missing voice or a
// negative status ends the sound for good, after which the movie runs on its own clock.
void CMovie::pushAudio()
{
    if (!decoder_.hasAudio() || decoder_.audioEnded) return;
    int request = -1;
    int chain = 0;
    {
        AudioLockGuard guard;
        int index;
        HWVoice* v = resolveChannel(audio_.handle(), index);
        if (!v) {
            soundLogPrint("stream tag mismatch video voice probably stopped\n");
        } else {
            int format;
            request = v->streamStatus(format);
            chain = 1;
            // The smallest request in the chain is used, so no voice gets more than it asked for.
            for (HWVoice* next = nextChainChannel(index); next; next = nextChainChannel(index), ++chain)
                request = std::min(request, next->streamStatus(format));
        }
    }
    if (request < 0) {
        soundPrint("Movie audio stream terminated unexpectedly\n");
        ChannelRef(audio_).stop();
        decoder_.audioEnded = true;
        return;
    }
    if (request == 0) return;

    // One interleaved block for a single voice; one block per channel for a chain of voices.
    const int channels = std::max(decoder_.audioChannels(), 1);
    const bool planar = chain > 1;
    // Enough blocks for both sides: the decoder writes one per channel, and each voice needs one
    // to read.
    const int planes = planar ? std::max(chain, channels) : 1;
    std::vector<std::vector<int16_t>> blocks(std::size_t(planes), std::vector<int16_t>(std::size_t(request) / 2));
    std::vector<int16_t*> outputs;
    for (auto& b : blocks) outputs.push_back(b.data());
    // A request of 4096 bytes is 2048 samples: 1024 stereo frames interleaved, or 2048 frames per
    // block when planar.
    const int frames = planar ? request / 2 : request / 2 / channels;
    const int got = decoder_.decodeAudio(outputs.data(), frames, planar);
    const int bytes = planar ? got * 2 : got * 2 * channels;
    {
        AudioLockGuard guard;
        int index;
        int k = 0;
        // The chain is looked up again because the audio lock was released while decoding; the
        // clamp keeps k within the blocks if it has grown since.
        for (HWVoice* v = resolveChannel(audio_.handle(), index); v; v = nextChainChannel(index), ++k)
            v->submitStreamData(blocks[std::size_t(std::min(k, planes - 1))].data(), bytes);
    }
    // The empty block just submitted told the voices that their stream is over.
    if (bytes == 0) decoder_.audioEnded = true;
}

bool CMovie::update()
{
    // Held for the whole step, although clock() and advanceVideo() take the same lock again, so
    // lock_ must let its owner re-enter.
    ScopedLock lk(lock_);
    if (threaded_) {
        const double t = clock();
        // At a clock of 3.95 s a frame for 4.0 s is flipped, one for 4.1 s is not. The signal then
        // lets run() prepare the next frame.
        if (framePending_ && pendingTime_ < t + kEarlyLimit) {
            video_->showDeferredFrame(pendingTag_);
            shownTime_ = pendingTime_;
            shownIndex_ = pendingIndex_;
            shownClock_ = t;
            framePending_ = false;
            wake_.signal();
        }
    } else if (state_ == kPlaying) {
        pushAudio();
        if (decoder_.hasVideo()) advanceVideo(clock());
        if (decoder_.videoEnded && decoder_.audioEnded) state_ = kStopped;
        // The frame was uploaded directly and is visible, so only its records are moved.
        if (framePending_) {
            shownTime_ = pendingTime_;
            shownIndex_ = pendingIndex_;
            framePending_ = false;
        }
    }
    return state_ != kStopped;
}

int CMovie::run()
{
    lock_.enter();
    while (state_ == kPlaying) {
        if (decoder_.videoEnded && decoder_.audioEnded) {
            state_ = kStopped;
            break;
        }
        // Both values are copied under the lock, which is then released so update() can flip while
        // this thread decodes. A pending frame blocks further decoding, so at most one deferred
        // upload waits for its flip.
        const bool pending = framePending_;
        const double flipClock = shownClock_;
        lock_.leave();
        pushAudio();
        const bool videoWork = decoder_.hasVideo() && !decoder_.videoEnded;
        if (!pending && videoWork) advanceVideo(flipClock);
        // The state is tested again under the lock before waiting, since a pause or stop may have
        // signalled while it was released.
        lock_.enter();
        // Nothing to decode until a flip (or, without video left, until the sound wants more).
        if (state_ == kPlaying && (pending || !videoWork)) wake_.wait(kThreadWaitMicroseconds);
    }
    lock_.leave();
    return 0;
}

// ------------------------------------------------------------------ open

IMovie* openMovie(IFile* file, int textureFormat, bool withAudio, const MovieOptions& options)
{
    if (!file) return nullptr;
    auto* movie = new CMovie(file, options);
    if (!movie->open(textureFormat, withAudio)) {
        // Deletes the file too, which keeps the promise that the movie takes it even on failure.
        delete movie;
        return nullptr;
    }
    return movie;
}

IMovie* openMovie(const std::string& path, int textureFormat, bool withAudio)
{
    DataFile f = dataFiles().open(path, DataFileOptions{kFileRead | kFileUncached, {}});
    if (!f) {
        soundPrint("Movie %s: not found", path.c_str());
        return nullptr;
    }
    // The movie owns the file from here on and runs on the default clock.
    return openMovie(f.file.release(), textureFormat, withAudio);
}

}  // namespace Ozra
