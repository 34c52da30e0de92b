#include "platform/CodePage.h"

#include <gtest/gtest.h>

using namespace atov;

TEST(CodePage, EveryByteRoundTripsThroughUnicode)
{
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(b))), b) << b;
        EXPECT_EQ(unicodeToCp437(cp437ToUnicodeText(static_cast<std::uint8_t>(b))), b) << b;
    }
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(utf8ToCp437(cp437ToUtf8(all)), all);
}

TEST(CodePage, KnownGlyphsAndUnmappable)
{
    EXPECT_EQ(cp437ToUnicode(1), U'\u263A');
    EXPECT_EQ(cp437ToUnicode(0xB0), U'\u2591');
    EXPECT_EQ(cp437ToUnicodeText('\n'), U'\n');
    EXPECT_EQ(cp437ToUtf8("\x82"), "\xC3\xA9"); // e acute
    EXPECT_EQ(utf8ToCp437("\xE2\x82\xAC"), "?"); // euro sign has no byte
}
