// The movies the menu has open, in numbered slots that units refer to, with one master volume
// applied to the sound of all of them.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>

namespace Ozra {
class IMovie;
class MovieImage;
}  // namespace Ozra

class MenuMoviePool {
public:
    static constexpr int kSlots = 255;
    // How a movie is opened (openMovie unless a test says otherwise): path and the two option words.
    using Opener = std::function<Ozra::IMovie*(const std::string&, int, int)>;

    MenuMoviePool();
    ~MenuMoviePool();
    MenuMoviePool(const MenuMoviePool&) = delete;
    MenuMoviePool& operator=(const MenuMoviePool&) = delete;

    // The lowest free slot, or -1.
    int firstFree() const;
    // Takes the lowest free slot and opens the movie in it; -1 when no slot is free. A movie that
    // does not open (or any movie while noMovies is set) leaves a used slot without a movie.
    int open(const std::string& path, int option1, int option2, uint8_t flag);
    // Destroys the slot's movie and frees the slot.
    void close(int slot);
    void play(int slot, int argument);
    void setVolume(int slot, float volume);
    // Stores the master volume and applies it to every used slot.
    void setMasterVolume(float volume);

    // Forwarded to the slot's movie; nothing, false or null without one.
    void pause(int slot);
    bool isPlaying(int slot);
    Ozra::MovieImage* videoFrame(int slot);
    bool update(int slot);
    Ozra::IMovie* movie(int slot) const;
    uint8_t flag(int slot) const;
    float volume(int slot) const;
    float masterVolume() const { return masterVolume_; }
    bool isUsed(int slot) const { return valid(slot) && !free_[std::size_t(slot)]; }

    void setOpenerForTests(Opener opener) { opener_ = std::move(opener); }

private:
    struct Slot {
        Ozra::IMovie* movie = nullptr;
        float volume = 1.0f;
        uint8_t flag = 0;
    };
    static bool valid(int slot) { return slot >= 0 && slot < kSlots; }
    // Front left and right at slot volume x master volume, the other six speakers silent.
    void applyVolume(int slot);

    Slot slots_[kSlots];
    std::bitset<kSlots> free_;
    float masterVolume_ = 1.0f;
    Opener opener_;
};
