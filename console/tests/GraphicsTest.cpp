/*
 * Unit tests for the console's graphics screen, the TVGAWindow held by a TConsoleWindow, and for
 * the RasterLine routine it draws with. They check the mode table and 256-colour palette against
 * fixed tables, sizes and attributes after mode switches, line-style patterns carried in colour
 * values, pixel read-back, dotted, clipped and XOR lines, graphics text, font resources, one
 * golden PNG, PlotPoint against the calls it replaces, and dirty-rectangle marking. The Graphics
 * fixture gives each test a fresh console, and its Point and Line helpers set the line style from
 * the colour before drawing. Later reads depend on that style. Tests that need two screens, or a
 * bare raster buffer, build their own.
 */
#include "console/ConsoleWindow.h"
#include "console/Raster.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace atov;

namespace {

// The video modes and the 256-colour palette as the product documents them
// (rows and RGB values copied by a script from the documentation's tables).
const TGraphicsMode kDocumentedModes[] = {
        {-1, ctVGA, {640, 480}, {80, 25}, ccVariable, 4, mtGraphics},
        {0, ctVGA, {320, 200}, {40, 25}, cc8x8, 4, mtText},
        {1, ctVGA, {320, 200}, {40, 25}, cc8x8, 4, mtText},
        {2, ctVGA, {640, 400}, {80, 25}, cc8x16, 4, mtText},
        {3, ctVGA, {640, 400}, {80, 25}, cc8x16, 4, mtText},
        {4, ctCGA, {320, 200}, {40, 25}, cc8x8, 2, mtGraphics},
        {5, ctCGA, {320, 200}, {40, 25}, cc8x8, 2, mtGraphics},
        {6, ctCGA, {640, 200}, {80, 25}, cc8x8, 1, mtGraphics},
        {7, ctVGA, {640, 400}, {80, 25}, cc8x16, 1, mtText},
        {8, ctPCJR, {160, 200}, {20, 25}, cc8x8, 4, mtGraphics},
        {9, ctPCJR, {320, 200}, {40, 25}, cc8x8, 4, mtGraphics},
        {10, ctPCJR, {640, 200}, {80, 25}, cc8x8, 2, mtGraphics},
        {11, ctEGA, {320, 200}, {40, 25}, cc8x8, 4, mtGraphics},
        {12, ctEGA, {640, 200}, {80, 25}, cc8x8, 2, mtGraphics},
        {13, ctEGA, {320, 200}, {40, 25}, cc8x8, 4, mtGraphics},
        {14, ctEGA, {640, 200}, {80, 25}, cc8x8, 4, mtGraphics},
        {15, ctEGA, {640, 350}, {80, 25}, cc8x16, 1, mtGraphics},
        {16, ctEGA, {640, 350}, {80, 25}, cc8x16, 4, mtGraphics},
        {17, ctVGA, {640, 480}, {80, 30}, cc8x16, 1, mtGraphics},
        {18, ctVGA, {640, 480}, {80, 30}, cc8x16, 4, mtGraphics},
        {19, ctVGA, {320, 200}, {40, 25}, cc8x8, 8, mtGraphics},
        {106, ctVesa, {800, 600}, {100, 38}, cc8x16, 4, mtGraphics},
        {256, ctVesa, {640, 400}, {80, 25}, cc8x16, 8, mtGraphics},
        {257, ctVesa, {640, 480}, {80, 30}, cc8x16, 8, mtGraphics},
        {258, ctVesa, {800, 600}, {100, 38}, cc8x16, 4, mtGraphics},
        {259, ctVesa, {800, 600}, {100, 38}, cc8x16, 8, mtGraphics},
        {260, ctVesa, {1024, 768}, {128, 48}, cc8x16, 4, mtGraphics},
        {261, ctVesa, {1024, 768}, {128, 48}, cc8x16, 8, mtGraphics},
        {262, ctVesa, {1280, 1024}, {160, 64}, cc8x16, 4, mtGraphics},
        {263, ctVesa, {1280, 1024}, {160, 64}, cc8x16, 8, mtGraphics},
        {264, ctVesa, {640, 960}, {80, 60}, cc8x16, 4, mtText},
        {265, ctVesa, {1056, 400}, {132, 25}, cc8x16, 4, mtText},
        {266, ctVesa, {1056, 688}, {132, 43}, cc8x16, 4, mtText},
        {267, ctVesa, {1056, 800}, {132, 50}, cc8x16, 4, mtText},
        {268, ctVesa, {1056, 960}, {132, 60}, cc8x16, 4, mtText},
        {269, ctVesa, {320, 200}, {40, 25}, cc8x8, 15, mtGraphics},
        {270, ctVesa, {320, 200}, {40, 25}, cc8x8, 16, mtGraphics},
        {271, ctVesa, {320, 200}, {40, 25}, cc8x8, 24, mtGraphics},
        {272, ctVesa, {640, 480}, {80, 30}, cc8x16, 15, mtGraphics},
        {273, ctVesa, {640, 480}, {80, 30}, cc8x16, 16, mtGraphics},
        {274, ctVesa, {640, 480}, {80, 30}, cc8x16, 24, mtGraphics},
        {275, ctVesa, {800, 600}, {100, 38}, cc8x16, 15, mtGraphics},
        {276, ctVesa, {800, 600}, {100, 38}, cc8x16, 16, mtGraphics},
        {277, ctVesa, {800, 600}, {100, 38}, cc8x16, 24, mtGraphics},
        {278, ctVesa, {1024, 768}, {128, 48}, cc8x16, 15, mtGraphics},
        {279, ctVesa, {1024, 768}, {128, 48}, cc8x16, 16, mtGraphics},
        {280, ctVesa, {1024, 768}, {128, 48}, cc8x16, 24, mtGraphics},
        {281, ctVesa, {1280, 1024}, {160, 64}, cc8x16, 15, mtGraphics},
        {282, ctVesa, {1280, 1024}, {160, 64}, cc8x16, 16, mtGraphics},
        {283, ctVesa, {1280, 1024}, {160, 64}, cc8x16, 24, mtGraphics},
        {304, ctVesa, {320, 200}, {40, 25}, cc8x8, 8, mtGraphics},
        {305, ctVesa, {320, 400}, {40, 25}, cc8x16, 8, mtGraphics},
        {306, ctVesa, {320, 400}, {40, 25}, cc8x16, 16, mtGraphics},
        {307, ctVesa, {320, 400}, {40, 25}, cc8x16, 32, mtGraphics},
        {308, ctVesa, {320, 240}, {40, 30}, cc8x8, 8, mtGraphics},
        {309, ctVesa, {320, 240}, {40, 30}, cc8x8, 16, mtGraphics},
        {310, ctVesa, {320, 240}, {40, 30}, cc8x8, 32, mtGraphics},
        {317, ctVesa, {640, 400}, {80, 25}, cc8x16, 16, mtGraphics},
        {318, ctVesa, {640, 400}, {80, 25}, cc8x16, 32, mtGraphics},
        {325, ctVesa, {1600, 1200}, {200, 75}, cc8x16, 8, mtGraphics},
        {326, ctVesa, {1600, 1200}, {200, 75}, cc8x16, 16, mtGraphics},
        {330, ctVesa, {1600, 1200}, {200, 75}, cc8x16, 32, mtGraphics},
};

// Each entry is 0xRRGGBB in palette order; the first test compares every index with VGAPalette256
// through FromRGB, so a moved entry fails at its own index.
const std::uint32_t kDocumentedPalette256[256] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
        0x000000, 0x101010, 0x202020, 0x353535, 0x454545, 0x555555, 0x656565, 0x757575,
        0x8A8A8A, 0x9A9A9A, 0xAAAAAA, 0xBABABA, 0xCACACA, 0xDFDFDF, 0xEFEFEF, 0xFFFFFF,
        0x0000FF, 0x4100FF, 0x8200FF, 0xBE00FF, 0xFF00FF, 0xFF00BE, 0xFF0082, 0xFF0041,
        0xFF0000, 0xFF4100, 0xFF8200, 0xFFBE00, 0xFFFF00, 0xBEFF00, 0x82FF00, 0x41FF00,
        0x00FF00, 0x00FF41, 0x00FF82, 0x00FFBE, 0x00FFFF, 0x00BEFF, 0x0082FF, 0x0041FF,
        0x8282FF, 0x9E82FF, 0xBE82FF, 0xDF82FF, 0xFF82FF, 0xFF82DF, 0xFF82BE, 0xFF829E,
        0xFF8282, 0xFF9E82, 0xFFBE82, 0xFFDF82, 0xFFFF82, 0xDFFF82, 0xBEFF82, 0x9EFF82,
        0x82FF82, 0x82FF9E, 0x82FFBE, 0x82FFDF, 0x82FFFF, 0x82DFFF, 0x82BEFF, 0x829EFF,
        0xBABAFF, 0xCABAFF, 0xDFBAFF, 0xEFBAFF, 0xFFBAFF, 0xFFBAEF, 0xFFBADF, 0xFFBACA,
        0xFFBABA, 0xFFCABA, 0xFFDFBA, 0xFFEFBA, 0xFFFFBA, 0xEFFFBA, 0xDFFFBA, 0xCAFFBA,
        0xBAFFBA, 0xBAFFCA, 0xBAFFDF, 0xBAFFEF, 0xBAFFFF, 0xBAEFFF, 0xBADFFF, 0xBACAFF,
        0x000071, 0x1C0071, 0x390071, 0x550071, 0x710071, 0x710055, 0x710039, 0x71001C,
        0x710000, 0x711C00, 0x713900, 0x715500, 0x717100, 0x557100, 0x397100, 0x1C7100,
        0x007100, 0x00711C, 0x007139, 0x007155, 0x007171, 0x005571, 0x003971, 0x001C71,
        0x393971, 0x453971, 0x553971, 0x613971, 0x713971, 0x713961, 0x713955, 0x713945,
        0x713939, 0x714539, 0x715539, 0x716139, 0x717139, 0x617139, 0x557139, 0x457139,
        0x397139, 0x397145, 0x397155, 0x397161, 0x397171, 0x396171, 0x395571, 0x394571,
        0x515171, 0x595171, 0x615171, 0x695171, 0x715171, 0x715169, 0x715161, 0x715159,
        0x715151, 0x715951, 0x716151, 0x716951, 0x717151, 0x697151, 0x617151, 0x597151,
        0x517151, 0x517159, 0x517161, 0x517169, 0x517171, 0x516971, 0x516171, 0x515971,
        0x000041, 0x100041, 0x200041, 0x310041, 0x410041, 0x410031, 0x410020, 0x410010,
        0x410000, 0x411000, 0x412000, 0x413100, 0x414100, 0x314100, 0x204100, 0x104100,
        0x004100, 0x004110, 0x004120, 0x004131, 0x004141, 0x003141, 0x002041, 0x001041,
        0x202041, 0x282041, 0x312041, 0x392041, 0x412041, 0x412039, 0x412031, 0x412028,
        0x412020, 0x412820, 0x413120, 0x413920, 0x414120, 0x394120, 0x314120, 0x284120,
        0x204120, 0x204128, 0x204131, 0x204139, 0x204141, 0x203941, 0x203141, 0x202841,
        0x2D2D41, 0x312D41, 0x352D41, 0x3D2D41, 0x412D41, 0x412D3D, 0x412D35, 0x412D31,
        0x412D2D, 0x41312D, 0x41352D, 0x413D2D, 0x41412D, 0x3D412D, 0x35412D, 0x31412D,
        0x2D412D, 0x2D4131, 0x2D4135, 0x2D413D, 0x2D4141, 0x2D3D41, 0x2D3541, 0x2D3141,
        0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,
};

