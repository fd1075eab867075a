// A small on-screen bar graph of the latest values of one measurement.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/2d/image.h"

class PerfGraph {
public:
    PerfGraph(int count, float maxValue, float baseValue, float y, float red, float green, float blue);
    ~PerfGraph();
    PerfGraph(const PerfGraph&) = delete;
    PerfGraph& operator=(const PerfGraph&) = delete;

    // Overwrites the oldest value.
    void push(float value);
    // The background and one bar per value, newest first, then oldest to second newest.
    void draw() const;
    // The sample bar i shows.
    float barValue(int i) const;

    const std::vector<float>& samples() const { return samples_; }

private:
    std::vector<float> samples_;
    int32_t writeIndex_;
    float maxValue_, baseValue_, y_;
    Image dot_;
    float red_, green_, blue_;
};
