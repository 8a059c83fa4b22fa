#include "platform/glsl_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Generated shader lines can be long (constant arrays, swizzled expressions):
// none may be cut short.
TEST(GlslFormat, FormatsShortAndLongLinesWhole) {
    EXPECT_EQ(glsl_format("vec4 r%d = c[%d].%s;", 3, 12, "xyzw"), "vec4 r3 = c[12].xyzw;");
    std::string body(700, 'x');
    std::string line = glsl_format("    %s;\n", body.c_str());
    EXPECT_EQ(line.size(), body.size() + 6);
    EXPECT_EQ(line, "    " + body + ";\n");
    EXPECT_EQ(glsl_format("%s", ""), "");
}

}  // namespace