// Splits a 24-bit value into bytes, top to bottom as red, green, blue; 0x5555FF becomes
// RGBColor(0x55, 0x55, 0xFF).
TColor FromRGB(std::uint32_t rgb) { return RGBColor(rgb >> 16, (rgb >> 8) & 255, rgb & 255); }

// A console screen as a run leaves it after Reset: no gutters, DoubleSize on.
struct Graphics : ::testing::Test {
    // gtest builds a new fixture for each test, so no drawing, mode or style carries over between
    // tests.
    TConsoleWindow con;
    // Members are initialised in declaration order, so con exists before this reference binds to
    // its VGA box; declaring w first would bind to an unconstructed console.
    TVGAWindow& w = con.VGABox();
    // As the point and line intrinsics call the screen.
    void Point(int x, int y, std::uint32_t c)
    {
        // The style comes first so the pen pattern and mode the colour carries are in force when
        // the mapped colour is drawn, the same order the PlotPoint test checks against.
        w.SetLineStyle(c);
        w.DrawPoint(x, y, w.VGAIndexToColor(c));
    }
    void Line(int x, int y, std::uint32_t c)
    {
        // The same order as Point: style from the colour, then one mapped colour for both the line
        // and its end point.
        w.SetLineStyle(c);
        const TColor color = w.VGAIndexToColor(c);
        // LineTo leaves out the end pixel (the dotted-line test shows it), so the point below
        // completes the line as the intrinsic draws it.
        w.LineTo(x, y, color);
        w.DrawPoint(x, y, color);
    }
    // Returns the raw screen colour; coordinates off the bitmap read as 0xFFFFFFFF.
    TColor At(int x, int y) const { return w.ReadPixel(x, y); }
};

