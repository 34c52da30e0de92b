#include "console/VGAWindow.h"

#include <gtest/gtest.h>

using namespace atov;

TEST(Input, Placeholder) { TVGAWindow w; EXPECT_EQ(w.Columns(), 80); }
