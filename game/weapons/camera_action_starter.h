// What a weapon asks of the level's camera moves: a named camera action (recoil, a hit) started
// for a time. The micro-move manager answers; the weapons only see this face.
#pragma once

#include <string>

class CameraActionStarter {
public:
    // name: the action's name in the micro-move file; time: seconds the action takes; flag: 0.
    virtual void startCameraAction(const std::string& name, float time, int flag) = 0;

protected:
    ~CameraActionStarter() = default;
};