// A missing file gives an empty vector, which never equals an encoded PNG, so the golden test
// reports a mismatch instead of throwing.
std::vector<unsigned char> Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The {} argument is the default end-of-stream iterator, so the whole file is read as raw
    // bytes.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(VideoModes, TableAndPaletteMatchTheDocumentedValues)
{
    // GraphicsModes returns the modes in table order; the loop below compares them position by
    // position.
    const auto modes = GraphicsModes();
    // ASSERT rather than EXPECT: with unequal counts the loop would index past the end of
    // kDocumentedModes.
    ASSERT_EQ(modes.size(), std::size(kDocumentedModes));
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const TGraphicsMode &a = modes[i], &e = kDocumentedModes[i];
        // Labels every failure in this pass with the mode number from the fixed table.
        SCOPED_TRACE(e.Mode);
        EXPECT_EQ(a.Mode, e.Mode);
        EXPECT_EQ(a.Card, e.Card);
        EXPECT_EQ(a.Res.X, e.Res.X);
        EXPECT_EQ(a.Res.Y, e.Res.Y);
        EXPECT_EQ(a.TextRes.X, e.TextRes.X);
        EXPECT_EQ(a.TextRes.Y, e.TextRes.Y);
        EXPECT_EQ(a.CharCell, e.CharCell);
        EXPECT_EQ(a.Bits, e.Bits);
        EXPECT_EQ(a.ModeType, e.ModeType);
    }
    // All 256 entries are checked; streaming i names the failing index.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(VGAPalette256[i], FromRGB(kDocumentedPalette256[i])) << i;
}

// Mode switches on the fixture's doubled screen, then on an undoubled one, then aspect ratios and
// the attribute each mode starts with.
TEST_F(Graphics, ModeSwitchSizesAspectsAndDefaultAttributes)
{
    struct Case {
        // mode is what is asked for and readsAs what VGAMode returns; width and height are the
        // screen's pixel size.
        int mode, readsAs, width, height;
    } sizes[] = {{18, 18, 640, 480}, {19, 19, 320, 200}, {106, 106, 800, 608},
                 {265, 265, 1056, 400}, {0, 0, 640, 400}, {1, 1, 640, 400}, {12345, 3, 640, 400}};
    for (const Case& c : sizes) {
        SCOPED_TRACE(c.mode);
        w.SetVGAMode(c.mode);
        EXPECT_EQ(w.VGAMode(), c.readsAs);
        EXPECT_EQ(w.ScreenWidth(), c.width);
        EXPECT_EQ(w.ScreenHeight(), c.height);
    }
    w.SetVGAMode(0);
    // With doubling, mode 0's 8 x 8 cell reads as 16 x 16.
    EXPECT_EQ(w.CellSize(), (TPoint{16, 16}));
    w.SetDoubleSize(false);
    w.SetVGAMode(0);
    // Without doubling, mode 0 has its table size, 320 x 200.
    EXPECT_EQ(w.ScreenWidth(), 320);
    EXPECT_EQ(w.ScreenHeight(), 200);
    w.SetVGAMode(4);  // a graphics mode of the same resolution is never doubled
    EXPECT_EQ(w.CellSize(), (TPoint{8, 8}));
    // Restores the fixture's doubled state for the aspect and attribute checks below.
    w.SetDoubleSize(true);

    // The 640 x 200 modes and mode 265 expect width over height times 3/4 (640 / 200 x 0.75 = 2.4,
    // 1056 / 400 x 0.75 = 1.98); modes 15 and 3 expect 1.
    for (auto [mode, aspect] : {std::pair{6, 2.4}, {10, 2.4}, {12, 2.4}, {14, 2.4}, {265, 1.98}, {15, 1.0}, {3, 1.0}}) {
        w.SetVGAMode(mode);
        EXPECT_NEAR(w.AspectRatio(), aspect, 1e-9) << mode;
    }
    struct Attr {
        int mode, attribute;
        TColor front;
    } attrs[] = {{272, 0x56B5, RGBColor(0xAD, 0xAD, 0xAD)}, {273, 0xAD55, RGBColor(0xAD, 0xAA, 0xAD)},
                 {274, 0xAAAAAA, RGBColor(0xAA, 0xAA, 0xAA)}, {18, 7, RGBColor(0xAA, 0xAA, 0xAA)}};
    for (const Attr& a : attrs) {
        w.SetVGAMode(a.mode);
        EXPECT_EQ(w.Attribute(), a.attribute) << a.mode;
        EXPECT_EQ(w.AttribInfo().FrontColor, a.front) << a.mode;
        EXPECT_EQ(w.AttribInfo().BackColor, clBlack) << a.mode;
    }
    // Ties the 15- and 16-bit default attributes to the converters, so the expected greys follow
    // from the attribute values.
    EXPECT_EQ(Color15ToColor(0x56B5), RGBColor(0xAD, 0xAD, 0xAD));
    EXPECT_EQ(Color16ToColor(0xAD55), RGBColor(0xAD, 0xAA, 0xAD));
}

