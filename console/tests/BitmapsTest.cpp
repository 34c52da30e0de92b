/*
 * Exercises the bitmap manager held by a console's VGA box: handle allocation and reuse, handle -1
 * as the screen, pixel access and size limits, the numbered copy modes, stretching and mirroring,
 * shapes with pens and brushes, text, PNG files, printing and a golden image. Each test builds a
 * fresh console through the fixture, whose New allocates, sizes and clears a bitmap in that order.
 * Failures are observed through Error, which turns a thrown ConsoleError into its message so tests
 * can compare exact texts. Drawing tests check single pixels with At, or compare whole pixel
 * buffers taken before and after.
 */
#include "console/ConsoleWindow.h"
#include "console/ImageFiles.h"
#include "console/TextRender.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace atov;

namespace {

constexpr TColor Red = RGBColor(255, 0, 0), Green = RGBColor(0, 255, 0), Blue = RGBColor(0, 0, 255);
constexpr TColor Yellow = RGBColor(255, 255, 0), Navy = RGBColor(0, 0, 0x80);

// Splits a 0x00RRGGBB value into its bytes: 0x33CCF0 gives red 0x33, green 0xCC and blue 0xF0.
TColor FromRGB(std::uint32_t rgb) { return RGBColor(rgb >> 16, (rgb >> 8) & 255, rgb & 255); }

// Each test gets its own console, so handle numbering starts again at 0 in every test.
struct Bitmaps : ::testing::Test {
    TConsoleWindow con;
    // Declared after con so the reference binds to an already constructed console; members are
    // initialised in declaration order.
    TBitmapManager& bm = con.VGABox().BitmapManager;
    // File paths are built by appending a name to this directory, which relies on its trailing
    // separator.
    std::string dir = ::testing::TempDir();

    // Sizing comes before clearing so the fill covers the whole new size.
    int New(int w, int h, TColor fill = clBlack)
    {
        const int handle = bm.Allocate();
        bm.SetBitmapSize(handle, w, h);
        bm.ClearImage(handle, fill);
        return handle;
    }
    TColor At(int h, int x, int y) { return bm.GetPixel(h, x, y); }
    // Returns the message of a ConsoleError thrown by f, or "no error"; any other exception type
    // propagates and fails the test.
    std::string Error(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const ConsoleError& e) {
            return e.what();
        }
        return "no error";
    }
};

