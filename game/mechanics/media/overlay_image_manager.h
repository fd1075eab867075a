// Full-screen images the level's script lays over the view: the images are elements of the
// "misc_screen" menu screen, which shows and fades them; the manager remembers the current one
// and its last alpha and puts the fade back after a checkpoint restore.
#pragma once

#include <string>
#include <vector>

#include "game/onr/external_mechanic.h"
#include "game/player/menu_sink.h"

// What the overlays did in the level, for the exit report.
struct OverlayCounters {
    std::vector<std::string> shown;  // every OVERLAY_IMAGE's name, in order
    int fades = 0;                   // OVERLAY_ALPHA lines that reached the screen
};

class OverlayImageManager : public ExternalMechanic {
public:
    static constexpr const char* kScreen = "misc_screen";

    OverlayImageManager() = default;

    // Where the screen's messages go: the game's menu unless a sink is given (tests and tools;
    // null goes back to the menu). Not owned.
    void setMenuSink(MenuSink* sink) { sink_ = sink; }

    // ExternalMechanic; the name stays the base's.
    void update() override {}
    void draw() override {}
    // Null: nothing. A store: the saved alpha comes back, at once, on the current image.
    void restore(StateStore* store) override;
    void save(StateStore& store) override;
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    // "OVERLAY_IMAGE" and "OVERLAY_ALPHA".
    void registerCommands(OnRSystem& runtime) override;

    // OVERLAY_IMAGE: hides the current image when it is another one, then shows this one.
    void showOverlay(const std::string& image);
    // OVERLAY_ALPHA: fades the current image to alpha over the seconds; nothing without one.
    void fadeOverlay(float alpha, float seconds);

    const std::string& currentImage() const { return currentImage_; }
    float alpha() const { return alpha_; }
    float fadeTime() const { return fadeTime_; }
    const OverlayCounters& counters() const { return counters_; }

private:
    void send(const char* function, const std::vector<MenuSinkValue>& values);

    MenuSink* sink_ = nullptr;
    float alpha_ = 0.0f;
    float fadeTime_ = 0.0f;  // seconds
    std::string currentImage_;
    OverlayCounters counters_;
};