// A byte in the colour becomes a dash pattern of run lengths.
TEST_F(Graphics, PatternBytesGiveRuns)
{
    struct Case {
        std::uint32_t byte;
        std::vector<int> runs;
    } cases[] = {{0x0F, {4, 4}}, {0x33, {2, 2, 2, 2}}, {0xF0, {0, 4, 4}}, {0xFF, {8}}, {0x80, {0, 7, 1}},
                 {0xC0, {0, 6, 2}}, {0xC0, {0, 6, 2}}, {0x03, {2, 6}}, {0x07, {3, 5}}};
    w.SetVGAMode(18);
    for (const Case& c : cases) {
        // (a point in the colour sets the style, and the pen draws it)
        w.PlotPoint(1, 1, c.byte << 8 | 5);
        EXPECT_TRUE(w.LineStyle.Dotted);
        EXPECT_EQ(w.LineStyle.Pattern, c.runs) << c.byte;
        // The pen's pattern must match the stored style, so PlotPoint updates both.
        EXPECT_EQ(w.Canvas().Pen.Pattern, c.runs) << c.byte;
    }
    w.SetVGAMode(274);  // deep modes: the top byte is the pattern
    // In the 24-bit mode the pattern moves to the top byte: 0x0F00FF00 gives the same {4, 4} as
    // 0x0F in mode 18.
    w.SetLineStyle(0x0F00FF00);
    EXPECT_EQ(w.LineStyle.Pattern, (std::vector<int>{4, 4}));
}

TEST_F(Graphics, PixelsReadBackAsProgramColours)
{
    // Mode 19 reads back as palette indices.
    w.SetVGAMode(19);
    // Read-back returns the lowest index holding the colour, so index 21 reads as 8.
    Point(1, 1, 21);  // 555555, the first entry of that colour is 8
    // The documented palette ends with black entries, so index 250 draws black and reads back as
    // 0, the first black.
    Point(2, 1, 250);
    EXPECT_EQ(w.ColorToVGAIndex(At(1, 1)), 8u);
    EXPECT_EQ(w.ColorToVGAIndex(At(2, 1)), 0u);

    w.SetVGAMode(18);
    Point(3, 3, 3);
    EXPECT_EQ(w.ColorToVGAIndex(At(3, 3)), 3u);
    // After the dotted point the pixel at (3, 3), which is not redrawn, reads as 0x5503; a plain
    // point resets the reading to 3.
    Point(4, 3, 0x0F03);  // a dotted style sets the dot flag of later reads
    EXPECT_EQ(w.ColorToVGAIndex(At(3, 3)), 0x5503u);
    Point(5, 3, 3);
    EXPECT_EQ(w.ColorToVGAIndex(At(3, 3)), 3u);

    // Mode 274 draws colours as given, not through a palette.
    w.SetVGAMode(274);
    Point(1, 1, 0xFF0000);
    // Here the value read back has its first and third bytes exchanged: 0xFF0000 drawn reads as
    // 0x0000FF.
    EXPECT_EQ(w.ColorToVGAIndex(At(1, 1)), 0x0000FFu);

    // Outside the bitmap: 0xFFFFFFFF, mapped like any colour.
    for (TPoint p : {TPoint{-1, 0}, TPoint{0, -1}, TPoint{640, 0}, TPoint{0, 480}, TPoint{INT32_MIN, INT32_MAX}})
        EXPECT_EQ(At(p.X, p.Y), 0xFFFFFFFFu);
    w.SetVGAMode(18);
    // In mode 18 the off-screen colour 0xFFFFFFFF maps to index 0.
    EXPECT_EQ(w.ColorToVGAIndex(At(-1, -1)), 0u);
}

