#include "game/player/players_data.h"

PlayersData& PlayersData::instance()
{
    static PlayersData profile;
    return profile;
}

const PlayersData::Settings* PlayersData::findControllerSettings(int, const std::string&) const { return nullptr; }
