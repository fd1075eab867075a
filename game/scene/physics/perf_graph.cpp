/*
 * Keeps the latest values in a ring buffer and draws them as bars over a translucent background.
 */
#include "game/scene/physics/perf_graph.h"

#include <algorithm>

PerfGraph::PerfGraph(int count, float maxValue, float baseValue, float y, float red, float green, float blue)
    : samples_(size_t(std::max(count, 1)), baseValue),
      writeIndex_(int32_t(samples_.size()) - 1),
      maxValue_(maxValue),
      baseValue_(baseValue),
      y_(y),
      red_(red),
      green_(green),
      blue_(blue)
{
    dot_.load("data/dot.png", 0);
}

PerfGraph::~PerfGraph() { dot_.release(); }

void PerfGraph::push(float value)
{
    writeIndex_ = (writeIndex_ + 1) % int32_t(samples_.size());
    samples_[size_t(writeIndex_)] = value;
}

float PerfGraph::barValue(int i) const
{
    const int count = int(samples_.size());
    // With 4 samples and writeIndex_ at 1, bars 0 to 3 show slots 1, 2, 3 and 0: the slot after
    // the newest holds the oldest.
    return samples_[size_t(i == 0 ? writeIndex_ : (writeIndex_ + i) % count)];
}

void PerfGraph::draw() const
{
    const Ozra::float4 background = {red_, green_, blue_, 0.2f};
    dot_.draw(-1.5f, y_, -1.0f, 3.0f, -0.5f, &background, 0.0f, nullptr, 1);
    const int count = int(samples_.size());
    const float w = 3.0f / float(count);
    // A bar's height runs from 0 at baseValue_ to -0.5, the height of the background, at
    // maxValue_, so the two must differ.
    const Ozra::float4 bar = {red_, green_, blue_, 0.8f};
    for (int i = 0; i < count; ++i)
        dot_.draw(float(i) * w - 1.5f, y_, -1.0f, w, (baseValue_ - barValue(i)) * 0.5f / (maxValue_ - baseValue_), &bar, 0.0f,
                  nullptr, 1);
}
