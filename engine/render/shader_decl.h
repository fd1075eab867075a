// The process-wide cache of shader declarations. Stand-in until the
// declaration reader is built: it keeps the shader folder the device sets.
#pragma once

#include <string>

namespace Ozra_render {

class ShaderDeclCache {
public:
    static ShaderDeclCache& instance()
    {
        static ShaderDeclCache cache;
        return cache;
    }
    void setFolder(const std::string& folder) { folder_ = folder; }
    const std::string& folder() const { return folder_; }
    // Loads every declaration of the shader folder.
    void preloadAll() {}

private:
    std::string folder_;
};

}  // namespace Ozra_render
