// What a weapon's mechanics ask of the level's covers and rage. The mechanics found by the names
// "CoverManager" and "RAGE_MECHANIC" answer these; a level without them leaves the player out of
// cover and perfect reloads without rage.
#pragma once

#include <string>

class CoverQuery {
public:
    // False when there is no cover; else writes the current direction (0 left, 1 down, 2 right,
    // -1 none) and answers whether it is not -1.
    virtual bool currentCover(int& direction) = 0;

protected:
    ~CoverQuery() = default;
};

class RageAdder {
public:
    // Adds to the rage meter (negative amounts take away; the meter stays at 0 or above).
    virtual void addRage(float amount) = 0;

protected:
    ~RageAdder() = default;
};

// The players' health as attacks reach it; the score and health mechanic answers.
class PlayerHits {
public:
    // The players an attack may name (0 to count - 1).
    virtual int hitPlayerCount() const = 0;
    virtual void hitPlayer(int player, int damage, const std::string& deathCamera) = 0;

protected:
    ~PlayerHits() = default;
};