// A dotted line runs its pattern one pixel per bit, starting again at every LineTo.
TEST_F(Graphics, DottedLinesDrawOnePixelPerPatternBitAndRestartAtEachLine)
{
    w.SetVGAMode(18);
    w.MoveTo(0, 0);
    // 0x0F05 is pattern 0x0F ({4, 4}) in colour index 5.
    w.SetLineStyle(0x0F05);
    w.LineTo(20, 0, w.VGAIndexToColor(0x0F05));
    w.LineTo(20, 10, w.VGAIndexToColor(0x0F05));  // vertical, the pattern restarts
    // The colour mode 18 gives index 5.
    const TColor magenta = VGAPalette16[5];
    std::string row, column;
    for (int x = 0; x < 21; ++x)
        row += At(x, 0) == magenta ? '#' : '.';
    for (int y = 0; y < 11; ++y)
        column += At(20, y) == magenta ? '#' : '.';
    // The first line covers x 0 to 19, two periods of 4 on, 4 off; pixel 20 is the vertical line's
    // first pixel, so its restarted pattern draws it.
    EXPECT_EQ(row, "####....####....#####");  // pixel 20 starts the second line
    EXPECT_EQ(column, "####....##.");  // end pixel excluded
    // After the two lines the pen stands at the last end point, though that pixel is not drawn.
    EXPECT_EQ(w.Canvas().PenPos, (TPoint{20, 10}));
}

// A seeded generator compares 2000 random lines on a small and a large buffer.
TEST(Raster, ClippedLinesHaveTheUnclippedLinesPixels)
{
    // Every line on a small buffer equals the same line drawn on a large one
    // that holds it whole, seen through the small buffer's window.
    std::mt19937 rng(7);
    // The range -40 to 60 crosses every edge of the 20 x 15 buffer, so most lines are clipped
    // there; shifted by 50 they land in 10 to 110, inside 160 x 160.
    std::uniform_int_distribution<int> coord(-40, 60);
    constexpr int off = 50;
    // Seed 7 makes every run draw the same lines, so a failure can be reproduced from the printed
    // end points.
    for (int i = 0; i < 2000; ++i) {
        const int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
        // Fresh buffers each time: in XOR mode an earlier line would change what the next one
        // leaves.
        PixelBuffer small(20, 15, 0xFF000000u), large(160, 160, 0xFF000000u);
        // Runs of 3 drawn, 2 skipped, 1 drawn, 2 skipped; clipping has to keep the dash phase the
        // unclipped line has at the window.
        const TDashMask dash(std::vector<int>{3, 2, 1, 2});
        // Odd iterations are dashed and even ones solid, so both paths are checked about 1000
        // times.
        const bool dashed = i % 2;
        RasterLine(small, x0, y0, x1, y1, 0xFFFFFFFFu, pmXor, dashed ? dash : TDashMask());
        RasterLine(large, x0 + off, y0 + off, x1 + off, y1 + off, 0xFFFFFFFFu, pmXor, dashed ? dash : TDashMask());
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(small.pixel(x, y), large.pixel(x + off, y + off))
                    << x0 << "," << y0 << " -> " << x1 << "," << y1 << " at " << x << "," << y;
    }
}

TEST_F(Graphics, FarOutsideLinesAreClippedBeforeStepping)
{
    // Lines whose end points lie billions of pixels off the screen.
    w.SetVGAMode(18);
    // Stepping this line pixel by pixel would take four billion steps.
    w.MoveTo(INT32_MIN, 0);
    // The visible part lies at the middle of the span, where y is about 2.5, so the whole of row 3
    // is drawn and (0, 2) is not.
    w.LineTo(INT32_MAX, 5, clWhite);
    for (int x = 0; x < 640; ++x)
        ASSERT_EQ(At(x, 3), clWhite) << x;
    EXPECT_EQ(At(0, 2), clBlack);
    w.MoveTo(INT32_MIN, INT32_MIN);
    w.LineTo(INT32_MAX, INT32_MAX, clWhite);
    // The diagonal through the origin passes (100, 100).
    EXPECT_EQ(At(100, 100), clWhite);
    // The next two lines run along x = INT32_MAX and y = INT32_MAX, both off the screen.
    w.MoveTo(INT32_MAX, INT32_MIN);  // wholly outside: nothing
    w.LineTo(INT32_MAX, INT32_MAX, VGAPalette16[4]);
    w.LineTo(INT32_MIN, INT32_MAX, VGAPalette16[4]);
    // The diagonal's pixel survives and the bottom-right corner stays black, so neither off-screen
    // line drew.
    EXPECT_EQ(At(479, 479), clWhite);
    EXPECT_EQ(At(639, 479), clBlack);
}

TEST_F(Graphics, XorLinesDrawnTwiceRestoreEveryPixel)
{
    // A CGA mode with text under the lines, so XOR acts on pixels that are not black.
    w.SetVGAMode(4);
    w.StringOut(0, 0, "Under the lines", 0x13);
    const PixelBuffer before = w.Pixels();
    for (int k = 0; k < 2; ++k) {
        w.MoveTo(3, 2);
        // 0x87 is colour 7 with bit 0x80 set; with that bit the pen mode is XOR, as the last check
        // shows.
        Line(300, 150, 0x87);
        Line(10, 190, 0x87);
        Point(5, 5, 0x87);
    }
    // Each pass toggles the same pixels, so two passes cancel, where the lines and the point
    // overlap too.
    EXPECT_TRUE(w.Pixels() == before);
    w.MoveTo(3, 2);
    Line(300, 150, 0x87);
    // One pass alone must change the screen.
    EXPECT_FALSE(w.Pixels() == before);
    EXPECT_EQ(w.Canvas().Pen.Mode, pmXor);
}