// Reads the whole file as bytes; a file that cannot be opened yields no bytes.
std::vector<unsigned char> Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Handles count up from 0, a freed number is not handed out again until Reset, and freeing -1 or
// an unknown handle is ignored.
TEST_F(Bitmaps, HandlesAreNeverReused)
{
    EXPECT_EQ(bm.Allocate(), 0);
    EXPECT_EQ(bm.Allocate(), 1);
    bm.DeAllocate(0);
    // Handle 0 was freed, yet the next handle is 2, not 0.
    EXPECT_EQ(bm.Allocate(), 2);
    EXPECT_EQ(Error([&] { bm.SetPixel(0, 0, 0, Red); }), "Deallocated Handle: 0");
    EXPECT_EQ(Error([&] { bm.ClearImage(7, Red); }), "Invalid Handle: 7");
    EXPECT_EQ(Error([&] { bm.GetPenPosition(-2); }), "Invalid Handle: -2");
    TBitmap* b = nullptr;
    // The out-parameter stays null for a freed handle, while -1 reports valid because it names the
    // screen.
    EXPECT_EQ(bm.GetBitmapByHandle(0, b), hsDeallocated);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(bm.GetBitmapByHandle(3, b), hsInvalid);
    EXPECT_EQ(bm.GetBitmapByHandle(-1, b), hsValid);
    bm.DeAllocate(-1);  // the screen is never freed
    bm.DeAllocate(99);
    // Count includes the freed slot 0: three handles have been issued.
    EXPECT_EQ(bm.Count(), 3);
    // Reset forgets every handle, so numbering restarts at 0.
    con.Reset();
    EXPECT_EQ(bm.Allocate(), 0);

    // A new bitmap: empty, black 1-pixel solid copy pen at (0, 0), white solid
    // brush, FixedSys 9 points in black.
    const TCanvasState& c = bm.GetBitmapByHandle(0).Canvas;
    EXPECT_EQ(c.Pen, TPen{});
    EXPECT_EQ(c.Pen.Color, clBlack);
    EXPECT_EQ(c.Brush.Color, clWhite);
    EXPECT_EQ(c.Font.Name, "FixedSys");
    EXPECT_EQ(c.Font.Size, 9);
    EXPECT_EQ(bm.GetBitmapByHandle(0).PixelsPerMetre, 3780);
    int w = -1, h = -1;
    bm.GetBitmapSize(0, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// Handle -1 routes every call to the screen's pixels and canvas, and Dirty records changes not yet
// painted.
TEST_F(Bitmaps, HandleMinusOneIsTheScreen)
{
    TVGAWindow& s = con.VGABox();
    int w = 0, h = 0;
    bm.GetBitmapSize(-1, w, h);
    EXPECT_EQ(w, s.ScreenWidth());
    EXPECT_EQ(h, s.ScreenHeight());
    // Painted clears the dirty flag, so the draw that follows is what sets it again.
    s.Painted();
    bm.SetPixel(-1, 3, 4, Red);
    EXPECT_EQ(s.ReadPixel(3, 4), Red);
    EXPECT_TRUE(s.Dirty());
    bm.SetPen(-1, 0, 1, 0, Green);
    bm.MoveTo(-1, 0, 10);
    bm.Lineto(-1, 5, 10);
    EXPECT_EQ(s.ReadPixel(4, 10), Green);
    EXPECT_EQ(s.Canvas().PenPos, (TPoint{5, 10}));
    // Every drawing operation on -1 changes the screen's pixels.
    const int other = New(4, 4, Yellow);
    const TPoint tri[] = {{0, 0}, {30, 0}, {0, 30}};
    const std::vector<std::function<void()>> draws = {
        [&] { bm.ClearImage(-1, Blue); },
        [&] { bm.DrawRectangle(-1, 1, 1, 30, 30); },
        [&] { bm.DrawCircle(-1, 20, 20, 9); },
        [&] { bm.DrawEllipse(-1, 1, 1, 40, 20); },
        [&] { bm.Polyline(-1, 0, tri); },
        [&] { bm.DoTextOut(-1, 0, 0, "Hi"); },
        [&] { bm.DrawImage(-1, other, 0, 0); },
        [&] { bm.CopyImage(-1, -1, {0, 0, 10, 10}, {5, 5, 25, 25}); },
    };
    // Pen, brush and font colour are chosen so that each draw leaves pixels different from the
    // state before it.
    bm.SetPen(-1, 0, 1, 0, Red);
    bm.SetFill(-1, 0, Green);
    bm.SetFontColor(-1, clWhite);
    for (std::size_t i = 0; i < draws.size(); ++i) {
        // A snapshot is taken before each draw; the streamed index names the draw that failed.
        const PixelBuffer before = s.Pixels();
        s.Painted();
        draws[i]();
        EXPECT_FALSE(s.Pixels() == before) << i;
        EXPECT_TRUE(s.Dirty()) << i;
    }
    bm.SetFont(-1, "PC8X8");
    bm.SetFontStyle(-1, 10, true, false, false, false);
    EXPECT_EQ(s.Canvas().Font.Name, "PC8X8");
    EXPECT_EQ(s.Canvas().Font.Style, static_cast<TFontStyles>(fsBold));
    EXPECT_EQ(s.Canvas().Brush.Color, Green);
    EXPECT_EQ(bm.GetPenPosition(-1), s.Canvas().PenPos);
    // CopyFont takes the destination first, so here other receives the screen's font.
    bm.CopyFont(other, -1);
    EXPECT_EQ(bm.GetFont(other).Name, "PC8X8");
    // Saving, clearing to black and reloading must reproduce what was drawn.
    bm.SaveBitmap(-1, dir + "screen.png");
    bm.ClearImage(-1, clBlack);
    bm.LoadBitmap(-1, dir + "screen.png");
    EXPECT_EQ(s.ReadPixel(20, 11), bm.GetPixel(-1, 20, 11));
    EXPECT_NE(s.ReadPixel(20, 20), clBlack);
    con.Reset();
    EXPECT_EQ(s.Canvas().Font.Name, "FixedSys");  // the font is reset, pen and brush persist
    EXPECT_EQ(s.Canvas().Brush.Color, Green);

    // Resized, it shows as it is until the next mode switch; text is clipped.
    bm.SetBitmapSize(-1, 100, 30);
    EXPECT_EQ(s.ScreenWidth(), 100);
    // Text running past the right edge of the resized screen, and line feeds past its bottom, must
    // not fail.
    s.StringOut(0, 24, std::string(200, 'x') + "\r\n\n\n");
    // Switching to mode 3 replaces the resized screen with that mode's width.
    s.SetVGAMode(3);
    EXPECT_EQ(s.ScreenWidth(), 640);
}

TEST_F(Bitmaps, PixelsAndSizes)
{
    const int h = New(100, 50);
    bm.SetPixel(h, 99, 49, Red);
    EXPECT_EQ(At(h, 99, 49), Red);
    // One past each edge and -1 on each axis: SetPixel ignores them, while GetPixel throws with
    // the coordinates in its message.
    for (TPoint p : {TPoint{100, 0}, TPoint{0, 50}, TPoint{-1, 0}, TPoint{0, -1}}) {
        bm.SetPixel(h, p.X, p.Y, Red);  // nothing
        EXPECT_EQ(Error([&] { bm.GetPixel(h, p.X, p.Y); }),
                  "Pixel Out Of Range: " + std::to_string(p.X) + ", " + std::to_string(p.Y));
    }
    EXPECT_EQ(At(h, 0, 0), clBlack);
    EXPECT_EQ(At(h, 99, 0), clBlack);
    bm.SetBitmapSize(h, 120, 60);  // pixels that fit stay; new ones are opaque black
    EXPECT_EQ(At(h, 99, 49), Red);
    // Read raw to see the alpha byte of the ARGB word.
    EXPECT_EQ(bm.GetBitmapByHandle(h).Pixels.pixel(119, 59), 0xFF000000u);
    struct Bad {
        int w, h;
    } bad[] = {{-1, 5}, {5, -1}, {16385, 1}, {1, 16385}, {16384, 16384}};
    for (Bad b : bad)
        EXPECT_EQ(Error([&] { bm.SetBitmapSize(h, b.w, b.h); }),
                  "Invalid Bitmap Size: " + std::to_string(b.w) + " x " + std::to_string(b.h));
    // 8192 x 8192 is exactly 2^26 and is accepted; the bitmap is then shrunk to 0 x 0 for the
    // steps below.
    bm.SetBitmapSize(h, 8192, 8192);  // 2^26 pixels is the limit
    bm.SetBitmapSize(h, 0, 0);
    // Bitmaps 0 pixels wide or high go through every operation.
    const int thin = New(0, 5), flat = New(5, 0);
    // Covers the plain, alpha blend, key mask, key alpha, mirror and rotation modes as the other
    // tests show them.
    for (int mode : {0, 2, 11, 12, 13, 15, 17}) {
        bm.CopyMode.Mode = mode;
        bm.DrawImage(thin, flat, 0, 0);
        bm.DrawImage(flat, thin, 1, 1);
        bm.DrawImage(h, thin, 0, 0);
    }
    bm.DrawEllipse(thin, 0, 0, 5, 5);
    bm.DoTextOut(flat, 0, 0, "x");
}

TEST_F(Bitmaps, CopyModesOnOnePixel)
{
    // Source and destination are chosen so that every byte mixes differing bits; M keeps only the
    // 24 colour bits after a complement.
    const std::uint32_t S = 0x33CCF0, D = 0xF0CC33, M = 0xFFFFFF;
    struct Case {
        int mode;
        std::uint32_t expect;
    } cases[] = {{3, S & D}, {4, S | D}, {5, S ^ D}, {6, ~D & M}, {7, ~S & M},
                 {8, (~S | D) & M}, {9, ~(S | D) & M}, {10, S & ~D & M}, {42, S}, {0, S}, {-1, S}};
    const int src = New(1, 1, FromRGB(S));
    for (const Case& c : cases) {
        const int dst = New(1, 1, FromRGB(D));
        bm.CopyMode.Mode = c.mode;
        bm.DrawImage(dst, src, 0, 0);
        EXPECT_EQ(At(dst, 0, 0), FromRGB(c.expect)) << c.mode;
        // Every mode leaves the destination opaque.
        EXPECT_EQ(bm.GetBitmapByHandle(dst).Pixels.pixel(0, 0) >> 24, 255u) << c.mode;
    }
    // Colour key: black source pixels leave the destination.
    const int key = New(2, 1);
    bm.SetPixel(key, 1, 0, Red);
    const int dst = New(2, 1, Blue);
    // The fields are mode, constant alpha, the per-pixel alpha flag and key colour, as the later
    // cases use them.
    bm.CopyMode = {1, 255, false, clBlack};
    bm.DrawImage(dst, key, 0, 0);
    EXPECT_EQ(At(dst, 0, 0), Blue);
    EXPECT_EQ(At(dst, 1, 0), Red);
    // Mode 11: the whole destination becomes a mask of the key colour.
    bm.CopyMode = {11, 255, false, clBlack};
    bm.DrawImage(dst, key, 0, 0);
    // The key pixel (black at x 0) becomes white and the red pixel becomes black.
    EXPECT_EQ(At(dst, 0, 0), clWhite);
    EXPECT_EQ(At(dst, 1, 0), clBlack);
    // Mode 2 with a constant alpha of 128 halves the difference.
    const int half = New(1, 1, clBlack);
    const int white = New(1, 1, clWhite);
    bm.CopyMode = {2, 128, false, clBlack};
    bm.DrawImage(half, white, 0, 0);
    // 255 × 128 / 255 = 128 in each channel.
    EXPECT_EQ(At(half, 0, 0), RGBColor(128, 128, 128));
}

TEST_F(Bitmaps, KeyAlphaThenPerPixelBlendLeavesTheDestinationUnderTheKey)
{
    const int src = New(2, 1);  // black (the key) and red
    bm.SetPixel(src, 1, 0, Red);
    const int masked = bm.Allocate();
    bm.SetBitmapSize(masked, 2, 1);
    // Mode 12 writes the source with alpha 0 where it equals the key and 255 elsewhere, as the raw
    // reads below show.
    bm.CopyMode = {12, 0, false, clBlack};
    bm.DrawImage(masked, src, 0, 0);
    EXPECT_EQ(bm.GetBitmapByHandle(masked).Pixels.pixel(0, 0), 0x00000000u);
    EXPECT_EQ(bm.GetBitmapByHandle(masked).Pixels.pixel(1, 0), 0xFFFF0000u);
    const int dst = New(2, 1, Blue);
    // With per-pixel alpha on, the transparent pixel leaves blue and the opaque one puts red.
    bm.CopyMode = {2, 255, true, clBlack};
    bm.DrawImage(dst, masked, 0, 0);
    EXPECT_EQ(At(dst, 0, 0), Blue);
    EXPECT_EQ(At(dst, 1, 0), Red);
}

TEST_F(Bitmaps, MirrorsAndRotations)
{
    const int src = New(100, 50);
    bm.SetPixel(src, 0, 0, Red);
    struct Case {
        int mode, w, h;
        TPoint at;
    } cases[] = {{13, 100, 50, {99, 0}}, {14, 100, 50, {0, 49}}, {15, 50, 100, {49, 0}},
                 {16, 100, 50, {99, 49}}, {17, 50, 100, {0, 99}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The 3 x 3 destination is resized to the result, so its own size does not matter.
        const int dst = New(3, 3);
        bm.CopyMode.Mode = c.mode;
        bm.CopyImage(dst, src, {5, 5, 6, 6}, {0, 0, 1, 1});  // rectangles are ignored
        int w = 0, h = 0;
        bm.GetBitmapSize(dst, w, h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(At(dst, c.at.X, c.at.Y), Red);
    }
}

TEST_F(Bitmaps, StretchClipAndMirror)
{
    const int src = New(4, 1);
    const TColor cols[4] = {Red, Green, Blue, Yellow};
    for (int x = 0; x < 4; ++x)
        bm.SetPixel(src, x, 0, cols[x]);
    const int dst = New(8, 1, clWhite);
    bm.CopyMode.Mode = 0;
    // Stretching 4 pixels to 8 gives each source pixel two, so x 1 is still red and x 2 is green.
    bm.CopyImage(dst, src, {0, 0, 4, 1}, {0, 0, 8, 1});  // doubled
    EXPECT_EQ(At(dst, 1, 0), Red);
    EXPECT_EQ(At(dst, 2, 0), Green);
    EXPECT_EQ(At(dst, 7, 0), Yellow);
    bm.CopyImage(dst, src, {4, 0, 0, 1}, {0, 0, 4, 1});  // X2 < X1 mirrors
    EXPECT_EQ(At(dst, 0, 0), Yellow);
    EXPECT_EQ(At(dst, 3, 0), Red);
    bm.ClearImage(dst, clWhite);
    // Source x runs from -2 to 2 over 4 destination pixels; the two outside the source leave x 0
    // and 1 white, and x 2 takes source pixel 0.
    bm.CopyImage(dst, src, {-2, 0, 2, 1}, {0, 0, 4, 1});  // clipped to the source
    EXPECT_EQ(At(dst, 1, 0), clWhite);
    EXPECT_EQ(At(dst, 2, 0), Red);
    bm.CopyImage(dst, src, {1, 0, 1, 1}, {0, 0, 8, 1});  // empty: nothing
    EXPECT_EQ(At(dst, 0, 0), clWhite);
    bm.CopyImage(dst, src, {0, 0, 4, 1}, {INT32_MIN, 0, INT32_MAX, 1});  // huge: cheap and clipped
    const PixelBuffer before = bm.GetBitmapByHandle(dst).Pixels;
    // Mirrored over the whole int range: destination x reads source -2 - x,
    // outside the source, so nothing changes.
    bm.CopyImage(dst, src, {INT32_MIN, 0, INT32_MAX, 1}, {INT32_MAX, 0, INT32_MIN, 1});
    EXPECT_TRUE(bm.GetBitmapByHandle(dst).Pixels == before);
}

// Copying a bitmap onto itself must give what copying from a separate identical copy gives, for
// overlapping, inverted, blended, keyed and rotating cases, both on a bitmap and on the screen.
TEST_F(Bitmaps, SelfCopiesMatchCopiesFromADuplicate)
{
    // A fixed seed keeps the random pixels the same on every run.
    std::mt19937 rng(3);
    auto fill = [&](int h) {
        PixelBuffer& p = bm.GetBitmapByHandle(h).Pixels;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x)
                p.row(y)[x] = 0xFF000000u | (rng() & 0xFFFFFF);
    };
    struct Case {
        int mode;
        TCopyRect s, d;
    } cases[] = {{0, {0, 0, 20, 10}, {5, 3, 25, 13}},   {0, {0, 0, 20, 10}, {40, 20, 0, 0}},
                 {5, {2, 2, 30, 20}, {0, 0, 28, 18}},   {2, {0, 0, 30, 20}, {1, 1, 31, 21}},
                 {12, {0, 0, 30, 20}, {3, 0, 33, 20}},  {13, {}, {}}, {15, {}, {}}, {17, {}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        for (int target : {0, -1}) {
            const int a = target == -1 ? -1 : New(40, 30);
            // dup and b start at 1 x 1; assigning the pixel buffer gives them a's size and
            // contents.
            const int dup = New(1, 1), b = New(1, 1);
            if (target == -1)
                bm.SetBitmapSize(-1, 40, 30);
            fill(a);
            bm.GetBitmapByHandle(dup).Pixels = bm.GetBitmapByHandle(a).Pixels;
            bm.GetBitmapByHandle(b).Pixels = bm.GetBitmapByHandle(a).Pixels;
            bm.CopyMode = {c.mode, 100, false, clBlack};
            // a reads and writes the same buffer, while b reads the untouched duplicate.
            bm.CopyImage(a, a, c.s, c.d);
            bm.CopyImage(b, dup, c.s, c.d);
            EXPECT_TRUE(bm.GetBitmapByHandle(a).Pixels == bm.GetBitmapByHandle(b).Pixels) << target;
        }
    }
}

TEST_F(Bitmaps, ShapesOutlinesAndFills)
{
    const int h = New(100, 100, Blue);
    bm.SetPen(h, 0, 1, 0, Red);
    bm.SetFill(h, 1, Green);  // clear brush: outline only
    bm.DrawRectangle(h, 10, 10, 20, 20);
    EXPECT_EQ(At(h, 10, 10), Red);
    EXPECT_EQ(At(h, 19, 19), Red);
    EXPECT_EQ(At(h, 20, 20), Blue);  // right and bottom edges exclusive
    EXPECT_EQ(At(h, 15, 15), Blue);

    bm.ClearImage(h, Blue);
    bm.SetFill(h, 0, Green);
    // Radius 10 at (50, 50) puts the outline at 40 and 59 on each axis, with 60 outside, so the
    // box spans 40 to 60 with the far edge exclusive.
    bm.DrawCircle(h, 50, 50, 10);
    EXPECT_EQ(At(h, 50, 50), Green);
    // (41, 41) is inside the bounding box but outside the circle.
    EXPECT_EQ(At(h, 41, 41), Blue);
    EXPECT_EQ(At(h, 50, 40), Red);
    EXPECT_EQ(At(h, 40, 50), Red);
    EXPECT_EQ(At(h, 59, 50), Red);
    EXPECT_EQ(At(h, 60, 50), Blue);

    bm.ClearImage(h, Blue);
    const TPoint tri[] = {{0, 0}, {20, 0}, {0, 20}};
    // Mode 0 draws a closed polygon filled with the brush, so a point inside turns green.
    bm.Polyline(h, 0, tri);
    EXPECT_EQ(At(h, 3, 3), Green);
    EXPECT_EQ(At(h, 15, 15), Blue);
    // Mode 3 throws Invalid Mode.
    EXPECT_EQ(Error([&] { bm.Polyline(h, 3, tri); }), "Invalid Mode");
    // Too few points, or a Bézier count other than 1 + 3n: nothing.
    const PixelBuffer before = bm.GetBitmapByHandle(h).Pixels;
    // Three points is not 1 + 3n for a Bézier, and one point is too few to draw anything.
    bm.Polyline(h, 2, std::span<const TPoint>(tri, 3));
    bm.Polyline(h, 1, std::span<const TPoint>(tri, 1));
    EXPECT_TRUE(bm.GetBitmapByHandle(h).Pixels == before);
    const TPoint curve[] = {{10, 80}, {30, 60}, {60, 60}, {90, 80}};
    // Four points is 1 + 3 × 1, a single curve segment starting at its first point.
    bm.Polyline(h, 2, curve);
    EXPECT_EQ(At(h, 10, 80), Red);
    EXPECT_FALSE(bm.GetBitmapByHandle(h).Pixels == before);

    // Width-1 styles: runs of drawn and skipped pixels along a line.
    struct Style {
        // Each runs string is one period of the dash pattern, with # drawn and . skipped; the row
        // is checked over two periods, so the pattern must repeat from x 0.
        int pattern;
        std::string runs;
    } styles[] = {{1, std::string(18, '#') + std::string(6, '.')},
                  {2, "###..."},
                  {3, std::string(9, '#') + "......###......"},
                  {4, std::string(9, '#') + "...###...###..."},
                  {5, ""}};
    for (const Style& s : styles) {
        bm.ClearImage(h, Blue);
        bm.SetPen(h, 0, 1, s.pattern, Red);
        bm.MoveTo(h, 0, 5);
        bm.Lineto(h, 99, 5);
        std::string row;
        for (int x = 0; x < static_cast<int>(s.runs.size()) * 2; ++x)
            row += At(h, x, 5) == Red ? '#' : '.';
        const std::string expect = s.runs.empty() ? std::string(row.size(), '.') : s.runs + s.runs;
        EXPECT_EQ(row, expect) << s.pattern;
    }
    // A wide pen: round caps, every pixel once (XOR twice restores).
    bm.ClearImage(h, Blue);
    const PixelBuffer clean = bm.GetBitmapByHandle(h).Pixels;
    bm.SetPen(h, 1, 7, 1, clWhite);  // styled wider than 1 draws solid
    const TPoint zig[] = {{10, 10}, {80, 30}, {20, 70}, {70, 90}};
    // Pen mode 1 is XOR according to the mode names, so drawing each shape twice must restore
    // every pixel; a stroke that touched a pixel twice within one draw would not restore it.
    for (int k = 0; k < 2; ++k) {
        bm.Polyline(h, 1, zig);
        bm.DrawEllipse(h, 5, 5, 60, 40);
        bm.DrawRectangle(h, 30, 30, 90, 95);
        bm.Polyline(h, 0, zig);
    }
    EXPECT_TRUE(bm.GetBitmapByHandle(h).Pixels == clean);
    bm.SetPen(h, 0, 7, 0, clWhite);
    bm.MoveTo(h, 20, 20);
    bm.Lineto(h, 60, 20);
    EXPECT_EQ(At(h, 20, 17), clWhite);  // within the round cap
    EXPECT_EQ(At(h, 17, 20), clWhite);
    // (17, 17) lies 3√2 ≈ 4.2 from the line's end, beyond the cap radius of 3.5, while (17, 20)
    // lies only 3 away.
    EXPECT_EQ(At(h, 17, 17), Blue);
    // Inside frame keeps a wide outline within the rectangle.
    bm.ClearImage(h, Blue);
    // A width-5 outline inside 10 to 40 covers 10 to 14 and 35 to 39, and the fill starts at 15.
    bm.SetPen(h, 0, 5, 6, Red);
    bm.SetFill(h, 0, Green);
    bm.DrawRectangle(h, 10, 10, 40, 40);
    EXPECT_EQ(At(h, 9, 20), Blue);
    EXPECT_EQ(At(h, 10, 20), Red);
    EXPECT_EQ(At(h, 14, 20), Red);
    EXPECT_EQ(At(h, 15, 20), Green);
    EXPECT_EQ(At(h, 39, 20), Red);
    EXPECT_EQ(At(h, 40, 20), Blue);
}

// Random coordinates over the whole int range and pens a million pixels wide must neither crash
// nor hang, and only the 64 x 48 pixels may change.
TEST_F(Bitmaps, HugeShapesAndWidthsAreClipped)
{
    const int h = New(64, 48, Blue);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> any(INT32_MIN, INT32_MAX), near(-100, 150), width(1, 40);
    for (int i = 0; i < 300; ++i) {
        // Every third round uses any int; the others use values near the bitmap.
        auto c = [&] { return i % 3 == 0 ? any(rng) : near(rng); };
        // Pen modes 0 to 12 and styles 0 to 6 cycle, and every fifth pen is 1000000 wide.
        bm.SetPen(h, i % 13, i % 5 == 0 ? 1000000 : width(rng), i % 7, RGBColor(i, 2 * i, 3 * i));
        bm.SetFill(h, i % 2, Green);
        bm.DrawRectangle(h, c(), c(), c(), c());
        bm.DrawEllipse(h, c(), c(), c(), c());
        bm.MoveTo(h, c(), c());
        bm.Lineto(h, c(), c());
        const TPoint pts[] = {{c(), c()}, {c(), c()}, {c(), c()}, {c(), c()}};
        bm.Polyline(h, i % 3, pts);
        bm.DoTextOut(h, c(), c(), "Wide");
    }
    // A pen a million wide around a small rectangle covers the bitmap out to its far corner.
    bm.SetPen(h, 0, 1000000, 0, Red);
    bm.DrawRectangle(h, 0, 0, 10, 10);
    EXPECT_EQ(At(h, 63, 47), Red);
    // Outlines far outside stay outside, whatever the pen's width.
    bm.ClearImage(h, Blue);
    bm.SetFill(h, 1, Green);
    // With a clear brush only the outlines could reach the bitmap; even at width 5000 the inner
    // edge, 2500 in from -10000, stays far outside.
    for (int width : {1, 9, 5000}) {
        bm.SetPen(h, 0, width, 0, Red);
        bm.DrawRectangle(h, -10000, -10000, 20000, 20000);
        bm.DrawEllipse(h, -100000, -100000, 100000, 100000);
    }
    const PixelBuffer& px = bm.GetBitmapByHandle(h).Pixels;
    EXPECT_TRUE(px == PixelBuffer(64, 48, ColorToQuad(Blue)));
}

TEST_F(Bitmaps, TextBoxesAndMeasures)
{
    const int h = New(200, 40, Blue);
    bm.SetFontColor(h, clWhite);
    bm.SetFill(h, 0, Red);
    bm.DoTextOut(h, 10, 5, "Hi");
    int w = 0, ht = 0;
    bm.GetFontProperties(h, "Hi", w, ht);
    // FixedSys at its 9-point default is 8 pixels per character and 16 high, so "Hi" measures 16 x
    // 16.
    EXPECT_EQ(w, 16);
    EXPECT_EQ(ht, 16);
    int glyph = 0, back = 0;
    for (int y = 5; y < 5 + ht; ++y)
        for (int x = 10; x < 10 + w; ++x)
            (At(h, x, y) == clWhite ? glyph : back) += At(h, x, y) == clWhite || At(h, x, y) == Red;
    EXPECT_EQ(glyph + back, w * ht);  // the whole box: glyphs or brush
    EXPECT_GT(glyph, 10);
    // Nothing is drawn left of the box.
    EXPECT_EQ(At(h, 9, 5), Blue);
    bm.ClearImage(h, Blue);
    bm.SetFill(h, 1, Red);  // clear brush: only the glyphs' pixels
    bm.DoTextOut(h, 10, 5, "Hi");
    int blue = 0, white = 0;
    for (int y = 5; y < 5 + ht; ++y)
        for (int x = 10; x < 10 + w; ++x)
            (At(h, x, y) == Blue ? blue : white)++;
    // With a clear brush the glyph pixels match those drawn with a solid brush, and the rest stay
    // blue.
    EXPECT_EQ(white, glyph);
    EXPECT_GT(blue, 0);

    for (const char* face : {"FixedSys", "DejaVu Sans Mono"}) {
        bm.SetFont(h, face);
        bm.SetFontStyle(h, 12, false, false, false, false);
        int w1 = 0, w4 = 0;
        bm.GetFontProperties(h, "M", w1, ht);
        bm.GetFontProperties(h, "MMMM", w4, ht);
        EXPECT_GT(w1, 0) << face;
        // Both faces are monospaced, so four Ms measure four times one.
        EXPECT_EQ(w4, 4 * w1) << face;
    }
    // TrueType at 96 dpi: 12 points are 16 pixels; the face draws.
    bm.ClearImage(h, Blue);
    bm.DoTextOut(h, 0, 0, "MMMM");
    // At least one of pixels 1 to 3 on the middle row is not blue, so the glyphs were drawn.
    EXPECT_EQ(At(h, 1, ht / 2) == Blue && At(h, 2, ht / 2) == Blue && At(h, 3, ht / 2) == Blue, false);
    EXPECT_FALSE(bm.GetFontFace(h).File.empty());
    EXPECT_EQ(bm.GetFontFace(h).Family, "DejaVu Sans Mono");
    // The default font resolves to a raster face.
    EXPECT_TRUE(ResolveFontFace(TFont{}).Raster);
    // Larger sizes of a raster face scale it by whole multiples.
    bm.SetFont(h, "FixedSys");
    bm.SetFontStyle(h, 18, false, false, false, false);
    bm.GetFontProperties(h, "M", w, ht);
    // 18 points scale the 9-point raster face by 2: 8 × 2 = 16 wide and 16 × 2 = 32 high.
    EXPECT_EQ(w, 16);
    EXPECT_EQ(ht, 32);
    bm.SetFontStyle(h, 100000, true, true, true, true);  // clamped to 500 points
    EXPECT_EQ(bm.GetFont(h).Size, 500);
    const int other = New(1, 1);
    bm.CopyFont(other, h);
    EXPECT_EQ(bm.GetFont(other), bm.GetFont(h));
}

TEST_F(Bitmaps, GraphicsAttributeTexts)
{
    TCanvasState c;
    c.PenPos = {10, 20};
    c.Pen.Mode = pmXor;
    c.Brush.Color = RGBColor(0xFF, 0x00, 0x80);
    c.Brush.Style = bsSolid;
    c.Font.Style = fsBold | fsItalic;
    TCanvasAttributes a = GetCanvasAttributes(c);
    EXPECT_EQ(a.PenPosition, "X: 10 Y: 20");
    EXPECT_EQ(a.PenMode, "XOR");
    EXPECT_EQ(a.FillMode, "Filled");
    // With only Bold and Italic set, the text keeps the comma after Italic.
    EXPECT_EQ(a.FontStyle, "Bold,Italic,");
    EXPECT_EQ(ColorRGBText(a.FillColor), "FF-00-80");
    // White text is chosen for contrast on this fill colour.
    EXPECT_EQ(ContrastTextColor(a.FillColor), clWhite);
    c.Pen.Mode = pmCopy;
    c.Brush.Style = bsClear;
    c.Font.Style = fsBold | fsItalic | fsUnderline | fsStrikeOut;
    a = GetCanvasAttributes(c);
    EXPECT_EQ(a.PenMode, "Copy");
    EXPECT_EQ(a.FillMode, "Cleared");
    EXPECT_EQ(a.FontStyle, "Bold,Italic,Underline,StrikeOut");
    c.Pen.Mode = pmWhite;
    // A mode outside the named set reads Unknown in the attributes, while PenModeName still names
    // NotXOR and Not.
    EXPECT_EQ(GetCanvasAttributes(c).PenMode, "Unknown");
    EXPECT_EQ(PenModeName(pmNotXor), "NotXOR");
    EXPECT_EQ(PenModeName(pmNot), "Not");

    // SetPen's modes map to the raster modes by their names.
    const int h = bm.Allocate();
    // The fourteenth mode, 13, shows as Copy again.
    const char* names[] = {"Copy", "XOR", "Not", "NotCopy", "NotXOR", "Merge", "NotMerge",
                           "MergePenNot", "MergeNotPen", "Mask", "NotMask", "MaskPenNot", "MaskNotPen", "Copy"};
    for (int m = 0; m < 14; ++m) {
        bm.SetPen(h, m, 1, 0, clBlack);
        EXPECT_EQ(PenModeName(bm.GetBitmapByHandle(h).Canvas.Pen.Mode), names[m]) << m;
    }
}

TEST_F(Bitmaps, PngFilesRoundTripAndBadFilesChangeNothing)
{
    const int h = New(3, 2);
    const TColor cols[6] = {Red, Green, Blue, Yellow, clWhite, RGBColor(1, 2, 3)};
    for (int i = 0; i < 6; ++i)
        bm.SetPixel(h, i % 3, i / 3, cols[i]);
    const std::string file = dir + "six.png";
    bm.SaveBitmap(h, file);
    const int back = bm.Allocate();
    bm.LoadBitmap(back, file);
    int w = 0, ht = 0;
    bm.GetBitmapSize(back, w, ht);
    ASSERT_EQ(w, 3);
    ASSERT_EQ(ht, 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(At(back, i % 3, i / 3), cols[i]) << i;
    // Loaded pixels are opaque.
    EXPECT_EQ(bm.GetBitmapByHandle(back).Pixels.pixel(0, 0) >> 24, 255u);

    // Alpha survives (mode 12's output saved and loaded).
    bm.GetBitmapByHandle(h).Pixels.setPixel(0, 0, 0x40102030u);
    bm.SaveBitmap(h, dir + "alpha.png");
    bm.LoadBitmap(back, dir + "alpha.png");
    EXPECT_EQ(bm.GetBitmapByHandle(back).Pixels.pixel(0, 0), 0x40102030u);

    // A truncated file: an error, the bitmap as it was.
    std::vector<unsigned char> bytes = Slurp(file);
    // Only the first 40 bytes of the PNG are written, which leaves a file cut off partway through.
    std::ofstream(dir + "cut.png", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 40);
    const PixelBuffer before = bm.GetBitmapByHandle(back).Pixels;
    EXPECT_NE(Error([&] { bm.LoadBitmap(back, dir + "cut.png"); }), "no error");
    EXPECT_TRUE(bm.GetBitmapByHandle(back).Pixels == before);
    // The type comes from the extension, and JPG and BMP are refused by name.
    EXPECT_EQ(Error([&] { bm.LoadBitmap(back, dir + "x.jpg"); }), "Image file type not available yet: JPG");
    EXPECT_EQ(Error([&] { bm.SaveBitmap(back, dir + "x.bmp"); }), "Image file type not available yet: BMP");
    EXPECT_NE(Error([&] { bm.LoadBitmap(back, dir + "missing.png"); }), "no error");
    EXPECT_NE(Error([&] { bm.SaveBitmap(back, "/nonexistent-dir/x.png"); }), "no error");
    // Failed loads and saves leave the pixels as they were.
    EXPECT_TRUE(bm.GetBitmapByHandle(back).Pixels == before);
}

TEST_F(Bitmaps, PrintingNeedsAPageSink)
{
    const int h = New(10, 10, Red);
    EXPECT_EQ(Error([&] { bm.PrintImage(h, {0, 0, 100, 100}); }), "Printer not available");
    PixelBuffer page;
    // PageSink receives the whole rendered page; without one, PrintImage throws.
    bm.PageSink = [&](const PixelBuffer& p) { page = p; };
    bm.PrintImage(h, {100, 200, 300, 400});
    EXPECT_EQ(page.width(), PrintPageWidth);
    EXPECT_EQ(page.height(), PrintPageHeight);
    // The image is stretched into the given rectangle on a white page: (150, 250) lies inside it
    // and x 99 lies to its left.
    EXPECT_EQ(QuadToColor(page.pixel(150, 250)), Red);
    EXPECT_EQ(QuadToColor(page.pixel(99, 250)), clWhite);
    bm.PrintImage(h, {2400, 3400, 2600, 3600});  // clipped to the page
}

TEST_F(Bitmaps, GoldenDrawing)
{
    const int A = New(160, 120);
    bm.ClearImage(A, Navy);
    bm.SetPen(A, 0, 1, 0, clWhite);
    bm.SetFill(A, 0, Red);
    bm.DrawRectangle(A, 10, 10, 60, 40);
    bm.SetPen(A, 1, 1, 0, clWhite);
    bm.SetFill(A, 0, Green);
    bm.DrawRectangle(A, 10, 60, 40, 90);
    // Drawing the same line twice with the XOR pen set above erases it, so (75, 100) is navy
    // again.
    for (int k = 0; k < 2; ++k) {
        bm.MoveTo(A, 0, 100);
        bm.Lineto(A, 150, 100);
    }
    bm.MoveTo(A, 0, 105);
    bm.Lineto(A, 150, 105);
    const int B = New(4, 2);
    bm.SetPixel(B, 0, 0, Red);
    bm.SetPixel(B, 1, 0, Green);
    const int C = bm.Allocate();
    // C starts empty, and mode 15 sizes it to B turned a quarter, 2 x 4.
    bm.CopyMode.Mode = 15;
    bm.DrawImage(C, B, 0, 0);
    bm.CopyMode.Mode = 0;
    // Turned, B's red (0, 0) lands at C's (1, 0) and its green at (1, 1), which become A's (121,
    // 10) and (121, 11).
    bm.DrawImage(A, C, 120, 10);
    bm.SetPen(A, 0, 1, 0, Yellow);
    bm.SetFill(A, 0, Yellow);
    bm.DrawRectangle(A, 100, 60, 120, 80);
    const int D = New(10, 10);
    bm.SetPixel(D, 5, 5, Green);
    // In key mode D's black pixels leave the yellow square as it was, and only its green centre
    // shows, at 105 + 5, 65 + 5.
    bm.CopyMode = {1, 255, false, clBlack};
    bm.DrawImage(A, D, 105, 65);
    bm.CopyMode = {0, 255, false, clBlack};
    // Stretches D's 2 x 2 around its green pixel to 4 x 4 at (130, 60).
    bm.CopyImage(A, D, {4, 4, 6, 6}, {130, 60, 134, 64});

    EXPECT_EQ(At(A, 110, 70), Green);
    EXPECT_EQ(At(A, 121, 10), Red);
    EXPECT_EQ(At(A, 121, 11), Green);
    EXPECT_EQ(At(A, 75, 100), Navy);
    // The golden PNG is compared byte for byte with a fresh save of A.
    const std::string golden = std::string(ATOV_CONSOLE_GOLDEN_DIR) + "/bitmaps.png";
    const std::string actual = dir + "bitmaps.png";
    bm.SaveBitmap(A, actual);
    // With ATOV_UPDATE_GOLDEN set in the environment the golden file is rewritten, so the
    // comparison below then passes.
    if (std::getenv("ATOV_UPDATE_GOLDEN"))
        bm.SaveBitmap(A, golden);
    if (Slurp(actual) != Slurp(golden)) {
        // On a mismatch the actual image is saved beside the golden one for inspection.
        bm.SaveBitmap(A, std::string(ATOV_CONSOLE_GOLDEN_DIR) + "/bitmaps-ACTUAL.png");
        FAIL() << "bitmap differs from " << golden << " (see bitmaps-ACTUAL.png)";
    }
}
