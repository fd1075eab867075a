// A recording stand-in for the image a movie shows its frames in: it keeps the
// texture it was asked to make, copies every uploaded picture (the texture's
// size of luma, chroma by the format's subsampling), hands out deferred tags
// and notes the flips. 4:2:2 uploads are refused, as the renderer's textures do.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/movie/movie_image.h"

namespace ozra_test {

class RecordingMovieImage : public Ozra::MovieImage {
public:
    struct Upload {
        uint32_t tag = 0;  // 0: direct
        std::vector<uint8_t> y, u, v;
    };
    struct Record {
        int width = 0, height = 0, format = 0;
        uint32_t flags = 0;
        int creates = 0;
        int refused422 = 0;
        bool released = false;
        std::vector<Upload> uploads;
        std::vector<uint32_t> flips;  // tags shown, in order
    };

    bool createDynamic(int width, int height, int textureFormat, const void* pixels, uint32_t flags) override;
    bool uploadYUV420(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                      uint32_t chromaPitch) override;
    uint32_t uploadYUV420Deferred(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                                  uint32_t chromaPitch) override;
    bool uploadYUV422(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t) override;
    uint32_t uploadYUV422Deferred(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t,
                                  uint32_t) override;
    void showDeferredFrame(uint32_t tag) override;
    void release() override;

    // A copy of what was recorded so far (the movie thread may still upload).
    Record record() const;

private:
    void copy(uint32_t tag, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch, uint32_t cPitch);

    mutable std::mutex mutex_;  // guards record_ and nextTag_
    Record record_;
    uint32_t nextTag_ = 1024;
};

// New movies get recording images for the life of the object; the images stay
// readable through images() after their movies are gone.
class ScopedRecordingMovieImages {
public:
    ScopedRecordingMovieImages();
    ~ScopedRecordingMovieImages();
    ScopedRecordingMovieImages(const ScopedRecordingMovieImages&) = delete;
    ScopedRecordingMovieImages& operator=(const ScopedRecordingMovieImages&) = delete;
    // The records of every image made, in order.
    std::vector<RecordingMovieImage::Record> images() const;
    RecordingMovieImage::Record last() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace ozra_test
