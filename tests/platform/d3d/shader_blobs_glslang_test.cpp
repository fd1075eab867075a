// Every blob of the built shader database, completed by the OpenGL back end's
// prelude and epilogue, must pass glslangValidator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/render/shaders/shader_database.h"
#include "platform/d3d/d3d_backend.h"
#include "tests/support/file_fixtures.h"

namespace {

// Run by the build's own test (OZRA_SHADER_DATABASE names the built database).
TEST(ShaderDatabaseBlobs, EveryBlobPassesGlslang)
{
    const char* path = std::getenv("OZRA_SHADER_DATABASE");
    if (!path) GTEST_SKIP() << "run by the build with the database it built";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Ozra_render::ShaderDatabase::Contents db;
    ASSERT_TRUE(Ozra_render::ShaderDatabase::parseImage(bytes, db)) << path;
    ASSERT_FALSE(db.vertexShaders.empty());
    // One run of the validator over every blob; it names each file before its messages.
    ozra_test::TempFolder folder;
    std::string files;
    for (bool vertex : {true, false}) {
        const auto& blobs = vertex ? db.vertexShaders : db.pixelShaders;
        for (size_t i = 0; i < blobs.size(); ++i) {
            const std::string file = folder.file(std::to_string(i) + (vertex ? ".vert" : ".frag"));
            std::ofstream(file) << plat::d3d::glslOfShaderBlob(vertex, std::string(blobs[i].begin(), blobs[i].end()));
            files += " " + file;
        }
    }
    const std::string log = folder.file("glslang.log");
    const int rc = std::system(("glslangValidator" + files + " > " + log + " 2>&1").c_str());
    std::ifstream logIn(log);
    const std::string output((std::istreambuf_iterator<char>(logIn)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rc, 0) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}

}  // namespace
