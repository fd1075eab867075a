// Feeds arbitrary bytes to the shader database reader, then looks keys up: it
// must never crash, read out of bounds or probe forever. Odd first bytes patch
// a small valid database (offset, value pairs) so that the counts, indices and
// lengths behind the header are exercised; even ones are read as they are.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_program.h"
#include "tools/writers/shader_db_writer.h"

namespace {

const Ozra_render::ShaderParamChain& chain()
{
    static const Ozra_render::ShaderParamChain c{"A", "B", "C"};
    return c;
}

const char* const kFiles[] = {"a.fx", "b.fx", "c.fx"};

std::vector<uint8_t> baseImage()
{
    Ozra::ShaderDbWriter writer;
    std::string key;
    for (const char* file : kFiles) {
        Ozra_render::buildShaderKey(key, file, "VShader", "PShader", {}, chain().head());
        writer.add(key, std::string("vs ") + file, "ps", {{0, 1}, {2, -1}});
    }
    return writer.build(7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Ozra_render::ShaderDatabase db("fuzz-shaders-never-on-disk");
    static const std::vector<uint8_t> base = baseImage();
    if (size < 1) return 0;
    std::vector<uint8_t> bytes;
    if (data[0] & 1) {
        bytes = base;
        for (size_t i = 1; i + 2 < size; i += 3) {
            const size_t at = (size_t(data[i]) | size_t(data[i + 1]) << 8) % (bytes.size() + 1);
            if (at == bytes.size()) bytes.resize(at / 2);  // truncate
            else bytes[at] = data[i + 2];
        }
    } else {
        bytes.assign(data + 1, data + size);
    }
    db.reset();
    if (!db.loadImage(bytes)) return 0;
    for (const char* file : kFiles) {
        Ozra_render::CompiledShader* vs = nullptr;
        Ozra_render::CompiledShader* ps = nullptr;
        const Ozra_render::ShaderConstant* constants = nullptr;
        db.request(file, "VShader", "PShader", {}, chain().head(), &vs, &ps, &constants);
        if (constants) {
            volatile int sink = 0;
            for (int i = 0; i < chain().count(); ++i) sink = sink + constants[i].vertexSlot + constants[i].pixelSlot;
        }
    }
    return 0;
}
