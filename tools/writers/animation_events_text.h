// The animation lines of an object's events file: one `#("name",start,end)` line per clip, the
// times written as "minutes.seconds.hundredths" of frames at 30 a second (frames that are
// multiples of 3, whole tenths of a second, come out exactly).
#pragma once

#include <cstdio>
#include <string>

namespace animation_events {

struct Clip {
    const char* name;
    int first, last;
};

inline std::string clipTime(int frame)
{
    const int hundredths = frame * 100 / 30;
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d.%02d", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
    return text;
}

inline std::string clipLine(const char* name, int first, int last)
{
    return "#(\"" + std::string(name) + "\"," + clipTime(first) + "," + clipTime(last) + ")\r\n";
}

template <class Clips>
std::string clipLines(const Clips& clips)
{
    std::string text;
    for (const Clip& clip : clips) text += clipLine(clip.name, clip.first, clip.last);
    return text;
}

}  // namespace animation_events
