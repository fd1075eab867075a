// Builds shader database programs from the project's effect sources: GLSL
// written with Direct3D conventions, one source per effect file, each entry
// point a function, the vertex part under D3D_VS and the pixel part under
// D3D_PS. Register annotations ("// @register Name vs|ps cN|sN") place the
// parameters. Shared by the shader database tool and the tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/render/shaders/shader_key.h"
#include "tools/writers/shader_db_writer.h"

namespace Ozra {

// The registers a source declares for its parameters, by name.
struct EffectRegisters {
    std::map<std::string, int16_t> vertex, pixel;
};

class ShaderDbBuilder {
public:
    // sourceFolder holds the effect files, named in lower case.
    explicit ShaderDbBuilder(std::string sourceFolder) : folder_(std::move(sourceFolder)) {}

    // Adds the program of an effect file's entries with a full define list
    // (global defines and ("_PC", "1") included) over a parameter chain.
    // False, with error() set, when the source or an entry is missing.
    bool addProgram(const std::string& file, const std::string& vertexEntry, const std::string& pixelEntry,
                    const std::vector<Ozra_render::ShaderDefine>& defines, const Ozra_render::ShaderParamEntry* chain);

    const std::string& error() const { return error_; }
    ShaderDbWriter& writer() { return writer_; }

    // The blob of one stage: the header line, the defines, the entry named main, the source.
    static std::string stageBlob(bool vertex, const std::string& source, const std::string& entry,
                                 const std::vector<Ozra_render::ShaderDefine>& defines);
    static EffectRegisters readRegisters(const std::string& source);

private:
    const std::string* source(const std::string& file);

    std::string folder_;
    std::map<std::string, std::string> sources_;  // by lower-case file name
    std::string error_;
    ShaderDbWriter writer_;
};

}  // namespace Ozra
