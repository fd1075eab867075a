// What a level's end reports: filled by the game system when the players finish the level.
#pragma once

struct LevelReport {};
