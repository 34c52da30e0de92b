#include "CompileHelpers.h"

#include <gtest/gtest.h>

using namespace atov;
using namespace atov::testing;

TEST(Driver, HelloWorldRuns)
{
    EXPECT_EQ(runProgram("begin Text(0, \"Hello\"); CrLf(0); IntOut(0, 6*7) end"), "Hello\r\n42");
}
