#include "game/player/controller_instance.h"

ControllerInstance::ControllerInstance(ControllerType* type) : typeId(type ? type->typeId : 0), type(type) {}

float ControllerInstance::tuningScale() { return 1.0f; }

std::string ControllerInstance::controllerName() const { return {}; }

void ControllerInstance::moveCursor(float, float, float, float, float) {}
