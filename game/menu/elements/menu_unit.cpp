/*
 * Draws a menu leaf as images, then movie, then text, and moves its image sequence and movie state
 * forward on each update. takeImages fills the cache indices that drawing reads, and dropImages
 * gives them and the movie slot back, so images show only between the two calls. A change of text,
 * style or alignment goes through layOutText, while drawing only projects the stored glyphs.
 * Deletions asked for while a UnitDeletionGuard is alive wait in a shared list until the last
 * guard ends.
 */
#include "game/menu/elements/menu_unit.h"

#include "game/menu/text/subtitle_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/files/system_info.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/startup/startup_config.h"
#include "engine/movie/movie.h"
#include "engine/movie/movie_image.h"
#include "engine/render/2d/image.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/elements/menu_component.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/elements/menu_movie_pool.h"

namespace T_Menu {

namespace {

// Guards alive and the units waiting for the last one to end. Game thread only.
int g_updateGuards = 0;
std::vector<Unit*>& pendingDeletions()
{
    static std::vector<Unit*> units;
    return units;
}

}  // namespace

UnitDeletionGuard::UnitDeletionGuard() { ++g_updateGuards; }

UnitDeletionGuard::~UnitDeletionGuard()
{
    // Guards may nest; an inner one only lowers the count and leaves the list to the outermost.
    if (--g_updateGuards > 0) return;
    std::vector<Unit*> units;
    // The swap empties the shared list before any destructor runs. A guard that starts and ends
    // inside one of these deletions then finds no unit that is already being deleted here.
    units.swap(pendingDeletions());
    for (Unit* unit : units) delete unit;
}

void UnitDeletionGuard::deleteUnit(Unit* unit)
{
    if (!unit) return;
    if (g_updateGuards == 0) {
        delete unit;
    } else if (std::find(pendingDeletions().begin(), pendingDeletions().end(), unit) == pendingDeletions().end()) {
        // A unit asked for twice in one update is listed once, otherwise it would be deleted
        // twice.
        pendingDeletions().push_back(unit);
    }
}

namespace {

// Element images go to the menu's 2D layer alpha-blended. The layer draws in list order
// without a depth test, and clips depths outside 0 to 1: images lie at 0.
constexpr float kImageDepth = 0.0f;
constexpr int32_t kAlphaBlend = 1;
// Images fainter than this are not drawn.
constexpr float kFaintest = 0.1f;
const MenuRect kUnitSquare{-1.0f, -1.0f, 2.0f, 2.0f};

// The unit's square under m with the whole image on it.
inline void squarePoints(const Ozra::float3x4& m, ImagePoint (&points)[4])
{
    projectRectCorners(m, points, kUnitSquare, 0.0f);
    // From point 0 to point 1 only u changes, and from point 0 to point 3 only v. The full-screen
    // branch of drawImages relies on this corner order.
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        points[i].u = uv[i][0];
        points[i].v = uv[i][1];
    }
}

void whiteColours(Ozra::float4 (&colours)[4], float alpha)
{
    for (Ozra::float4& c : colours) c = {1.0f, 1.0f, 1.0f, alpha};
}

}  // namespace

Unit::Unit(const MenuRect& nodeRect, LocalisationManager* localisation, MenuMoviePool* moviePool, std::string name,
           std::vector<std::string> imageFiles, Component* parent, float fixedAspect)
    : AnimatedElem(nodeRect, parent, fixedAspect),
      name_(std::move(name)),
      localisation_(localisation),
      moviePool_(moviePool),
      imageFiles_(std::move(imageFiles))
{
    movieSlot_ = -1;
    mask_ = nullptr;
    // Runs after the initialisers because the default text is looked up with name_ and
    // localisation_.
    Unit::reset();
}

Unit::~Unit()
{
    // Image references and the movie slot are not given back here. dropImages does that, so it has
    // to run before the unit is destroyed.
    SubtitlePlayer::unitGone(this);
    if (Ozra::isPrintfTagEnabled("menu_leaks")) std::printf("Unit destructor %s\n", name_.c_str());
}

Component* Unit::component() const { return static_cast<Component*>(parent_); }

