// A leaf of a menu screen: it draws its images (an image sequence cross-fades them),
// a movie from the menu's movie pool and a laid-out text, all inside its area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/menu/elements/menu_animated_elem.h"
#include "game/menu/text/text_layout.h"

class LocalisationManager;
class MenuImageCache;
class MenuMoviePool;
class TextStyle;
class Image;

namespace Ozra {
class IMovie;
}

namespace T_Menu {

class Component;

class Unit : public AnimatedElem {
public:
    Unit(const MenuRect& nodeRect, LocalisationManager* localisation, MenuMoviePool* moviePool, std::string name,
         std::vector<std::string> imageFiles, Component* parent, float fixedAspect);
    ~Unit() override;

    void draw(const Ozra::float3x4& world, float opacity) override;
    int kind() const override { return 0; }
    void reset() override;
    void takeImages() override;
    void dropImages() override;
    void updateAnimation(float step) override;
    // Passed on to the parent component.
    void animationFinished(const std::string& name, ElemBase* element) override;

    const std::string& name() const { return name_; }
    Component* component() const;
    const std::vector<std::string>& imageFiles() const { return imageFiles_; }
    const std::vector<int32_t>& imageIndices() const { return imageIndices_; }

    // Text: an unchanged text whose glyphs are laid out is kept; else stored and laid out.
    void setText(const std::u16string& text);
    const std::u16string& text() const { return text_; }
    // The localisation's style of that name, or none; lays out again when there is text.
    void setTextStyle(const std::string& name);
    const TextStyle* textStyle() const { return textStyle_; }
    void setHorizontalAlignment(int32_t alignment);
    void setVerticalAlignment(int32_t alignment);
    // Lays a text out again (its keys may now give other texts); nothing without text.
    void relayOutText();
    float textHeight() const { return textHeight_; }
    const std::vector<TextQuad>& textQuads() const { return glyphs_; }

    // Stores the new mask and returns the previous one.
    Unit* setMask(Unit* mask);
    Unit* mask() const { return mask_; }

    void playImageSequence(float duration);
    float imagePosition() const { return position_; }
    void setImagePosition(float position) { position_ = position; }

    // Movies: nothing while the start-up option turns movies off.
    void playMovie(const std::string& file, bool keepProportions);
    void pauseMovie(bool pause);
    void releaseMovie();
    void setMovieVolume(float volume);
    Ozra::IMovie* movie() const;
    int32_t movieSlot() const { return movieSlot_; }
    bool movieEnded() const { return movieEnded_; }

    // The images drawn at the current position: the first with the unit's opacity, the
    // second (-1 none) with weight x opacity.
    struct ImagePair {
        int first, second;
        float weight;
    };
    ImagePair imagePair() const;

private:
    // Rebuilds the laid-out text from the text, style, alignments and rectangle.
    void layOutText();
    // Draws the laid-out text through the unit's world transform.
    void drawText(const Ozra::float3x4& world, float opacity);
    Image* cachedImage(const MenuImageCache& cache, int index) const;
    void drawImages(const Ozra::float3x4& world, float opacity);
    void drawMovie(const Ozra::float3x4& world, float opacity);

    // What every draw reads comes first, together.
    std::vector<int32_t> imageIndices_;
    float position_ = 0.0f;
    int32_t movieSlot_ = -1;
    Unit* mask_ = nullptr;
    std::vector<TextQuad> glyphs_;
    std::string name_;
    LocalisationManager* localisation_;
    MenuMoviePool* moviePool_;
    float sequenceDuration_ = 0.0f;
    float sequenceElapsed_ = -1.0f;
    std::vector<std::string> imageFiles_;
    const TextStyle* textStyle_ = nullptr;
    float lineSpacing_ = 0.01f;
    float textHeight_ = 0.0f;
    int32_t verticalAlignment_ = 0;
    int32_t horizontalAlignment_ = 0;
    std::u16string text_;
    bool movieEnded_ = false;
};

// While one is alive (element trees hold one across their update), units whose deletion
// scripts ask for are deleted only when the last one ends: the unit may be the one whose
// animation-end or movie-end callback asked, still inside its own update. Game thread only.
class UnitDeletionGuard {
public:
    UnitDeletionGuard();
    ~UnitDeletionGuard();
    UnitDeletionGuard(const UnitDeletionGuard&) = delete;
    UnitDeletionGuard& operator=(const UnitDeletionGuard&) = delete;

    // Deletes the unit now, or when the update ends while a guard is alive.
    static void deleteUnit(Unit* unit);
};

}  // namespace T_Menu
