/*
 * Timeline commands become messages to a menu screen that shows and fades images. Parsing a
 * command yields an instance that holds its arguments; executing that instance calls showOverlay
 * or fadeOverlay, and both go out through send. The two share currentImage_: a fade addresses the
 * image last shown, so a show has to come first for a fade to have any effect. save and restore
 * carry the alpha and the fade time through a checkpoint.
 */
#include "game/mechanics/media/overlay_image_manager.h"

#include <bit>
#include <cstdlib>

#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/state_store.h"
#include "game/mechanics/bridge_menu_sink.h"
#include "game/mechanics/game_menu.h"
#include "game/menu/screens/menu_manager.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"

namespace {

constexpr const char* kSaveLabel = "OverlayImageManager";

// atof gives 0 for text that does not begin with a number, so parse does not reject such an
// argument.
float commandFloat(const std::string& text) { return Ozra::narrowToFloat(std::atof(text.c_str())); }

class OverlayImageCOI : public CommandObjInstance {
public:
    OverlayImageCOI(OverlayImageManager* overlays, std::string image) : overlays_(overlays), image_(std::move(image)) {}
    void execute() override { overlays_->showOverlay(image_); }

private:
    OverlayImageManager* overlays_;
    std::string image_;
};

// OVERLAY_IMAGE(image name).
class OverlayImageCO : public CommandObj {
public:
    explicit OverlayImageCO(OverlayImageManager* overlays) : overlays_(overlays) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        if (args.size() != 1) return nullptr;
        return new OverlayImageCOI(overlays_, args[0]);
    }

private:
    OverlayImageManager* overlays_;
};

class OverlayAlphaCOI : public CommandObjInstance {
public:
    OverlayAlphaCOI(OverlayImageManager* overlays, float alpha, float seconds)
        : overlays_(overlays), alpha_(alpha), seconds_(seconds)
    {
    }
    void execute() override { overlays_->fadeOverlay(alpha_, seconds_); }

private:
    OverlayImageManager* overlays_;
    float alpha_;
    float seconds_;
};

// OVERLAY_ALPHA(alpha [, seconds]).
class OverlayAlphaCO : public CommandObj {
public:
    explicit OverlayAlphaCO(OverlayImageManager* overlays) : overlays_(overlays) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        if (args.empty() || args.size() > 2) return nullptr;
        return new OverlayAlphaCOI(overlays_, commandFloat(args[0]), args.size() > 1 ? commandFloat(args[1]) : 0.0f);
    }

private:
    OverlayImageManager* overlays_;
};

}  // namespace

void OverlayImageManager::registerCommands(OnRSystem& runtime)
{
    // The command keeps a plain pointer to this manager, and so does each instance it parses, so
    // the manager must outlive them.
    runtime.registerCommand("OVERLAY_IMAGE", new OverlayImageCO(this));
    runtime.registerCommand("OVERLAY_ALPHA", new OverlayAlphaCO(this));
}

void OverlayImageManager::send(const char* function, const std::vector<MenuSinkValue>& values)
{
    // A given sink takes precedence over the menu; with neither, the message is dropped and the
    // callers still update their state.
    if (sink_) {
        sink_->sendToComponent(kScreen, function, values);
    } else if (MenuManager* menu = gameMenu()) {
        BridgeMenuSink bridge(*menu);
        bridge.sendToComponent(kScreen, function, values);
    }
}

void OverlayImageManager::showOverlay(const std::string& image)
{
    // Showing "b" while "a" is up sends (a, false) and then (b, true). Showing "a" again skips the
    // hide, but sends the show and is counted a second time.
    if (image != currentImage_ && !currentImage_.empty())
        send("ShowOverlay", {currentImage_, false});
    currentImage_ = image;
    send("ShowOverlay", {image, true});
    counters_.shown.push_back(image);
}

void OverlayImageManager::fadeOverlay(float alpha, float seconds)
{
    // Leaving here keeps alpha_, fadeTime_ and the fade count as they were, so they describe fades
    // that were sent.
    if (currentImage_.empty()) return;
    send("FadeOverlay", {currentImage_, alpha, seconds});
    alpha_ = alpha;
    fadeTime_ = seconds;
    ++counters_.fades;
}

void OverlayImageManager::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.link(key);
    store.pushObject(this, kSaveLabel);
    // The bits are stored, not a rounded value: 0.5 goes in as 1056964608 and reads back as 0.5.
    // The order matters, since restore reads alpha at index 0 and the fade time at index 1.
    store.putInt(key, std::bit_cast<int32_t>(alpha_));
    store.putInt(key, std::bit_cast<int32_t>(fadeTime_));
}

void OverlayImageManager::restore(StateStore* store)
{
    if (!store) return;
    const uintptr_t key = store->nextObject();
    // The stored key is the address of the object that saved, which may differ from this one, so
    // it is linked to the present address.
    store->setLink(key, uintptr_t(this));
    if (!store->hasEntry(key)) return;
    alpha_ = store->readFloat(key, 0);
    fadeTime_ = store->readFloat(key, 1);
    // A duration of 0 applies the alpha at once; the restored fadeTime_ is kept but not replayed.
    if (!currentImage_.empty()) send("FadeOverlay", {currentImage_, alpha_, 0});
}
