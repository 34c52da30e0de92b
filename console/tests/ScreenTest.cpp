#include "console/VGAWindow.h"

#include <gtest/gtest.h>

using namespace atov;

TEST(Screen, Placeholder) { TVGAWindow w; EXPECT_EQ(w.Columns(), 80); }
