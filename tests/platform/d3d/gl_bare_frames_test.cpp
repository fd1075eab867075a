#include "platform/d3d/gl_bare_frames.h"

#include <gtest/gtest.h>

using plat::d3d::BareFrameProgram;

namespace {

// The parent side asks for frames with a line and reads the answer line as nanoseconds; a
// child that answers "-1", ends without answering or cannot start gives a negative time.
TEST(BareFrameProgram, ReadsTheChildsAnswerAsSeconds)
{
    struct Case {
        const char* program;
        const char* argument;
        double seconds;
    };
    const Case cases[] = {
        {"/bin/sed", "s/.*/2500000000/;q", 2.5},
        {"/bin/sed", "s/.*/-1/;q", -1},
        {"/bin/true", "", -1},
        {"/nonexistent/bare-frames", "", -1},
    };
    for (const Case& c : cases) {
        BareFrameProgram program(c.program, c.argument);
        const double seconds = program.drawFrames(16);
        if (c.seconds < 0)
            EXPECT_LT(seconds, 0) << c.program << " " << c.argument;
        else
            EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.program << " " << c.argument;
    }
}

}  // namespace