void Unit::reset()
{
    AnimatedElem::reset();
    movieEnded_ = false;
    sequenceElapsed_ = -1.0f;
    text_.clear();
    position_ = 0.0f;
    mask_ = nullptr;
    textStyle_ = nullptr;
    horizontalAlignment_ = 0;
    verticalAlignment_ = 0;
    lineSpacing_ = 0.01f;
    // The default text: keyed by the component's path, plus the unit's name unless the
    // unit is named like its component.
    if (const Component* c = component(); c && localisation_) {
        // With a component named ok at path main/ok, a unit named ok uses the key main/ok and a
        // unit named label uses main/ok/label.
        const std::string key = name_ == c->nodeName() ? c->path() : c->path() + "/" + name_;
        if (localisation_->hasText(key)) text_ = localisation_->getText(key);
    }
    // The style was cleared above, so this only empties the glyphs. The default text appears once
    // setTextStyle finds a style.
    layOutText();
}

void Unit::takeImages()
{
    // Indices are appended in file order, so image position 2 means the third file. A second call
    // without dropImages between would append the files again and hold a second reference to each.
    for (const std::string& file : imageFiles_) imageIndices_.push_back(MenuImageCache::instance().takeReference(file));
}

void Unit::dropImages()
{
    for (int32_t index : imageIndices_) MenuImageCache::instance().dropReference(index);
    imageIndices_.clear();
    if (movieSlot_ >= 0) releaseMovie();
}

Image* Unit::cachedImage(const MenuImageCache& cache, int index) const
{
    // Also catches the -1 that imagePair gives for no image. An image that did not load has no
    // texture and counts as missing too, so callers test for null only.
    if (index < 0 || std::size_t(index) >= imageIndices_.size()) return nullptr;
    Image* image = cache.image(imageIndices_[std::size_t(index)]);
    return image && image->texture() ? image : nullptr;
}

Unit::ImagePair Unit::imagePair() const
{
    const int last = int(imageIndices_.size()) - 1;
    if (last < 0) return {-1, -1, 0.0f};
    // A position outside the images (set by a script) shows the nearest one.
    const float p = std::isfinite(position_) ? std::clamp(position_, 0.0f, float(last)) : 0.0f;
    // Example with at least three images: position 1.3 gives image 1 in full with image 2 at
    // weight 0.3. Position 1.7 gives image 2 in full with image 1 at weight 0.3. The nearer image
    // is the first, and at 1.5, where the two swap, the weight is 0.5 on both sides.
    const int f = std::min(int(p), last);  // p >= 0: truncation is the floor
    const float r = p - float(f);
    if (r < 0.5f) return {f, f == last ? f : f + 1, r};
    // Past the middle towards the next image; the last image stays first at the end.
    return {f == last ? f : f + 1, f, 1.0f - r};
}

void Unit::draw(const Ozra::float3x4& world, float opacity)
{
    // The layer draws in list order, so this order puts the text over the movie and the movie over
    // the images.
    if (!imageIndices_.empty()) drawImages(world, opacity);
    if (movieSlot_ >= 0) drawMovie(world, opacity);
    if (!glyphs_.empty()) drawText(world, opacity);
}

