#include "console/VGAWindow.h"

#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

using namespace atov;

namespace {

// A console-like screen: mode 3, no gutters.
struct Screen : ::testing::Test {
    TVGAWindow w;
    void SetUp() override
    {
        w.SetGutters(0, 0);
        w.SetVGAMode(3);
        w.SetAttribute(7);
    }
    char At(int x, int y) const { return static_cast<char>(w.CellAt(x, y) & 255); }
    int AttrAt(int x, int y) const { return w.CellAt(x, y) >> 8; }
    std::string Row(int y) const
    {
        std::string s;
        for (int x = 0; x < w.Columns(); ++x)
            s += At(x, y);
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    // The pixels of one cell, row by row.
    std::vector<Pixel> CellPixels(int cx, int cy) const
    {
        std::vector<Pixel> out;
        TPoint p = w.CursorToPixel(cx, cy);
        for (int y = 0; y < w.CellSize().Y; ++y)
            for (int x = 0; x < w.CellSize().X; ++x)
                out.push_back(w.Pixels().pixel(p.X + x, p.Y + y));
        return out;
    }
};

} // namespace

TEST_F(Screen, Mode3Geometry)
{
    EXPECT_EQ(w.Columns(), 80);
    EXPECT_EQ(w.Rows(), 25);
    EXPECT_EQ(w.CellSize(), (TPoint{8, 16}));
    EXPECT_EQ(w.ScreenWidth(), 640);
    EXPECT_EQ(w.ScreenHeight(), 400);
    w.SetVGAMode(12345);  // unknown numbers become mode 3
    EXPECT_EQ(w.VGAMode(), 3);
    EXPECT_EQ(w.Bits(), 4);
    TVGAWindow gutters;  // the control's default gutters are 5
    EXPECT_EQ(gutters.CursorToPixel(2, 1), (TPoint{2 * gutters.CellSize().X + 5, gutters.CellSize().Y + 5}));
}

TEST_F(Screen, EightyOneCharactersInEachWrapMode)
{
    const std::string line(80, 'x');
    struct Case {
        TWindowMode mode;
        char at00, at01;
        TPoint cursor;
    } cases[] = {
        {wmScroll, 'x', 'Y', {1, 1}},
        {wmWrap, 'Y', ' ', {1, 0}},
        {wmClip, 'x', ' ', {80, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        w.Clear();
        w.WinMode = c.mode;
        w.StringOut(0, 0, line + "Y");
        EXPECT_EQ(At(0, 0), c.at00);
        EXPECT_EQ(At(0, 1), c.at01);
        EXPECT_EQ(At(79, 0), 'x');
        EXPECT_EQ(w.CursorX, c.cursor.X);
        EXPECT_EQ(w.CursorY, c.cursor.Y);
    }
    // In clip mode CR LF continues on the next row at the left edge.
    w.StringOut("\r\nZ");
    EXPECT_EQ(At(0, 1), 'Z');
}

TEST_F(Screen, LineFeedOnBottomRowScrollsTextAndPixels)
{
    w.StringOut(0, 0, "top");
    w.StringOut(0, 24, "bottom", 0x1E);
    const auto bottomCell = CellPixels(0, 24);
    const auto topCell = CellPixels(0, 1);
    w.StringOut("\n");
    EXPECT_EQ(w.CursorY, 24);
    EXPECT_EQ(Row(23), "bottom");
    EXPECT_EQ(AttrAt(0, 23), 0x1E);
    EXPECT_EQ(Row(24), "");
    EXPECT_EQ(Row(0), "");
    EXPECT_EQ(CellPixels(0, 23), bottomCell);
    EXPECT_EQ(CellPixels(0, 0), topCell);
    // The new row is blank in the current background (blue).
    for (Pixel p : CellPixels(0, 24))
        ASSERT_EQ(p, ColorToQuad(VGAPalette16[1]));
    std::string text = w.GetBufferText();
    EXPECT_EQ(text.substr(text.size() - 10), "bottom\r\n\r\n");
}

TEST_F(Screen, ScrollingStaysInsideTheClipWindow)
{
    w.WinMode = wmWrap;  // a full bottom row would scroll the screen
    for (int y = 0; y < 25; ++y)
        w.StringOut(0, y, std::string(80, static_cast<char>('A' + y)));
    w.WinMode = wmScroll;
    const auto outside = CellPixels(5, 7);
    const auto inside = CellPixels(12, 7);
    w.SetClipWindow({20, 9, 10, 5});  // given reversed: normalised
    EXPECT_EQ(w.ClipWindow(), (TRect{10, 5, 20, 9}));
    w.StringOut(10, 9, "\n");
    EXPECT_EQ(At(12, 5), 'G');  // row 6 moved up
    EXPECT_EQ(At(12, 8), 'J');
    EXPECT_EQ(At(12, 9), ' ');
    EXPECT_EQ(At(9, 5), 'F');   // left of the window untouched
    EXPECT_EQ(At(21, 9), 'J');  // right of the window untouched
    EXPECT_EQ(At(12, 10), 'K'); // below untouched
    EXPECT_EQ(CellPixels(5, 7), outside);
    EXPECT_EQ(CellPixels(12, 6), inside);  // H moved from row 7 to row 6

    // Wrap mode: LF on the window's bottom row goes to its top row.
    w.WinMode = wmWrap;
    w.StringOut(15, 9, "\nq");
    EXPECT_EQ(w.CursorY, 5);
    EXPECT_EQ(At(15, 5), 'q');
    // CR goes to the window's left edge.
    w.StringOut(15, 7, "\rr");
    EXPECT_EQ(At(10, 7), 'r');
}

TEST_F(Screen, TabsExpandToTheNextMultipleOfEight)
{
    w.StringOut(0, 0, "#####\t!");
    EXPECT_EQ(Row(0), "#####   !");
    w.StringOut(8, 1, "\t!");
    EXPECT_EQ(At(16, 1), '!');
    EXPECT_EQ(w.CursorX, 17);
    w.ExpandTabs = false;
    w.StringOut(0, 2, "\t");
    EXPECT_EQ(At(0, 2), '\t');
    EXPECT_EQ(w.CursorX, 1);
}

TEST_F(Screen, PositionsAreClampedIntoTheGrid)
{
    w.StringOut(200, 100, "Z");
    EXPECT_EQ(At(79, 23), 'Z');  // written at (79, 24), then wrapped and scrolled
    w.Cursor(-5, 1000);
    EXPECT_EQ((TPoint{w.CursorX, w.CursorY}), (TPoint{0, 24}));
    w.MoveCursor(2147483647, -2147483647);
    EXPECT_EQ((TPoint{w.CursorX, w.CursorY}), (TPoint{79, 0}));
    w.SetCharAttrib(-1, 99, 0x1E41);
    EXPECT_EQ(w.CellAt(0, 24), 0x1E41);
    EXPECT_EQ((TPoint{w.CursorX, w.CursorY}), (TPoint{0, 24}));
    EXPECT_EQ(w.CellAt(500, -3), w.CellAt(0, 0));

    w.StringOut(0, 3, "abcdefghijk");
    w.HighlightText(10, 5, 2, 1, 0x4F);
    EXPECT_EQ(AttrAt(2, 1), 0x4F);
    EXPECT_EQ(AttrAt(10, 5), 0x4F);
    EXPECT_EQ(AttrAt(1, 3), 0x07);
    EXPECT_EQ(AttrAt(11, 3), 0x07);
    EXPECT_EQ(At(5, 3), 'f');  // characters kept

    w.Cursor(0, 4);
    w.StringOut(0, 4, "x");
    w.Cursor(0, 4);
    w.DeleteChar();  // column 0: nothing happens
    EXPECT_EQ(At(0, 4), 'x');
    w.Cursor(1, 4);
    w.DeleteChar();
    EXPECT_EQ(At(0, 4), ' ');
    EXPECT_EQ(w.CursorX, 0);

    w.SetImageSize(0, -3);
    EXPECT_EQ(w.Columns(), 1);
    EXPECT_EQ(w.Rows(), 1);
    EXPECT_THROW(w.SetImageSize(100000, 25), ConsoleError);
    EXPECT_EQ(w.Columns(), 1);

    // A refused spacing or gutter leaves the geometry as it was, so text
    // still lands in its cell.
    w.SetImageSize(80, 25);
    const TPoint cell = w.CellSize();
    EXPECT_THROW(w.SetCharSpacing({100000, 0}), ConsoleError);
    EXPECT_THROW(w.SetCharSpacing({2147483647, 2147483647}), ConsoleError);
    EXPECT_THROW(w.SetGutters(100000, 0), ConsoleError);
    EXPECT_EQ(w.CellSize(), cell);
    EXPECT_EQ(w.CharSpacing(), (TPoint{-1, 0}));
    EXPECT_EQ(w.GutterX(), 0);
    EXPECT_EQ(w.CursorToPixel(2, 1), (TPoint{2 * cell.X, cell.Y}));
}

TEST_F(Screen, ClearAndClearBlock)
{
    w.StringOut(3, 3, "hello");
    w.SetAttribute(0x1F);
    w.Clear();
    EXPECT_EQ(w.GetBufferText(), [] {
        std::string s;
        for (int i = 0; i < 25; ++i)
            s += "\r\n";
        return s;
    }());
    EXPECT_EQ(AttrAt(40, 20), 0x1F);
    EXPECT_EQ(w.Pixels().pixel(639, 399), ColorToQuad(VGAPalette16[1]));
    EXPECT_EQ((TPoint{w.CursorX, w.CursorY}), (TPoint{0, 0}));

    w.SetAttribute(0x07);
    w.StringOut(0, 0, std::string(80, '#'));
    w.ClearBlock({2, 0, 4, 0});
    EXPECT_EQ(Row(0).substr(0, 6), "##   #");
    EXPECT_EQ((TPoint{w.CursorX, w.CursorY}), (TPoint{2, 0}));
}

TEST_F(Screen, GlyphPixelsComeBitForBitFromTheFont)
{
    const TColor back = VGAPalette16[1], fore = VGAPalette16[14];
    for (std::uint8_t c : {std::uint8_t('A'), std::uint8_t(0xC4), std::uint8_t(1), std::uint8_t(0xDB)}) {
        SCOPED_TRACE(int(c));
        w.StringOut(3, 2, std::string(1, static_cast<char>(c)), 0x1E);
        TPoint p = w.CursorToPixel(3, 2);
        const TRasterFont& f = w.CurrentFont();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) {
                bool on = (f.Glyph(c)[y] >> (7 - x)) & 1;
                ASSERT_EQ(w.Pixels().pixel(p.X + x, p.Y + y), ColorToQuad(on ? fore : back)) << x << "," << y;
            }
    }
}

TEST_F(Screen, NinthColumnRepeatsOnlyForLineDrawingCharacters)
{
    w.SetCharSpacing({0, 0});  // the 9-pixel cell of the VGA face
    ASSERT_EQ(w.CellSize().X, 9);
    w.StringOut(0, 0, "\xC4" "A", 0x0F);
    int row = 0;  // the horizontal line of 0xC4
    while (row < 16 && !(w.CurrentFont().Glyph(0xC4)[row] & 1))
        ++row;
    ASSERT_LT(row, 16);
    EXPECT_EQ(w.Pixels().pixel(8, row), ColorToQuad(clWhite));
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(w.Pixels().pixel(9 + 8, y), ColorToQuad(clBlack));
}

TEST_F(Screen, ForegroundEqualToBackgroundDrawsWithoutBackground)
{
    w.StringOut(0, 0, "\xDB", 0x44);  // a red cell
    w.StringOut(0, 0, "O", 0x11);     // blue on blue
    const TRasterFont& f = w.CurrentFont();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            bool on = (f.Glyph('O')[y] >> (7 - x)) & 1;
            ASSERT_EQ(w.Pixels().pixel(x, y), ColorToQuad(on ? VGAPalette16[1] : VGAPalette16[4]));
        }
    // Without UseAttribute text is drawn with attribute 7, opaque.
    w.UseAttribute = false;
    w.StringOut(1, 0, "O", 0x11);
    EXPECT_EQ(AttrAt(1, 0), 0x07);
    EXPECT_EQ(w.Attribute(), 0x11);
}

TEST_F(Screen, CellsWiderThanTheGlyphAreFilledWholly)
{
    // Positive spacing makes the cell larger than the glyph: the opaque
    // background covers the whole cell, a transparent one leaves it alone.
    w.SetCharSpacing({3, 2});
    const TPoint cell = w.CellSize();
    ASSERT_GT(cell.X, w.CurrentFont().Width);
    ASSERT_GT(cell.Y, w.CurrentFont().Height);
    w.SetAttribute(0x44);
    w.Clear();  // red everywhere
    const Pixel red = ColorToQuad(VGAPalette16[4]), blue = ColorToQuad(VGAPalette16[1]),
                yellow = ColorToQuad(VGAPalette16[14]);
    w.StringOut(1, 1, "A", 0x1E);
    w.StringOut(2, 1, "A", 0x11);
    const TRasterFont& f = w.CurrentFont();
    for (int cx : {1, 2}) {
        const TPoint p = w.CursorToPixel(cx, 1);
        for (int y = 0; y < cell.Y; ++y)
            for (int x = 0; x < cell.X; ++x) {
                const bool on = x < f.Width && y < f.Height && f.Bit('A', x, y);
                const Pixel want = cx == 1 ? (on ? yellow : blue) : (on ? blue : red);
                ASSERT_EQ(w.Pixels().pixel(p.X + x, p.Y + y), want) << cx << ": " << x << "," << y;
            }
    }
}

TEST(Fonts, EveryByteHasItsOwnGlyph)
{
    // Only the blanks (0, space, 0xFF) share a glyph; a face that gave two
    // characters one drawing (a letter under a neighbour's code point) or
    // lost one (an empty glyph) fails here.
    for (const TRasterFont* f : {&FontPC8X8(), &FontVGA14(), &FontVGA()}) {
        SCOPED_TRACE(f->Name);
        const std::string blank(static_cast<std::size_t>(f->Height), '\0');
        std::map<std::string, int> seen;
        for (int c = 0; c < 256; ++c) {
            const std::string g(reinterpret_cast<const char*>(f->Glyph(static_cast<std::uint8_t>(c))),
                                static_cast<std::size_t>(f->Height));
            const bool isBlank = c == 0 || c == ' ' || c == 0xFF;
            EXPECT_EQ(g == blank, isBlank) << c;
            if (isBlank)
                continue;
            auto [it, fresh] = seen.emplace(g, c);
            EXPECT_TRUE(fresh) << c << " looks like " << it->second;
        }
    }
}

TEST_F(Screen, AttributeDecodingByColourDepth)
{
    w.SetVGAMode(19);  // 256 colours
    w.StringOut(0, 0, "x", 0x010E);
    EXPECT_EQ(AttrAt(0, 0), 0x1E);
    EXPECT_EQ(w.AttribInfo().BackColor, VGAPalette256[1]);

    struct Case {
        int mode;
        int attrib;
        TColor back, front;
    } cases[] = {
        {3, 0x9E, RGBColor(0x55, 0x55, 0xFF), RGBColor(0xFF, 0xFF, 0x55)},  // bit 7 is background
        {272, 0x001F7C00, RGBColor(0, 0, 255), RGBColor(255, 0, 0)},
        {273, static_cast<int>(0xF800u), clBlack, RGBColor(255, 0, 0)},
        {274, 0x00FF00, clBlack, RGBColor(0, 255, 0)},
        {307, 0x00FF0000, clBlack, RGBColor(0, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        w.SetVGAMode(c.mode);
        TAttribInfo info = w.GetAttribInfo(c.attrib);
        EXPECT_EQ(info.BackColor, c.back);
        EXPECT_EQ(info.FrontColor, c.front);
    }
    // Default attributes of deep modes are light grey on black.
    w.SetVGAMode(272);
    EXPECT_EQ(w.Attribute(), 0x56B5);
    w.SetVGAMode(6);
    EXPECT_DOUBLE_EQ(w.AspectRatio(), 2.4);
    EXPECT_EQ(w.CellSize(), (TPoint{8, 8}));
}

TEST_F(Screen, TheCursorIsNeverWrittenIntoThePixels)
{
    w.StringOut(0, 0, "\xDB\xDB\xDB", 0x0F);
    w.Cursor(1, 0);
    const PixelBuffer before = w.Pixels();
    EXPECT_TRUE(w.CursorDrawn());
    w.ToggleCursorBlink();
    EXPECT_FALSE(w.CursorDrawn());
    w.ToggleCursorBlink();
    w.SetShowCursor(false);
    w.SetShowCursor(true);
    EXPECT_TRUE(w.Pixels() == before);
    TPixelRect r = w.CursorRect();
    EXPECT_EQ(r.X, 8);
    EXPECT_EQ(r.Y, 14);
    EXPECT_EQ(r.W, 8);
    EXPECT_EQ(r.H, 2);
}

TEST_F(Screen, CopyTextGivesUnicode)
{
    std::string copied;
    w.OnCopyText = [&](const std::string& s) { copied = s; };
    w.StringOut(0, 0, "\xC9\xCD\x01 a  ");
    w.CopyText();
    EXPECT_EQ(copied.substr(0, 13), "\u2554\u2550\u263A a\r\n");
}

TEST(ScreenPng, SameScreenGivesTheSameBytes)
{
    auto draw = [](TVGAWindow& w) {
        w.SetGutters(0, 0);
        w.SetVGAMode(3);
        for (int a = 0; a < 256; a += 17)
            w.StringOut(a % 70, a / 17, "Colour", a);
    };
    TVGAWindow a, b;
    draw(a);
    draw(b);
    const auto pa = EncodePng(a.Pixels()), pb = EncodePng(b.Pixels());
    EXPECT_EQ(pa, pb);
    ASSERT_GT(pa.size(), 8u);
    EXPECT_EQ(pa[1], 'P');
    // Saved files hold exactly those bytes (no time stamp or other varying chunk).
    const std::string dir = ::testing::TempDir();
    a.SaveScreenPng(dir + "screen-a.png");
    b.SaveScreenPng(dir + "screen-b.png");
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(slurp(dir + "screen-a.png"), pa);
    EXPECT_EQ(slurp(dir + "screen-b.png"), pa);
    b.StringOut(0, 24, "!");
    EXPECT_NE(EncodePng(b.Pixels()), pa);
    // Height of the image, with and without the aspect stretch of mode 6.
    a.SetVGAMode(6);
    auto height = [](const std::vector<unsigned char>& png) {
        return (png[20] << 24) | (png[21] << 16) | (png[22] << 8) | png[23];
    };
    EXPECT_EQ(height(EncodePng(a.Pixels())), 200);
    EXPECT_EQ(height(EncodePng(a.Pixels(), a.AspectRatio())), 480);
    EXPECT_THROW(a.SaveScreenPng("/nonexistent-dir/x.png"), ConsoleError);
}

TEST(PixelBuffer, WholeBufferScrollingMatchesPlainCopying)
{
    // The spare-row scrolling must give what copying the rows would.
    PixelBuffer fast(7, 10), slow(7, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 7; ++x) {
            fast.setPixel(x, y, static_cast<Pixel>(y * 7 + x));
            slow.setPixel(x, y, static_cast<Pixel>(y * 7 + x));
        }
    for (int i = 0; i < 100; ++i) {
        Pixel fill = 1000 + i;
        fast.scrollUp({0, 0, 7, 10}, 3, fill);
        slow.copyRect({0, 3, 7, 7}, 0, 0);
        slow.fillRect({0, 7, 7, 3}, fill);
        ASSERT_TRUE(fast == slow) << i;
    }
    fast.resize(3, 4);
    EXPECT_EQ(fast.pixel(2, 3), slow.pixel(2, 3));
    EXPECT_EQ(fast.pixel(3, 0), 0u);
    fast.setPixel(-1, 0, 5);  // ignored
    // Overlapping copies in both directions.
    PixelBuffer c(4, 1);
    for (int x = 0; x < 4; ++x)
        c.setPixel(x, 0, x);
    c.copyRect({0, 0, 3, 1}, 1, 0);
    EXPECT_EQ(c.pixel(3, 0), 2u);
    EXPECT_EQ(c.pixel(1, 0), 0u);
}

TEST(PixelBuffer, AWholeFillIsSeenThroughEveryAccessor)
{
    // Fills are written when the pixels are first reached: each way in must
    // see them, also after resizing, copying and scrolling.
    auto expectAll = [](const PixelBuffer& b, auto colourAt, const char* what) {
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                ASSERT_EQ(b.pixel(x, y), colourAt(x, y)) << what << " " << x << "," << y;
    };
    PixelBuffer a(5, 4, 7);
    expectAll(a, [](int, int) { return 7u; }, "new");
    a.setPixel(1, 1, 9);
    a.fill(3);
    const PixelBuffer copy = a;  // copied while the fill is pending
    a.fill(4);
    expectAll(copy, [](int, int) { return 3u; }, "copy");
    EXPECT_EQ(a.data()[0], 4u);
    // Growing a pending buffer with another colour keeps the old area.
    a.fill(5);
    a.resize(7, 6, 8);
    expectAll(a, [](int x, int y) { return x < 5 && y < 4 ? 5u : 8u; }, "grown");
    a.fill(6);
    a.resize(3, 2, 6);  // same colour: stays pending
    a.resize(4, 3, 1);
    expectAll(a, [](int x, int y) { return x < 3 && y < 2 ? 6u : 1u; }, "shrunk and grown");
    // After whole-buffer scrolling the visible rows start inside the store.
    PixelBuffer s(2, 3, 0);
    s.scrollUp({0, 0, 2, 3}, 1, 0);
    s.fill(2);
    s.setPixel(0, 2, 1);
    expectAll(s, [](int x, int y) { return x == 0 && y == 2 ? 1u : 2u; }, "scrolled");
    EXPECT_TRUE(PixelBuffer(3, 3, 2) == PixelBuffer(3, 3, 2));
    EXPECT_FALSE(PixelBuffer(3, 3, 2) == PixelBuffer(3, 3, 1));
    // A buffer whose pixels are not kept keeps its store when the new size
    // fits in it: no old pixel shows, also not from its spare rows once
    // scrolling reaches them.
    PixelBuffer r(8, 6, 0), plain(6, 5, 9);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            r.setPixel(x, y, static_cast<Pixel>(100 + y * 8 + x));
    for (int i = 0; i < 8; ++i)
        r.scrollUp({0, 0, 8, 6}, 2, static_cast<Pixel>(60 + i)); // pixels in the spare rows too
    r.fill(9);
    r.resize(6, 5, 9);
    expectAll(r, [](int, int) { return 9u; }, "reused");
    for (int i = 0; i < 40; ++i) {
        r.scrollUp({0, 0, 6, 5}, 1 + i % 3, static_cast<Pixel>(20 + i));
        plain.scrollUp({0, 0, 6, 5}, 1 + i % 3, static_cast<Pixel>(20 + i));
        ASSERT_TRUE(r == plain) << i;
    }
}

TEST_F(Screen, ProgramColoursAndLineStyles)
{
    w.SetVGAMode(4);  // 2 bits
    EXPECT_EQ(w.VGAIndexToColor(7), VGAPalette4[3]);
    w.SetLineStyle(0x87);
    EXPECT_EQ(w.LineStyle.Mode, pmXor);
    w.SetVGAMode(18);
    w.SetLineStyle(0x0F05);
    EXPECT_TRUE(w.LineStyle.Dotted);
    EXPECT_EQ(w.LineStyle.Pattern, (std::vector<int>{4, 4}));
    EXPECT_EQ(w.VGAIndexToColor(0x0F05), VGAPalette16[5]);
    w.DrawPoint(0, 0, VGAPalette16[3]);  // the dot flag follows the screen pen
    EXPECT_EQ(w.ColorToVGAIndex(VGAPalette16[3]), 0x5503u);
    w.ResetLineStyle();
    w.DrawPoint(0, 0, VGAPalette16[3]);
    EXPECT_EQ(w.ColorToVGAIndex(VGAPalette16[3]), 3u);
    for (auto [byte, runs] : {std::pair{0x33, std::vector<int>{2, 2, 2, 2}}, {0xF0, {0, 4, 4}}}) {
        w.SetLineStyle(static_cast<std::uint32_t>(byte) << 8);
        EXPECT_EQ(w.LineStyle.Pattern, runs);
    }
    w.SetVGAMode(272);
    EXPECT_EQ(w.VGAIndexToColor(0x7C00), RGBColor(255, 0, 0));
    EXPECT_EQ(w.ColorToVGAIndex(RGBColor(255, 0, 0)), 0x7C00u);
    w.SetVGAMode(273);
    EXPECT_EQ(w.VGAIndexToColor(0xF800), RGBColor(255, 0, 0));
    w.SetVGAMode(274);
    EXPECT_EQ(w.VGAIndexToColor(0x12FF0000), RGBColor(255, 0, 0));
    w.SetLineStyle(0x12FF0000);
    EXPECT_TRUE(w.LineStyle.Dotted);
    w.SetPaletteItem(256, clWhite);  // ignored
    w.SetPaletteItem(-1, clWhite);
    EXPECT_EQ(w.ColorPalette[255], VGAPalette256[255]);
}

TEST(ScreenRobustness, RandomOperationsStayInsideTheBuffers)
{
    // Arbitrary coordinates, modes, clip windows and text never touch memory
    // outside the grid or the bitmap (run under the sanitizers).
    TVGAWindow w;
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) & 0xFFFF) - 0x8000;
    };
    const int modes[] = {-1, 0, 3, 6, 19, 265, 272, 307, 9999};
    for (int i = 0; i < 3000; ++i) {
        switch ((next() & 0x7FFF) % 14) {
        case 0: w.SetVGAMode(modes[(next() & 0x7FFF) % 9]); break;
        case 1: w.SetClipWindow({next() % 300, next() % 300, next() % 300, next() % 300}); break;
        case 2: w.WinMode = static_cast<TWindowMode>((next() & 0x7FFF) % 3); break;
        case 3: {
            std::string s;
            for (int k = (next() & 0x7FFF) % 200; k > 0; --k)
                s += static_cast<char>(next() & 255);
            w.StringOut(next(), next(), s, next());
            break;
        }
        case 4: w.ClearBlock({next(), next(), next(), next()}); break;
        case 5: w.HighlightText(next(), next(), next(), next(), next()); break;
        case 6: w.SetCharAttrib(next(), next(), static_cast<std::uint16_t>(next())); break;
        case 7: w.CursorX = next() % 500; w.CursorY = next() % 500; w.DeleteChar(); w.CharOut('x'); break;
        case 8: w.SetCharSpacing({next() % 4, next() % 4}); break;
        case 9: w.MoveCursor(next(), next()); break;
        case 10: {
            // Screen graphics at any coordinates, in any style.
            const auto c = static_cast<std::uint32_t>(next()) * 0x10001u;
            w.SetLineStyle(c);
            w.MoveTo(next() * 7, next());
            w.LineTo(next(), next() * 9, w.VGAIndexToColor(c));
            w.DrawPoint(next(), next(), w.VGAIndexToColor(c));
            break;
        }
        case 11: {
            std::string s;
            for (int k = (next() & 0x7FFF) % 40; k > 0; --k)
                s += static_cast<char>(next() & 255);
            w.Canvas().Font.Style = static_cast<TFontStyles>(next() & 15);
            w.MoveTo(next() * 3, next());
            w.GraphicsTextOut(s);
            break;
        }
        case 12: w.BitmapManager.SetBitmapSize(-1, (next() & 0x7FFF) % 700, (next() & 0x7FFF) % 500); break;
        case 13:
            w.BitmapManager.SetPen(-1, next() % 14, next() % 30, next() % 8, static_cast<TColor>(next()));
            w.BitmapManager.DrawEllipse(-1, next(), next(), next(), next());
            w.BitmapManager.DoTextOut(-1, next(), next(), "text");
            break;
        }
        ASSERT_GE(w.CursorX, 0);
        ASSERT_GE(w.CursorY, 0);
    }
}
