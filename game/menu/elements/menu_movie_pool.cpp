/*
 * Keeps movies in a fixed array of slots, with one bit per slot telling whether it is free. open
 * takes the lowest free slot and stores movie, volume and flag there; close destroys the movie and
 * sets the bit again. The calls that act on a movie fetch it through movie(), which gives null for
 * a slot that is out of range, free or without a movie. The pool owns its movies, so its
 * destructor closes the slots still in use.
 */
#include "game/menu/elements/menu_movie_pool.h"

#include "game/menu/text/subtitle_player.h"

#include "engine/core/startup/startup_config.h"
#include "engine/movie/movie.h"

MenuMoviePool::MenuMoviePool()
{
    free_.set();
}

MenuMoviePool::~MenuMoviePool()
{
    for (int i = 0; i < kSlots; ++i)
        if (!free_[std::size_t(i)]) close(i);
}

int MenuMoviePool::firstFree() const
{
    for (int i = 0; i < kSlots; ++i)
        if (free_[std::size_t(i)]) return i;
    return -1;
}

int MenuMoviePool::open(const std::string& path, int option1, int option2, uint8_t flag)
{
    const int index = firstFree();
    if (index < 0) return -1;
    free_[std::size_t(index)] = false;
    Slot& s = slots_[index];
    s.movie = nullptr;
    if (!Ozra::noMovies())
        s.movie = opener_ ? opener_(path, option1, option2) : Ozra::openMovie(path, option1, option2 != 0);
    // Slots are reused, so the volume left by the previous movie is reset here.
    s.volume = 1.0f;
    s.flag = flag;
    return index;
}

void MenuMoviePool::close(int slot)
{
    if (!valid(slot)) return;
    Slot& s = slots_[slot];
    // The subtitle player is told before the delete, while the pointer still leads to a movie.
    SubtitlePlayer::movieGone(s.movie);
    delete s.movie;
    s.movie = nullptr;
    free_[std::size_t(slot)] = true;
}

void MenuMoviePool::applyVolume(int slot)
{
    Ozra::IMovie* m = movie(slot);
    if (!m) return;
    const float level = slots_[slot].volume * masterVolume_;
    const float levels[8] = {level, level, 0, 0, 0, 0, 0, 0};
    Ozra::ChannelRef channel;
    m->audioChannel(channel);
    channel.setSpeakerLevels(levels);
}

void MenuMoviePool::play(int slot, int argument)
{
    Ozra::IMovie* m = movie(slot);
    if (!m) return;
    m->play(argument != 0);
    // open sends no level to the movie, so play does: slot volume 0.5 under master volume 0.5
    // gives 0.25.
    applyVolume(slot);
}

void MenuMoviePool::setVolume(int slot, float volume)
{
    if (!isUsed(slot)) return;
    // Stored even when the slot has no movie; applyVolume then does nothing.
    slots_[slot].volume = volume;
    applyVolume(slot);
}

void MenuMoviePool::setMasterVolume(float volume)
{
    masterVolume_ = volume;
    for (int i = 0; i < kSlots; ++i)
        if (!free_[std::size_t(i)]) applyVolume(i);
}

void MenuMoviePool::pause(int slot)
{
    if (Ozra::IMovie* m = movie(slot)) m->pause();
}

bool MenuMoviePool::isPlaying(int slot)
{
    Ozra::IMovie* m = movie(slot);
    return m && m->isPlaying();
}

Ozra::MovieImage* MenuMoviePool::videoFrame(int slot)
{
    Ozra::IMovie* m = movie(slot);
    return m ? &m->videoFrame() : nullptr;
}

bool MenuMoviePool::update(int slot)
{
    Ozra::IMovie* m = movie(slot);
    return m && m->update();
}

Ozra::IMovie* MenuMoviePool::movie(int slot) const
{
    return isUsed(slot) ? slots_[slot].movie : nullptr;
}

uint8_t MenuMoviePool::flag(int slot) const
{
    return isUsed(slot) ? slots_[slot].flag : 0;
}

float MenuMoviePool::volume(int slot) const
{
    return isUsed(slot) ? slots_[slot].volume : 0.0f;
}
