#include "game/player/achievement_util.h"

PCAchievementUtil& PCAchievementUtil::instance()
{
    static PCAchievementUtil util;
    return util;
}
