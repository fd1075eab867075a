/*
 * Takes both strings by value and moves them into place.
 */
#include "game/menu/modules/front_end_stand_in.h"

#include <utility>

FrontEndStandIn::FrontEndStandIn(std::string name, std::string result)
    : Module(std::move(name)), result_(std::move(result))
{
}
