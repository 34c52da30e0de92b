/*
 * Tests how TEditBuffer turns file bytes into lines and back: byte-exact round trips over every
 * line-end style, a trailing Ctrl+Z and 16-bit files, joining by CR LF, replacement of characters
 * beyond one byte, and clamping of linear offsets.
 */
#include "ide/editor/EditEngine.h"

#include <gtest/gtest.h>

using namespace atov;

namespace {

// One round trip: loading `bytes` must give `lines`, and saving with the same `appendEOF` must
// give `bytes` again.
struct RoundTrip {
    const char* name;
    std::string bytes;
    bool appendEOF;
    TLines lines;
};

} // namespace

TEST(EditBuffer, LoadSaveRoundTripsAreByteExact)
{
    // The explicit length 10 is needed because the literals hold NUL bytes, which would otherwise
    // end the string early.
    const std::string le16("\xFF\xFE" "a\0\r\0\n\0b\0", 10);
    const std::string be16("\xFE\xFF" "\0a\0\r\0\n\0b", 10);
    const RoundTrip cases[] = {
        {"crlf", "one\r\ntwo\r\n", false, {"one", "two", ""}},
        {"lf", "one\ntwo\n", false, {"one", "two", ""}},
        {"cr", "one\rtwo\r", false, {"one", "two", ""}},
        {"no final end", "one\r\ntwo", false, {"one", "two"}},
        {"tabs and blanks", "\tx  \r\n  \t\r\n", false, {"\tx  ", "  \t", ""}},
        {"empty", "", false, {""}},
        {"ctrl-z", "a\r\nb\x1A", true, {"a", "b"}},
        {"ctrl-z kept without AppendEOF", "a\x1A", false, {"a\x1A"}},
        {"16-bit little-endian", le16, false, {"a", "b"}},
        {"16-bit big-endian", be16, false, {"a", "b"}},
        {"high bytes", "\x80\xFF\xB0\r\n", false, {"\x80\xFF\xB0", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TEditBuffer b;
        b.loadBytes(c.bytes, c.appendEOF);
        EXPECT_EQ(b.Lines, c.lines);
        EXPECT_EQ(b.FileBytes(c.appendEOF), c.bytes);
    }
}

TEST(EditBuffer, TextFormJoinsByCrLfAndSixteenBitBecomesPlainText)
{
    TEditBuffer b;
    b.loadBytes(std::string("\xFF\xFE" "x\0y\0\n\0", 8), false);
    EXPECT_EQ(b.CharType, ctBigEnd);
    EXPECT_EQ(b.TextForm(), "xy\r\n");
    b.loadBytes("a\nb", false);
    EXPECT_EQ(b.TextForm(), "a\r\nb");
    EXPECT_EQ(b.CharType, ctASCII);
}

TEST(EditBuffer, WideCharactersAndOddLengthsAreSafe)
{
    TEditBuffer b;
    // U+263A has no one-byte form, so it is read as '?', and the odd trailing byte still gives the
    // 'b'.
    b.loadBytes(std::string("\xFF\xFE" "a\0\x3A\x26" "b", 7), false); // U+263A, then an odd byte
    EXPECT_TRUE(b.HadWideChars);
    EXPECT_EQ(b.Lines, TLines{"a?b"});
    // A lone BOM gives one empty line and clears HadWideChars from the load before.
    b.loadBytes(std::string("\xFF\xFE", 2), false);
    EXPECT_EQ(b.Lines, TLines{""});
    EXPECT_FALSE(b.HadWideChars);
}

TEST(EditBuffer, LinearOffsetsClamp)
{
    TEditBuffer b;
    b.SetTextForm("ab\r\ncd");
    EXPECT_EQ(b.PointOf(0), (TPoint{0, 0}));
    EXPECT_EQ(b.PointOf(4), (TPoint{0, 1}));
    // Offset 5 is the end, 6 characters counting CR LF as two, so {50, 50} clamps to 6.
    EXPECT_EQ(b.PointOf(3), (TPoint{2, 0})); // inside the CR LF pair
    EXPECT_EQ(b.PointOf(99), (TPoint{2, 1}));
    EXPECT_EQ(b.PointOf(-5), (TPoint{0, 0}));
    EXPECT_EQ(b.LinearOf({1, 1}), 5);
    EXPECT_EQ(b.LinearOf({50, 50}), 6);
}
