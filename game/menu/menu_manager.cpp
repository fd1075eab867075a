/*
 * Keeps the menu's sounds in one list, shared by file name and counted by use. loadSound returns
 * the listed sample or opens a new one, and each successful call is matched by one releaseSound;
 * the last of these stops and deletes the sample. The destructor frees what is left, whatever its
 * count, so a non-null sound manager must outlive this object.
 */
#include "game/menu/menu_manager.h"

#include <algorithm>

#include "engine/core/files/file.h"
#include "engine/sound/sound_channels.h"
#include "engine/sound/sound_manager.h"

namespace {

// Open modes of menu sounds: read whole, or streamed (seekable, through the block cache).
constexpr int kWholeSoundFlags = 1026;
constexpr int kStreamedSoundFlags = 515;

}  // namespace

MenuManager::MenuManager(LocalisationManager* localisation, Ozra::SoundManager* soundManager, int32_t soundGroup)
    : localisation_(localisation), soundManager_(soundManager), soundGroup_(soundGroup)
{
}

MenuManager::~MenuManager()
{
    for (MenuSound& s : sounds_) {
        if (soundManager_) soundManager_->stopSample(s.sound);
        s.sound->release();
        delete s.sound;
    }
}

Ozra::SoundSample* MenuManager::loadSound(const std::string& fileName, bool streamed)
{
    // The name alone decides a match, so streamed matters only for the first load.
    for (auto it = sounds_.rbegin(); it != sounds_.rend(); ++it)
        if (it->fileName == fileName) {
            ++it->count;
            return it->sound;
        }
    const std::string path = soundsFolder_ + fileName;
    const int flags = streamed ? kStreamedSoundFlags : kWholeSoundFlags;
    std::unique_ptr<Ozra::IFile> file(soundOpener_ ? soundOpener_(path, flags)
                                                   : Ozra::globalFileSystem().open(path, flags));
    if (!file) return nullptr;
    Ozra::SoundSample* sound = streamed ? Ozra::SoundSample::openStreamed(file.get(), nullptr)
                                        : Ozra::SoundSample::loadDecoded(file.get(), nullptr);
    // A failed load adds no entry, so the next call tries again.
    if (!sound) return nullptr;
    sounds_.push_back({sound, fileName, 1});
    return sound;
}

void MenuManager::releaseSound(Ozra::SoundSample* sound)
{
    const auto it = std::find_if(sounds_.begin(), sounds_.end(), [&](const MenuSound& s) { return s.sound == sound; });
    // A null or unlisted sound is ignored. After two loads, the first release only lowers the
    // count to 1.
    if (it == sounds_.end() || --it->count > 0) return;
    if (soundManager_) soundManager_->stopSample(sound);
    sound->release();
    delete sound;
    sounds_.erase(it);
}
