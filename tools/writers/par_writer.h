// Writes particle effect files (".par") from a description, for fixtures and the
// bundled effects. Values are the file's own text lines (curves as "time;value;...").
#pragma once

#include <string>
#include <vector>

namespace ozra_writers {

// One layer, each field holding the exact text of its line. Nothing is checked or escaped: the
// format goes by line position, so a line break inside a value would shift every line after it. In
// the two-element arrays the base comes first, then the spread.
struct ParLayer {
    std::string name = "layer";
    std::string textureA = "particles/smoke.png";
    std::string ticksA = "30", columnsA = "1", rowsA = "1";
    std::string regionA[4] = {"0", "0", "1", "1"};
    std::string loopA = "1";
    std::string textureB = "particles/smoke.png";
    std::string ticksB = "30", columnsB = "1", rowsB = "1";
    std::string regionB[4] = {"0", "0", "1", "1"};
    std::string loopB = "1";
    std::string enabled = "1", inheritVelocity = "0", reservedFlag = "0", bounce = "0.5";
    std::string blendMode = "BLENDMODE_ALPHA";
    std::string orientation = "BILLBOARD";
    // base and spread of life, spin, rate, moveRate, speed, width, height.
    std::string life[2] = {"0;1", "0;0"}, spin[2] = {"0;0", "0;0"}, rate[2] = {"0;30", "0;0"};
    std::string moveRate[2] = {"0;0", "0;0"}, speed[2] = {"0;1", "0;0"}, width[2] = {"0;10", "0;0"};
    std::string height[2] = {"0;10", "0;0"};
    std::string birthGradient = "0;1;1;1;1";
    std::string azimuth[2] = {"0;0", "0;0"}, polar[2] = {"0;0", "0;0"};
    std::string accelX[2] = {"0;0", "0;0"}, accelY[2] = {"0;0", "0;0"}, accelZ[2] = {"0;0", "0;0"};
    std::string damping[2] = {"0;0", "0;0"}, spinScale[2] = {"0;1", "0;0"}, sizeScale[2] = {"0;1", "0;0"};
    std::string lifeGradient = "0;1;1;1;1";
    std::string textureBlend[2] = {"0;0", "0;0"};
    std::string trails = "0", trailRateBase = "0", trailRatePerSpeed = "0", trailLife = "1", trailFadeStart = "0.5";
    std::string speedStretch = "1", randomAnimationPhase = "0", noBounce = "1", squareSize = "0";
    std::string billboardFlag = "1";
    // The name of another layer, or the text NULL for none. It is not written with the layer but
    // in the list after the end marker.
    std::string parent = "NULL";
};

// The settings of the whole effect and its layers, in file order. The version decides which fields
// reach the file; a field that is gated out is dropped silently, whatever its value.
struct ParEffect {
    std::string version = "1.9";
    std::string loop = "1", firstFrame = "0", lastFrame = "100";
    std::string nearFadeOverride = "0", nearFadeStart = "0", nearFadeEnd = "1";
    std::string randomSpawnPhase = "0";
    std::string lod[7] = {"100", "200", "0.75", "1.35", "300", "0.5", "2"};
    std::string count[2] = {"0;1", "0;0"}, moveCount[2] = {"0;1", "0;0"}, size[2] = {"0;1", "0;0"};
    std::string speed[2] = {"0;1", "0;0"};
    std::string colour = "0;1;1;1;1";
    std::string forceX[2] = {"0;0", "0;0"}, forceY[2] = {"0;0", "0;0"}, forceZ[2] = {"0;0", "0;0"};
    std::vector<ParLayer> layers;
    // When false the text stops after the last layer, with neither the end marker nor the parent
    // names.
    bool writeLayersEnd = true;
};

// The file's text, with the version's gated lines written only when the version has them.
inline std::string writePar(const ParEffect& e, const std::string& newline = "\n")
{
    // Only the leading number is parsed, and std::stod throws when there is none. The thresholds
    // below lie just above a version, so float rounding cannot tip a comparison: 1.7 passes 1.601
    // but not 1.701.
    double v = static_cast<double>(static_cast<float>(std::stod(e.version)));
    std::string out;
    auto line = [&](const std::string& text) { out += text + newline; };
    // Takes a reference to an array of exactly two strings, so an array of another size does not
    // compile.
    auto pair = [&](const std::string (&p)[2]) {
        line(p[0]);
        line(p[1]);
    };
    // Writes the text as given, not the parsed number.
    line("version " + e.version);
    line(e.loop);
    line(e.firstFrame);
    line(e.lastFrame);
    if (v > 1.601) {
        line(e.nearFadeOverride);
        line(e.nearFadeStart);
        line(e.nearFadeEnd);
    }
    if (v > 1.701) line(e.randomSpawnPhase);
    if (v > 1.801) {
        for (const std::string& l : e.lod) line(l);
    }
    pair(e.count);
    pair(e.moveCount);
    pair(e.size);
    pair(e.speed);
    line(e.colour);
    pair(e.forceX);
    pair(e.forceY);
    pair(e.forceZ);
    // No layer count is written; the layers simply follow one another until the end marker.
    for (const ParLayer& l : e.layers) {
        line(l.name);
        line(l.textureA);
        line(l.ticksA);
        line(l.columnsA);
        line(l.rowsA);
        for (const std::string& r : l.regionA) line(r);
        if (v > 1.201) line(l.loopA);
        line(l.textureB);
        line(l.ticksB);
        line(l.columnsB);
        line(l.rowsB);
        for (const std::string& r : l.regionB) line(r);
        if (v > 1.201) line(l.loopB);
        line(l.enabled);
        line(l.inheritVelocity);
        line(l.reservedFlag);
        line(l.bounce);
        line(l.blendMode);
        line(l.orientation);
        // The pointers keep the arrays from decaying or being copied. Their order here is the
        // order in the file.
        for (auto* p : {&l.life, &l.spin, &l.rate, &l.moveRate, &l.speed, &l.width, &l.height}) pair(*p);
        line(l.birthGradient);
        for (auto* p : {&l.azimuth, &l.polar, &l.accelX, &l.accelY, &l.accelZ, &l.damping, &l.spinScale,
                        &l.sizeScale}) {
            pair(*p);
        }
        line(l.lifeGradient);
        pair(l.textureBlend);
        line(l.trails);
        line(l.trailRateBase);
        line(l.trailRatePerSpeed);
        line(l.trailLife);
        line(l.trailFadeStart);
        // The thresholds rise, so an older version loses lines from the end of this group: 1.3
        // writes speedStretch and randomAnimationPhase and stops before noBounce.
        if (v > 1.001) line(l.speedStretch);
        if (v > 1.101) line(l.randomAnimationPhase);
        if (v > 1.301) line(l.noBounce);
        if (v > 1.401) line(l.squareSize);
        if (v > 1.501) line(l.billboardFlag);
    }
    if (!e.writeLayersEnd) return out;
    line("---layers_end---");
    // One line per layer in layer order, as position alone ties a parent to its layer. The bundled
    // sparks effect gives NULL, then sparks. Without layers the marker is the last line.
    for (const ParLayer& l : e.layers) line(l.parent);
    return out;
}

}  // namespace ozra_writers
