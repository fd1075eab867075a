/*
 * Stores what a movie does to its image so that a test can check it afterwards. The scoped object
 * installs a factory that makes a recording image on each call, adds it to a shared list and gives
 * the movie a thin wrapper forwarding to that same image. Uploads copy the picture bytes into the
 * record under the image's mutex, so a test may read while another thread uploads. Reading hands
 * out copies, and the list's mutex is taken before an image's.
 */
#include "tests/support/recording_movie_image.h"

#include <cstring>

namespace ozra_test {

bool RecordingMovieImage::createDynamic(int width, int height, int textureFormat, const void*, uint32_t flags)
{
    std::lock_guard lk(mutex_);
    record_.width = width;
    record_.height = height;
    record_.format = textureFormat;
    record_.flags = flags;
    ++record_.creates;
    return true;
}

// The caller must already hold mutex_, which is not recursive, and the texture must have been
// created, since the plane sizes come from the record. Rows are stored back to back, without the
// pitch's padding.
void RecordingMovieImage::copy(uint32_t tag, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                               uint32_t cPitch)
{
    Upload up;
    up.tag = tag;
    // Chroma sizes round up so that an odd last column or row keeps its sample: a 5x3 picture has
    // chroma planes of 3x2.
    const int w = record_.width, h = record_.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (int row = 0; row < h; ++row) up.y.insert(up.y.end(), y + std::size_t(row) * yPitch, y + std::size_t(row) * yPitch + w);
    for (int row = 0; row < ch; ++row) {
        up.u.insert(up.u.end(), u + std::size_t(row) * cPitch, u + std::size_t(row) * cPitch + cw);
        up.v.insert(up.v.end(), v + std::size_t(row) * cPitch, v + std::size_t(row) * cPitch + cw);
    }
    record_.uploads.push_back(std::move(up));
}

bool RecordingMovieImage::uploadYUV420(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                                       uint32_t chromaPitch)
{
    std::lock_guard lk(mutex_);
    if (record_.creates == 0 || record_.released) return false;
    copy(0, y, u, v, yPitch, chromaPitch);
    return true;
}

uint32_t RecordingMovieImage::uploadYUV420Deferred(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                                   uint32_t yPitch, uint32_t chromaPitch)
{
    std::lock_guard lk(mutex_);
    // A tag is used up even when the picture is not stored, before creation or after release, so a
    // returned tag need not have an upload in the record.
    const uint32_t tag = nextTag_++;
    if (record_.creates > 0 && !record_.released) copy(tag, y, u, v, yPitch, chromaPitch);
    return tag;
}

bool RecordingMovieImage::uploadYUV422(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t)
{
    std::lock_guard lk(mutex_);
    ++record_.refused422;
    return false;
}

uint32_t RecordingMovieImage::uploadYUV422Deferred(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t,
                                                   uint32_t)
{
    std::lock_guard lk(mutex_);
    ++record_.refused422;
    // The refusal still returns a fresh tag, from the counter shared with the 4:2:0 uploads;
    // refused422 is what shows that no picture was kept.
    return nextTag_++;
}

void RecordingMovieImage::showDeferredFrame(uint32_t tag)
{
    std::lock_guard lk(mutex_);
    // The tag is not checked against the uploads, so a flip to a picture that was never stored is
    // noted too.
    record_.flips.push_back(tag);
}

void RecordingMovieImage::release()
{
    std::lock_guard lk(mutex_);
    record_.released = true;
}

RecordingMovieImage::Record RecordingMovieImage::record() const
{
    std::lock_guard lk(mutex_);
    return record_;
}

// The images a factory made; they outlive their movies through the shared pointers.
struct ScopedRecordingMovieImages::Shared {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<RecordingMovieImage>> images;
};

namespace {

// Hands the movie an image whose recording the test keeps.
class SharedImage : public Ozra::MovieImage {
public:
    explicit SharedImage(std::shared_ptr<RecordingMovieImage> image) : image_(std::move(image)) {}
    bool createDynamic(int w, int h, int f, const void* p, uint32_t flags) override
    {
        return image_->createDynamic(w, h, f, p, flags);
    }
    bool uploadYUV420(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t a, uint32_t b) override
    {
        return image_->uploadYUV420(y, u, v, a, b);
    }
    uint32_t uploadYUV420Deferred(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t a,
                                  uint32_t b) override
    {
        return image_->uploadYUV420Deferred(y, u, v, a, b);
    }
    bool uploadYUV422(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t a, uint32_t b,
                      uint32_t c) override
    {
        return image_->uploadYUV422(y, u, v, a, b, c);
    }
    uint32_t uploadYUV422Deferred(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t a, uint32_t b,
                                  uint32_t c) override
    {
        return image_->uploadYUV422Deferred(y, u, v, a, b, c);
    }
    void showDeferredFrame(uint32_t tag) override { image_->showDeferredFrame(tag); }
    void release() override { image_->release(); }

private:
    std::shared_ptr<RecordingMovieImage> image_;
};

}  // namespace

ScopedRecordingMovieImages::ScopedRecordingMovieImages() : shared_(std::make_shared<Shared>())
{
    // The factory holds the list weakly: it does not prolong the list's life, and a call after the
    // list is gone returns null.
    std::weak_ptr<Shared> weak = shared_;
    Ozra::setMovieImageFactory([weak]() -> std::unique_ptr<Ozra::MovieImage> {
        auto shared = weak.lock();
        if (!shared) return nullptr;
        auto image = std::make_shared<RecordingMovieImage>();
        // Declared after shared, so the mutex is unlocked before the last reference to its owner
        // can go.
        std::lock_guard lk(shared->mutex);
        shared->images.push_back(image);
        return std::make_unique<SharedImage>(image);
    });
}

ScopedRecordingMovieImages::~ScopedRecordingMovieImages() { Ozra::setMovieImageFactory(nullptr); }

std::vector<RecordingMovieImage::Record> ScopedRecordingMovieImages::images() const
{
    std::lock_guard lk(shared_->mutex);
    std::vector<RecordingMovieImage::Record> out;
    for (const auto& image : shared_->images) out.push_back(image->record());
    return out;
}

RecordingMovieImage::Record ScopedRecordingMovieImages::last() const
{
    auto all = images();
    // With no image made yet this is a default record, whose creates is 0.
    return all.empty() ? RecordingMovieImage::Record{} : all.back();
}

}  // namespace ozra_test