void Unit::drawImages(const Ozra::float3x4& world, float opacity)
{
    // One image is always the first, whatever the position.
    const bool two = imageIndices_.size() >= 2;
    const ImagePair pair = two ? imagePair() : ImagePair{0, 0, 0.0f};
    const MenuImageCache& cache = MenuImageCache::instance();
    const int images[2] = {pair.first, two ? pair.second : -1};
    const float alphas[2] = {opacity, opacity * pair.weight};

    ImagePoint points[4];
    squarePoints(world, points);
    Ozra::float4 colours[4];

    if (mask_) {
        // Each image through the mask's image of the same rank, weighted by the mask too.
        const ImagePair m = mask_->imagePair();
        // A mask that holds no images hides the unit's images altogether.
        if (m.first < 0) return;
        // The mask's pair comes from its own position, not from this unit's. A mask with one image
        // gives the pair 0, 0 with weight 0, so the second rank stays below kFaintest and only the
        // first image is drawn.
        const int maskImages[2] = {m.first, m.second};
        const float maskWeights[2] = {1.0f, m.weight};
        const Ozra::float3x4 maskWorld = mask_->worldTransform();
        if (!isDrawableTransform(maskWorld)) return;
        ImagePoint reference[4];
        squarePoints(maskWorld, reference);
        for (int k = 0; k < 2; ++k) {
            // The three factors multiply: opacity 0.8, image weight 0.3 and mask weight 0.4 give
            // 0.096, which is under kFaintest and skipped.
            const float alpha = alphas[k] * maskWeights[k];
            Image* image = cachedImage(cache, images[k]);
            Image* maskImage = mask_->cachedImage(cache, maskImages[k]);
            if (alpha < kFaintest || !image || !maskImage) continue;
            whiteColours(colours, alpha);
            image->drawMapped(points, kImageDepth, colours, *maskImage, reference, kAlphaBlend);
        }
        return;
    }

    for (int k = 0; k < (two ? 2 : 1); ++k) {
        Image* image = cachedImage(cache, images[k]);
        if (alphas[k] < kFaintest || !image) continue;
        if (fullscreenStretch_) {
            // The quad covers the screen; the image lands on the unit's square and its edges
            // spread beyond it.
            const Ozra::float3x4& screen = root()->localTransform();
            const float hw = screen(0, 0), hh = screen(1, 1);
            const float x0 = points[0].x, x1 = points[1].x, y0 = points[0].y, y1 = points[3].y;
            // A square without width or height would divide by zero below.
            if (x1 == x0 || y1 == y0) continue;
            // Texture coordinates at the screen edges, extended from the square's own 0 to 1. With
            // hw 1 and a square from x -0.5 to 0.5, u runs from -0.5 to 1.5. Only points 0, 1 and
            // 3 are read, so the square is taken as unrotated.
            const float u0 = (-hw - x0) / (x1 - x0), u1 = (hw - x0) / (x1 - x0);
            const float v0 = (-hh - y0) / (y1 - y0), v1 = (hh - y0) / (y1 - y0);
            const float texRect[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
            const Ozra::float4 colour{1.0f, 1.0f, 1.0f, alphas[k]};
            image->draw(-hw, -hh, kImageDepth, 2.0f * hw, 2.0f * hh, &colour, 0.0f, texRect, kAlphaBlend);
        } else {
            whiteColours(colours, alphas[k]);
            image->drawQuad(points, kImageDepth, colours, kAlphaBlend);
        }
    }
}

void Unit::drawMovie(const Ozra::float3x4& world, float opacity)
{
    if (movieSlot_ < 0 || !moviePool_) return;
    // Only a playing movie is advanced; a stopped one keeps showing the frame it has.
    if (moviePool_->isPlaying(movieSlot_)) moviePool_->update(movieSlot_);
    Ozra::MovieImage* frame = moviePool_->videoFrame(movieSlot_);
    Image* image = frame ? frame->engineImage() : nullptr;
    if (!image || !image->texture()) return;
    Ozra::float3x4 m = world;
    if (moviePool_->flag(movieSlot_) && image->width() > 0 && image->height() > 0) {
        // Kept proportions: the y axis follows the x axis by the frame's ratio.
        const float x = std::sqrt(m(0, 0) * m(0, 0) + m(1, 0) * m(1, 0) + m(2, 0) * m(2, 0));
        const float y = std::sqrt(m(0, 1) * m(0, 1) + m(1, 1) * m(1, 1) + m(2, 1) * m(2, 1));
        // With an x axis of length 4 and a frame of 200 by 100, the y axis should be 2 long; if it
        // is 3, the column is scaled by 2/3. Only that column changes.
        const float wanted = x / (float(image->width()) / float(image->height()));
        if (y > 0.0f)
            for (int row = 0; row < 3; ++row) m(row, 1) *= wanted / y;
    }
    ImagePoint points[4];
    squarePoints(m, points);
    Ozra::float4 colours[4];
    whiteColours(colours, opacity);
    image->drawQuad(points, kImageDepth, colours, kAlphaBlend);
}

void Unit::updateAnimation(float step)
{
    advanceAnimation(step);
    // A negative elapsed time means no sequence is running.
    if (sequenceElapsed_ >= 0.0f) {
        const float last = float(std::max<std::size_t>(imageFiles_.size(), 1) - 1);
        // The duration spans the steps between images: five images over 2 seconds stand at
        // position 2 after 1 second. A duration of zero or less avoids the division and ends
        // within this same update.
        position_ = sequenceDuration_ > 0.0f ? std::min(sequenceElapsed_ / sequenceDuration_ * last, last) : last;
        sequenceElapsed_ += step;
        if (sequenceElapsed_ >= sequenceDuration_) {
            sequenceElapsed_ = -1.0f;
            // A finished sequence goes back to the first image instead of staying on the last.
            position_ = 0.0f;
        }
    }
    if (movieSlot_ >= 0 && !movieEnded_ && moviePool_ && !moviePool_->isPlaying(movieSlot_)) {
        // Set before the callback, so one movie's end is reported once. The callback may ask for
        // this unit's deletion, which is why it comes last and why the tree holds a guard.
        movieEnded_ = true;
        if (Component* c = component()) c->onMovieFinished(this);
    }
}

void Unit::animationFinished(const std::string& name, ElemBase* element)
{
    if (parent_) parent_->animationFinished(name, element);
}

void Unit::setText(const std::u16string& text)
{
    if (text == text_ && !glyphs_.empty()) return;
    text_ = text;
    layOutText();
}

void Unit::setTextStyle(const std::string& name)
{
    // An unknown name gives no style: the text is kept, but its glyphs are cleared.
    textStyle_ = localisation_ ? localisation_->getStyle(name) : nullptr;
    if (!text_.empty()) layOutText();
}

void Unit::relayOutText()
{
    if (!text_.empty()) layOutText();
}

void Unit::setHorizontalAlignment(int32_t alignment)
{
    horizontalAlignment_ = alignment;
    if (!text_.empty()) layOutText();
}

void Unit::setVerticalAlignment(int32_t alignment)
{
    verticalAlignment_ = alignment;
    if (!text_.empty()) layOutText();
}

Unit* Unit::setMask(Unit* mask)
{
    Unit* previous = mask_;
    // The unit only refers to the mask and deletes neither the old nor the new one.
    mask_ = mask;
    return previous;
}

void Unit::playImageSequence(float duration)
{
    position_ = 0.0f;
    // Zero starts the sequence; updateAnimation moves the position from here on.
    sequenceElapsed_ = 0.0f;
    sequenceDuration_ = duration;
}

void Unit::playMovie(const std::string& file, bool keepProportions)
{
    if (Ozra::noMovies() || !moviePool_) return;
    // The old movie is closed before the file check, so a missing file leaves the unit without a
    // movie.
    if (movieSlot_ >= 0) moviePool_->close(movieSlot_);
    movieSlot_ = -1;
    if (!Ozra::fileExists(file.c_str())) return;
    movieEnded_ = false;
    // A file that exists but does not open still takes a slot. isPlaying is false for it, so the
    // next updateAnimation reports the movie as finished.
    movieSlot_ = moviePool_->open(file, 1, 1, keepProportions ? 1 : 0);
    if (movieSlot_ >= 0) moviePool_->play(movieSlot_, 1);
}

void Unit::pauseMovie(bool pause)
{
    if (Ozra::noMovies() || !moviePool_ || movieSlot_ < 0) return;
    if (pause) {
        if (moviePool_->isPlaying(movieSlot_)) moviePool_->pause(movieSlot_);
    } else if (!moviePool_->isPlaying(movieSlot_)) {
        // Also reached for a movie whose end was already reported. movieEnded_ stays true then, so
        // onMovieFinished is not called again.
        moviePool_->play(movieSlot_, 1);
    }
}

void Unit::releaseMovie()
{
    if (Ozra::noMovies() || !moviePool_ || movieSlot_ < 0) return;
    moviePool_->close(movieSlot_);
    movieSlot_ = -1;
}

void Unit::setMovieVolume(float volume)
{
    if (Ozra::noMovies() || !moviePool_ || movieSlot_ < 0) return;
    moviePool_->setVolume(movieSlot_, volume);
}

Ozra::IMovie* Unit::movie() const
{
    if (Ozra::noMovies() || !moviePool_ || movieSlot_ < 0) return nullptr;
    return moviePool_->movie(movieSlot_);
}

void Unit::layOutText()
{
    // Cleared first, so without a style or localisation no old glyphs remain and draw skips the
    // text.
    glyphs_.clear();
    if (!textStyle_ || !localisation_) return;
    std::vector<RichTextGroup> groups;
    localisation_->parseRichText(text_, groups, textStyle_);
    buildTextQuads(glyphs_, groups, rect_);
    layoutText(glyphs_, rect_, lineSpacing_, horizontalAlignment_, verticalAlignment_, &textHeight_);
}

void Unit::drawText(const Ozra::float3x4& world, float opacity)
{
    if (glyphs_.empty()) return;
    // The text is laid out in the unit's rectangle: its own transform undone, the rectangle
    // lands on the unit's drawn area. A rectangle of no size has no inverse and shows nothing.
    Ozra::float3x4 inverse = rectTransform(rect_);
    if (!isDrawableTransform(inverse)) return;
    Ozra::float3x4::inverse(inverse);
    Ozra::float3x4 m;
    Ozra::float3x4::multiply(m, world, inverse);
    if (!isDrawableTransform(m)) return;
    projectTextQuads(glyphs_, m, 0.0f);
    drawTextQuads(glyphs_, opacity);
}

}  // namespace T_Menu
