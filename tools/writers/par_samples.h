// The particle effects bundled with the program (data/particles/<name>/new_config.par):
// smoke, sparks with a glow child layer, and a streak leaving a trail.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/writers/par_writer.h"

namespace ozra_writers {

// Builds the effects in a fixed order (smoke, sparks, trail) and pairs each with its folder name.
// A field not set here keeps its ParLayer or ParEffect default, so the version stays 1.9 and
// writePar emits every gated line.
inline std::vector<std::pair<std::string, ParEffect>> bundledParticleEffects()
{
    std::vector<std::pair<std::string, ParEffect>> effects;

    // Slow rising puffs that grow and fade, cycling a 2 x 2 atlas.
    ParEffect smoke;
    smoke.loop = "1";
    smoke.lastFrame = "300";
    smoke.randomSpawnPhase = "1";
    ParLayer puff;
    puff.name = "smoke";
    // Both textures are set because textureB has a default of its own, which would otherwise still
    // name the smoke image in the effects below.
    puff.textureA = puff.textureB = "particles/smoke.png";
    puff.columnsA = puff.rowsA = "2";
    puff.ticksA = "15";
    puff.life[0] = "0;2";
    puff.life[1] = "0;0.5";
    puff.rate[0] = "0;20";
    puff.spin[0] = "0;20";
    puff.spin[1] = "0;10";
    puff.speed[0] = "0;0.6";
    puff.speed[1] = "0;0.3";
    puff.polar[1] = "0;20";
    puff.azimuth[1] = "0;180";
    puff.width[0] = "0;8";
    puff.squareSize = "1";
    puff.accelZ[0] = "0;0.3";
    puff.damping[0] = "0;0.5";
    // Two time;value keys: 1 at time 0 and 3 at time 1000, which makes the puff grow.
    puff.sizeScale[0] = "0;1;1000;3";
    puff.birthGradient = "0;0.6;0.6;0.6;1";
    // A slash splits the keys, each a time and four numbers. The last number goes from 0 at time 0
    // to 0.6 at 200 and back to 0 at 1000, so a puff fades in as well as out.
    puff.lifeGradient = "0;1;1;1;0/200;1;1;1;0.6/1000;1;1;1;0";
    // The layer is copied here, so later changes to puff would not reach the effect.
    smoke.layers = {puff};
    effects.emplace_back("smoke", smoke);

    // A burst of fast sparks falling and bouncing, each with a short-lived glow.
    ParEffect sparks;
    sparks.loop = "0";
    sparks.lastFrame = "15";
    ParLayer spark;
    spark.name = "sparks";
    spark.textureA = spark.textureB = "particles/spark.png";
    spark.blendMode = "BLENDMODE_ADDITIVE";
    spark.orientation = "USE_SPEED_VECTOR_MUL_SPEED";
    spark.life[0] = "0;0.8";
    spark.life[1] = "0;0.4";
    // 90 at time 0 down to 0 at time 15, the same number as lastFrame; with loop at 0 this gives
    // the burst.
    spark.rate[0] = "0;90;15;0";
    spark.speed[0] = "0;6";
    spark.speed[1] = "0;4";
    spark.polar[0] = "0;20";
    spark.polar[1] = "0;30";
    spark.azimuth[1] = "0;180";
    spark.width[0] = "0;1";
    spark.height[0] = "0;1";
    spark.speedStretch = "0.4";
    spark.accelZ[0] = "0;-9.8";
    spark.bounce = "0.4";
    // The default is 1, so it has to be cleared for a layer that is meant to bounce.
    spark.noBounce = "0";
    spark.birthGradient = "0;1;0.8;0.4;1";
    spark.lifeGradient = "0;1;1;1;1/700;1;0.6;0.3;1/1000;1;0.3;0.1;0";
    ParLayer glow;
    glow.name = "glow";
    // Must match the name of the spark layer exactly, as the parent is written as plain text.
    glow.parent = "sparks";
    glow.textureA = glow.textureB = "particles/glow.png";
    glow.blendMode = "BLENDMODE_ADDITIVE";
    glow.life[0] = "0;0.15";
    glow.rate[0] = "0;10";
    glow.speed[0] = "0;0";
    glow.width[0] = "0;3";
    glow.squareSize = "1";
    glow.birthGradient = "0;1;0.7;0.3;0.8";
    glow.lifeGradient = "0;1;1;1;1/1000;1;1;1;0";
    sparks.layers = {spark, glow};
    effects.emplace_back("sparks", sparks);

    // A streak flying upward and outward, leaving a fading trail behind it.
    ParEffect trail;
    trail.loop = "1";
    trail.lastFrame = "60";
    ParLayer streak;
    streak.name = "streak";
    streak.textureA = streak.textureB = "particles/streak.png";
    streak.blendMode = "BLENDMODE_ADDITIVE";
    streak.orientation = "SPEED_VEC_TO_BILLBOARD";
    streak.life[0] = "0;1.5";
    streak.rate[0] = "0;4";
    streak.speed[0] = "0;5";
    streak.polar[0] = "0;15";
    streak.azimuth[1] = "0;180";
    streak.width[0] = "0;2";
    streak.height[0] = "0;2";
    streak.accelZ[0] = "0;-2";
    streak.trails = "1";
    // Both trail rates default to 0, so they are set along with the trails flag.
    streak.trailRateBase = "10";
    streak.trailRatePerSpeed = "4";
    streak.trailLife = "0.6";
    streak.trailFadeStart = "0.2";
    streak.lifeGradient = "0;0.6;0.8;1;1/1000;0.6;0.8;1;0";
    trail.layers = {streak};
    effects.emplace_back("trail", trail);
    return effects;
}

}  // namespace ozra_writers