// Graphics text draws at the canvas pen and moves it; text cells leave the canvas alone.
TEST_F(Graphics, GraphicsTextAdvancesTheCanvasPenAndWraps)
{
    // After Reset: pen (0, 0), canvas font FixedSys 9 points (8 x 16).
    EXPECT_EQ(w.Canvas().PenPos, (TPoint{0, 0}));
    EXPECT_EQ(w.Canvas().Font.Name, "FixedSys");
    EXPECT_EQ(w.Canvas().Font.Size, 9);
    w.MoveTo(33, 44);
    // Reset must return the pen to (0, 0) after a MoveTo.
    con.Reset();
    EXPECT_EQ(w.Canvas().PenPos, (TPoint{0, 0}));

    // A second screen made like the first: no gutters, mode 3, the same text written as cells in
    // attribute 7.
    TVGAWindow expect;  // the same letters written as text cells
    expect.SetGutters(0, 0);
    expect.SetVGAMode(3);
    expect.StringOut(0, 0, "AB\r\nC", 7);
    w.GraphicsTextOut("AB\r\nC");
    // The CR LF puts C at the start of the second 16-pixel line, so after C the pen is at (8, 16).
    EXPECT_EQ(w.Canvas().PenPos, (TPoint{8, 16}));
    // Graphics text must produce the same pixels as the cell text.
    EXPECT_TRUE(w.Pixels() == expect.Pixels());
    EXPECT_EQ(w.GetBufferText().substr(0, 2), "\r\n");  // no text cell changed

    // A character that does not fit starts a new line at x 0.
    w.MoveTo(636, 100);
    // 636 + 8 passes the 640-pixel width, so W goes to x 0 one line down, 100 + 16 = 116, and the
    // pen ends at (8, 116).
    w.GraphicsTextOut("W");
    EXPECT_EQ(w.Canvas().PenPos, (TPoint{8, 116}));
    EXPECT_EQ(At(636, 100), clBlack);

    // Text cells never change the canvas state.
    const TCanvasState state = w.Canvas();
    w.StringOut(0, 3, "cells", 0x1E);
    EXPECT_EQ(w.Canvas().Font, state.Font);
    EXPECT_EQ(w.Canvas().Pen, state.Pen);
    EXPECT_EQ(w.Canvas().Brush, state.Brush);

    // Equal colours with UseAttribute: glyphs only, no background.
    w.SetVGAMode(18);
    w.MoveTo(0, 0);
    // A colour-4 line along row 0 from x 0 to 40.
    Line(40, 0, 4);
    // 0x11 has the same front and back colour, index 1.
    w.SetAttribute(0x11);
    w.MoveTo(0, 0);
    w.GraphicsTextOut("  ");
    // The spaces have no glyph pixels and no background is drawn, so (10, 0) keeps the line's
    // colour.
    EXPECT_EQ(At(10, 0), VGAPalette16[4]);
}

TEST_F(Graphics, FontResources)
{
    // Mode -1 has a variable cell, so the loaded font sets both cell size and screen width.
    w.SetVGAMode(-1);
    w.LoadVGAFont("EGA-VGAFONT", "ASCII EGA", 12);
    EXPECT_EQ(w.CellSize(), (TPoint{9, 8}));
    // Width follows the cell: 80 columns of 9 pixels is 720.
    EXPECT_EQ(w.ScreenWidth(), 80 * 9);
    // An unknown face in a known resource throws nothing and keeps the cell.
    w.LoadVGAFont("CGAFont", "No Such Face", 10);  // unchanged
    EXPECT_EQ(w.CellSize(), (TPoint{9, 8}));
    // The resource name is matched in another case than before and the face is found, giving an 8
    // x 8 cell.
    w.LoadVGAFont("cgafont", "pc8x8", 10);
    EXPECT_EQ(w.CellSize(), (TPoint{8, 8}));
    try {
        // An unknown resource throws a ConsoleError naming it; the catch checks the text.
        w.LoadVGAFont("Nowhere", "PC8X8", 10);
        FAIL();
    } catch (const ConsoleError& e) {
        EXPECT_STREQ(e.what(), "Font resource not found: Nowhere");
    }
    // The failed load left the previous 8 x 8 cell.
    EXPECT_EQ(w.CellSize(), (TPoint{8, 8}));
    // The resource can also be looked up directly; its VGA face is 16 pixels high.
    EXPECT_EQ(FindFontResource("EGA-VGAFONT")->Face("ASCII VGA")->Height, 16);
}

TEST_F(Graphics, GoldenLinesAndPoints)
{
    w.SetVGAMode(18);
    w.MoveTo(0, 0);
    // A dotted colour-5 line of 31 pixels, as in the dotted-line test.
    Line(31, 0, 0x0F05);
    w.MoveTo(0, 10);
    // A solid line in colour 14.
    Line(100, 10, 14);
    // Drawn twice in XOR, the third line cancels, so the golden image shows row 20 unchanged.
    for (int k = 0; k < 2; ++k) {
        w.MoveTo(0, 20);
        Line(100, 20, 0x8F);
    }
    Point(5, 30, 3);

    // ATOV_CONSOLE_GOLDEN_DIR is a compile-time string naming the golden folder.
    const std::string golden = std::string(ATOV_CONSOLE_GOLDEN_DIR) + "/vga_lines.png";
    // The encoded PNG bytes are compared, not pixels, so a change in the encoder also fails this
    // test.
    const std::vector<unsigned char> actual = EncodePng(w.Pixels());
    // With ATOV_UPDATE_GOLDEN set to any value the golden file is written before it is read back.
    if (std::getenv("ATOV_UPDATE_GOLDEN"))
        w.SaveScreenPng(golden);
    const std::vector<unsigned char> expected = Slurp(golden);
    // A mismatch saves the screen as vga_lines-ACTUAL.png next to the golden file for comparison.
    if (actual != expected) {
        w.SaveScreenPng(std::string(ATOV_CONSOLE_GOLDEN_DIR) + "/vga_lines-ACTUAL.png");
        FAIL() << "screen differs from " << golden << " (see vga_lines-ACTUAL.png)";
    }
}

