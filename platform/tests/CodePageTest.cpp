/*
 * Checks the code page 437 conversions: every byte survives a trip to a Unicode code point,
 * through both the glyph mapping and the text mapping. A whole string of all 256 bytes survives
 * UTF-8 and back. Known glyphs map as expected, and a character with no byte becomes '?'. Terminal
 * text keeps its escape and control bytes, and utf8WholeLength counts only complete UTF-8
 * sequences.
 */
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

TEST(CodePage, TerminalTextKeepsControlsAndFindsWholeCharacters)
{
    EXPECT_EQ(cp437ToTerminalUtf8(std::string("\x1B[0m\a\r\n\xC9\xCD\xBB\x82", 11)),
              "\x1B[0m\a\r\n\u2554\u2550\u2557\u00E9");
    const struct {
        std::string text;
        std::size_t whole;
    } cases[] = {
        {"", 0}, {"abc", 3}, {"a\xC3", 1}, {"a\xC3\xA9", 3}, {"\xE2\x95", 0}, {"\xE2\x95\x94", 3},
        {"x\xF0\x9F\x98", 1}, {"\x80", 1}, // a stray continuation byte is passed on
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8WholeLength(c.text), c.whole) << c.text;
}
