// Full-screen images the level's script lays over the view.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"

class OverlayImageManager : public LevelMechanicStub {
public:
    const std::string& currentImage() const { return currentImage_; }

private:
    std::string currentImage_;
};