TEST_F(Graphics, ItalicGraphicsTextKeepsTheSlantOfThePreviousCharacter)
{
    // The style is set on the canvas font directly; graphics text reads it from there.
    w.Canvas().Font.Style = fsItalic;
    w.SetAttribute(0x1E);  // yellow on blue
    // Lists the yellow pixels in the top 16 rows and first 40 columns, the area of a few
    // characters.
    auto yellow = [&] {
        std::vector<TPoint> out;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 40; ++x)
                if (At(x, y) == VGAPalette16[14])
                    out.push_back({x, y});
        return out;
    };
    w.MoveTo(0, 0);
    w.GraphicsTextOut("A");
    const std::vector<TPoint> alone = yellow();
    ASSERT_FALSE(alone.empty());
    // The last yellow pixel, in row order, is right of x 0.
    EXPECT_GT(alone.back().X, 0);
    bool reachesNextCell = false;
    for (TPoint p : alone)
        reachesNextCell = reachesNextCell || p.X >= 8;
    EXPECT_TRUE(reachesNextCell);  // the slant overhangs the advance
    w.MoveTo(0, 0);
    // The second A starts at x 8, over the first A's overhang.
    w.GraphicsTextOut("AA");
    // Every pixel of the lone A stays yellow, so drawing the second character does not erase the
    // overhang.
    for (TPoint p : alone)
        EXPECT_EQ(At(p.X, p.Y), VGAPalette16[14]) << p.X << "," << p.Y;
    EXPECT_EQ(At(0, 15), VGAPalette16[1]);  // background under the glyphs
}

// PlotPoint is the point intrinsic's one call: the same pixels, line style,
// pen and pen position as the three calls it stands for, in every colour
// depth, for colours with and without line-style bits, on and off the screen,
// and with a line drawn after it (which reads the style the point left).
TEST(PlotPoint, LeavesWhatTheThreeCallsLeave)
{
    // Text mode 3, CGA 2 and 1 bit, EGA, VGA 4 and 8 bit, and VESA 8, 15, 16, 24 and 32 bit, as
    // the mode table lists them.
    const int modes[] = {3, 4, 6, 13, 18, 19, 257, 269, 270, 271, 307};
    // Plain indices, style bits in the second byte, bits above 24, and all ones.
    const std::uint32_t colours[] = {0,      1,       7,          15,         0x55,      0x80,       0x8F,
                                     0xFF,   0x100,   0x5501,     0xFFFF,     0xFF00FF,  0xFFFFFF,   0x1000000,
                                     0x12345678, 0xFFFFFFFF, 0x7F, 0x0F00FF00, 0x3C};
    // Values on both sides of the 200, 320, 640 and 1280 edges, plus -1 and 0; every x meets every
    // y.
    const int coords[] = {-1, 0, 1, 199, 200, 319, 320, 639, 640, 1279, 1280};
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        // One console gets PlotPoint, the other the three calls, both in the same mode.
        TConsoleWindow one, three;
        TVGAWindow& a = one.VGABox();
        TVGAWindow& b = three.VGABox();
        a.SetVGAMode(mode);
        b.SetVGAMode(mode);
        int k = 0;
        for (std::uint32_t c : colours)
            for (int x : coords)
                for (int y : coords) {
                    a.PlotPoint(x, y, c);
                    b.SetLineStyle(c);
                    b.DrawPoint(x, y, b.VGAIndexToColor(c));
                    // The pixel is compared right after each point, before later drawing can cover
                    // it.
                    ASSERT_EQ(a.ReadPixel(x, y), b.ReadPixel(x, y)) << c << " at " << x << "," << y;
                    // Every seventh point also compares the style, pen, pen position and dirty
                    // flag, then draws a line from there.
                    if (++k % 7 == 0) {
                        ASSERT_EQ(a.LineStyle.Dotted, b.LineStyle.Dotted) << c;
                        ASSERT_EQ(a.LineStyle.Mode, b.LineStyle.Mode) << c;
                        ASSERT_EQ(a.LineStyle.Pattern, b.LineStyle.Pattern) << c;
                        ASSERT_EQ(a.Canvas().Pen, b.Canvas().Pen) << c;
                        ASSERT_EQ(a.Canvas().PenPos.X, b.Canvas().PenPos.X);
                        ASSERT_EQ(a.Canvas().PenPos.Y, b.Canvas().PenPos.Y);
                        ASSERT_EQ(a.Dirty(), b.Dirty());
                        // The next line is drawn in the style the point left.
                        const TColor lc = a.VGAIndexToColor(3);
                        b.VGAIndexToColor(3);
                        // Copies the style the point left into the canvas pen, so the line is
                        // drawn with it.
                        a.ApplyLineStyle(a.Canvas(), a.LineStyle);
                        b.ApplyLineStyle(b.Canvas(), b.LineStyle);
                        // End points follow the point: x 640, y -1 gives (325, 7), since -1 / 3
                        // truncates to 0.
                        a.LineTo(x / 2 + 5, y / 3 + 7, lc);
                        b.LineTo(x / 2 + 5, y / 3 + 7, lc);
                    }
                }
        // A full-bitmap comparison at the end also catches pixels the lines changed that the
        // per-point checks did not look at.
        const PixelBuffer& pa = a.Pixels();
        const PixelBuffer& pb = b.Pixels();
        ASSERT_EQ(pa.width(), pb.width());
        ASSERT_EQ(pa.height(), pb.height());
        for (int y = 0; y < pa.height(); ++y)
            for (int x = 0; x < pa.width(); ++x)
                ASSERT_EQ(pa.row(y)[x], pb.row(y)[x]) << x << "," << y;
    }
}

