/*
 * Builds a shader database from one annotated effect file and parses the image back to check its
 * key, vertex source and constant table. The same parameter chain and defines go to the builder
 * and to buildShaderKey, since the stored key has to equal the one computed from them.
 */
#include "tools/writers/shader_db_builder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_program.h"
#include "tests/support/file_fixtures.h"

using namespace Ozra_render;

namespace {

// Tint has a register in both stages, Matrix only in the vertex stage and Tex only in the pixel
// stage, so the table must show filled and empty slots.
const char* const kEffect =
    "// @register Tint ps c3\n"
    "// @register Matrix vs c0\n"
    "// @register Tint vs c4\n"
    "// @register Tex ps s2\n"
    "#ifdef D3D_VS\nvoid VMain() {}\n#endif\n"
    "#ifdef D3D_PS\nvoid PMain() {}\n#endif\n";

TEST(ShaderDbBuilder, BuildsBlobsAndConstantTablesFromAnnotations)
{
    ozra_test::TempFolder folder;
    ozra_test::writeBytes(folder.file("fx.fx"), ozra_test::Bytes(kEffect, kEffect + std::strlen(kEffect)));
    Ozra::ShaderDbBuilder builder(folder.path());
    ShaderParamChain chain{"Matrix", "Tex", "Tint", "Unused"};
    const std::vector<ShaderDefine> defines = {{"_A", ""}, {"__null", ""}, {"_PC", "1"}};
    ASSERT_TRUE(builder.addProgram("FX.fx", "VMain", "PMain", defines, chain.head())) << builder.error();
    // The two refused programs must leave no trace: the parsed database below still holds one key.
    EXPECT_FALSE(builder.addProgram("FX.fx", "VMain", "Missing", defines, chain.head()));
    EXPECT_EQ(builder.error(), "FX.fx: no entry point Missing");
    EXPECT_FALSE(builder.addProgram("none.fx", "VMain", "PMain", defines, chain.head()));

    ShaderDatabase::Contents db;
    ASSERT_TRUE(ShaderDatabase::parseImage(builder.writer().build(), db));
    ASSERT_EQ(db.keys.size(), 1u);
    std::string key;
    buildShaderKey(key, "FX.fx", "VMain", "PMain", defines, chain.head());
    EXPECT_EQ(db.keys[0], key);
    const std::string vs(db.vertexShaders[0].begin(), db.vertexShaders[0].end());
    // The define with an empty value becomes a bare "#define _A", and "__null" gets no line at
    // all.
    EXPECT_EQ(vs.rfind("//!d3dsh vs 1\n#define D3D_VS 1\n#define _A\n#define _PC 1\n#define VMain main\n#line 1\n", 0), 0u);
    // Constants in chain order: (vertex, pixel) slots as little-endian 16-bit pairs.
    const std::vector<uint8_t> expected = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 4, 0, 3, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // Matrix gives (0, none), Tex (none, 2), Tint (4, 3) and Unused (none, none), where none is
    // 0xFFFF.
    EXPECT_EQ(db.constantTables[0], expected);
}

}  // namespace