namespace {
// The same rectangle when position and size all match; an empty expected rectangle therefore has
// to be {0, 0, 0, 0} exactly.
bool SameRect(const TPixelRect& a, const TPixelRect& b)
{
    return a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H;
}
} // namespace

// Each drawing call marks the pixels it changed, and only those; the marks
// of several calls add up to the box around them until the view paints.
TEST(DirtyRect, DrawingCallsMarkTheRectangleTheyChanged)
{
    TConsoleWindow con;
    TVGAWindow& s = con.VGABox();
    // Mode 18 gives a 640 x 480 screen for the expected rectangles.
    s.SetVGAMode(18);  // 640 x 480
    // The cursor is hidden so its rectangle does not join the marks of the drawing cases.
    s.SetShowCursor(false);
    // Pixel position of cell (2, 1), where the character case writes.
    const TPoint cell = s.CursorToPixel(2, 1);
    const struct {
        const char* what;
        std::function<void()> draw;
        TPixelRect expected;  // W 0: nothing marked
    } cases[] = {
        {"point", [&] { s.PlotPoint(10, 20, 4); }, {10, 20, 1, 1}},
        {"styled point", [&] { s.PlotPoint(639, 479, 0x5504); }, {639, 479, 1, 1}},
        {"deep-colour point", [&] { s.PlotPoint(7, 8, 0x123456); }, {7, 8, 1, 1}},
        {"point outside", [&] { s.PlotPoint(-1, 5, 4); s.PlotPoint(640, 5, 4); }, {0, 0, 0, 0}},
        {"two points", [&] { s.PlotPoint(100, 30, 1); s.PlotPoint(40, 90, 1); }, {40, 30, 61, 61}},
        {"line", [&] { s.MoveTo(50, 3); s.LineTo(5, 6, clWhite); }, {5, 3, 46, 4}},
        {"line far outside", [&] { s.MoveTo(-100000, 10); s.LineTo(100000, 12, clWhite); }, {0, 10, 640, 3}},
        {"character", [&] { s.StringOut(2, 1, "A"); }, {cell.X, cell.Y, s.CellSize().X, s.CellSize().Y}},
        {"clear", [&] { s.Clear(); }, {0, 0, 640, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the marks, so each case sees only what its own calls marked.
        s.Painted();
        c.draw();
        const TPixelRect r = s.DirtyRect();
        // The dirty flag must be set exactly when the expected rectangle is not empty.
        EXPECT_EQ(s.Dirty(), c.expected.W > 0);
        EXPECT_TRUE(SameRect(r, c.expected)) << r.X << "," << r.Y << " " << r.W << "x" << r.H;
    }
    // The cursor: where it was painted and where it is now.
    s.SetShowCursor(true);
    s.Painted();
    // The cursor's rectangle as it was painted.
    const TPixelRect was = s.CursorRect();
    s.Cursor(5, 3);
    const TPixelRect now = s.CursorRect();
    const TPixelRect r = s.DirtyRect();
    // The expected box runs from the old rectangle's top-left to the new one's bottom-right,
    // written for a new position right of and below the old.
    EXPECT_TRUE(SameRect(r, {was.X, was.Y, now.X + now.W - was.X, now.Y + now.H - was.Y}));
}

// The screen handed out for plain points: what a caller needs to draw them
// as PlotPoint would, in the modes where that is a palette entry or the
// colour itself; not for colours with line-style bits or 15/16-bit modes.
TEST(PlotPoint, PlainPointTargetDescribesTheScreen)
{
    const struct {
        int mode;
        std::uint32_t colour;
        bool handed;
        std::uint32_t styleBits, indexMask;
    } cases[] = {
        {18, 5, true, 0xFF80, 15},       {6, 1, true, 0xFF80, 1},      {4, 3, true, 0xFF80, 3},
        {257, 200, true, 0xFF00, 255},   {271, 0xFFFFFF, true, 0xFF000000u, 0},
        {18, 0x85, false, 0, 0},         {257, 0x1FF, false, 0, 0},    {271, 0x1000000, false, 0, 0},
        {270, 5, false, 0, 0},           {269, 5, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TConsoleWindow con;
        TVGAWindow& s = con.VGABox();
        s.SetVGAMode(c.mode);
        // A point first, then Painted, so any marks are cleared before the target is asked for.
        s.PlotPoint(3, 4, c.colour);
        s.Painted();
        TVGAWindow::TPointTarget t;
        ASSERT_EQ(s.PlainPointTarget(c.colour, t), c.handed);
        if (!c.handed)
            continue;
        EXPECT_EQ(t.StyleBits, c.styleBits);
        EXPECT_EQ(t.IndexMask, c.indexMask);
        EXPECT_EQ(t.Width, s.ScreenWidth());
        EXPECT_EQ(t.Height, s.ScreenHeight());
        // The target writes the screen's own rows: Pixels is row 0, and four strides reach row 4.
        EXPECT_EQ(t.Pixels, s.Pixels().row(0));
        EXPECT_EQ(reinterpret_cast<std::uint8_t*>(t.Pixels) + 4 * t.StrideBytes,
                  reinterpret_cast<std::uint8_t*>(s.Pixels().row(4)));
        // Palette and pen are pointers into the screen, so what a caller does through the target
        // changes the screen itself.
        EXPECT_EQ(t.Palette, s.ColorPalette.data());
        EXPECT_EQ(t.Pen, &s.Canvas().PenPos);
        // Points drawn through it are not reported one by one: all of the
        // screen counts as changed.
        EXPECT_TRUE(SameRect(s.DirtyRect(), {0, 0, s.ScreenWidth(), s.ScreenHeight()}));
    }
}
