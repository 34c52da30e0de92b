/*
 * Tests the embedded stroke fonts and how text is drawn with them. Each of the eight built-in
 * fonts must parse into 96 glyphs starting at character 32, and the font reader must reject files
 * that are cut short or corrupted. Text drawn through TGLLines becomes pairs of vertices, one pair
 * per line segment. The drawing tests cover line breaks, unknown characters, scaling, tabs and the
 * exact error texts.
 */
#include "scene3d/Scene.h"
#include "scene3d/StrokeFont.h"

#include <gtest/gtest.h>

using namespace atov::scene3d;

TEST(StrokeFont, EveryEmbeddedFontParses)
{
    ASSERT_EQ(StrokeFontNames().size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const TChrFont& f = StrokeFontByIndex(i);
        EXPECT_EQ(f.FirstChar, 32) << i;
        EXPECT_EQ(f.Glyphs.size(), 96u);
        EXPECT_GT(f.CapTop, 0);
        // Glyphs are indexed from FirstChar, so 'H' sits at index 'H' - 32; every font must give
        // it strokes.
        EXPECT_FALSE(f.Glyphs['H' - 32].empty());
    }
    // Only indices 0 to 7 are valid, and both neighbours of that range throw.
    EXPECT_THROW(StrokeFontByIndex(8), Scene3DError);
    EXPECT_THROW(StrokeFontByIndex(-1), Scene3DError);
}

TEST(StrokeFont, ReaderRejectsDamagedFiles)
{
    const auto file = StrokeFontFile(0);
    std::vector<std::uint8_t> bytes(file.begin(), file.end());
    TChrFont f;
    std::string err;
    // The undamaged file must parse first, so every later failure comes from the damage alone. The
    // loop then tries the empty input and every seventh prefix length, but never the whole file.
    ASSERT_TRUE(ParseChrFont(bytes, f, err));
    // Every truncation fails cleanly.
    for (std::size_t n = 0; n < bytes.size(); n += 7)
        EXPECT_FALSE(ParseChrFont(std::span(bytes.data(), n), f, err)) << n;
    // Each corruption starts from a fresh copy, so each check damages exactly one field.
    auto broken = bytes;
    broken[0x80 + 1] = 0xFF; // 255 characters from 32: beyond 256
    EXPECT_FALSE(ParseChrFont(broken, f, err));
    broken = bytes;
    broken[0x80 + 16] = 0xF0; // first stroke offset far outside
    broken[0x80 + 17] = 0xFF;
    EXPECT_FALSE(ParseChrFont(broken, f, err));
}

namespace {
// Pairs consecutive vertices into segments; a trailing odd vertex would be dropped.
std::vector<T3DLine> Draw(const std::string& s, T3DVector at)
{
    TGLLines lines;
    lines.DrawStrokeText(s, &at);
    std::vector<T3DLine> out;
    for (std::size_t i = 0; i + 1 < lines.Vertices.size(); i += 2)
        out.push_back({lines.Vertices[i], lines.Vertices[i + 1]});
    return out;
}
} // namespace

TEST(StrokeFont, LinesReturnsAndUnknownCharacters)
{
    // The segments after those of "AB" must match "C" drawn from (0,-1,0). So CR LF brings x back
    // to the start and moves down one unit at the default scale.
    const auto all = Draw("AB\r\nC", {0, 0, 0});
    const auto ab = Draw("AB", {0, 0, 0});
    const auto c = Draw("C", {0, -1, 0});
    ASSERT_EQ(all.size(), ab.size() + c.size());
    for (std::size_t i = 0; i < c.size(); ++i) {
        const T3DLine& a = all[ab.size() + i];
        EXPECT_NEAR(a.P1.X, c[i].P1.X, 1e-9);
        EXPECT_NEAR(a.P1.Y, c[i].P1.Y, 1e-9);
        EXPECT_NEAR(a.P2.Y, c[i].P2.Y, 1e-9);
    }
    // Unknown characters draw nothing and do not advance.
    EXPECT_EQ(Draw("A\x80\xFF" "B", {}).size(), ab.size());
    const auto shifted = Draw("\x80" "B", {});
    const auto b = Draw("B", {});
    // Since the unknown character did not advance the pen, B's first stroke starts exactly where
    // it does when B is drawn alone.
    EXPECT_NEAR(shifted[0].P1.X, b[0].P1.X, 1e-12);

    // Scale is the height of a capital: "H" spans 0..Scale vertically.
    TGLLines lines;
    lines.StrokeFont.Scale = 2;
    T3DVector at{};
    lines.DrawStrokeText("H", &at);
    EXPECT_NEAR(lines.FExtentMin.Y, 0, 1e-9);
    EXPECT_NEAR(lines.FExtentMax.Y, 2, 1e-9);
    // The first line records the default colour and width.
    EXPECT_EQ(lines.LineColor[0], 0x00FF00u);
    EXPECT_EQ(lines.Properties[0].Width, 1);

    // A tab moves to the next multiple of 8 spaces.
    TGLLines t;
    t.StrokeFont.DrawStr({}, "ab\t");
    const TChrFont& f = *t.StrokeFont.FontInfo;
    // Positions are in cap-height units, so every glyph width is divided by CapTop. After "ab\t"
    // the pen is expected at the widths of 'a' and 'b' plus eight space widths (Widths[0] is
    // character 32).
    const double space = f.Widths[0] * 1.0 / f.CapTop;
    EXPECT_NEAR(t.StrokeFont.WorkPos.X, (f.Widths['a' - 32] + f.Widths['b' - 32]) * 1.0 / f.CapTop + 8 * space, 1e-12);
}

TEST(StrokeFont, ErrorTexts)
{
    TStrokeFont f;
    try {
        // With no FLineDrawProc set, DrawStr throws before it looks for a font.
        f.DrawStr({}, "A");
        FAIL();
    } catch (const Scene3DError& e) {
        EXPECT_STREQ(e.what(), "LineDrawProc not set");
    }
    f.FLineDrawProc = [](const T3DLine&) {};
    // Once SetFont(nullptr) clears the font, the one-argument DrawStr reports that no font is
    // loaded.
    f.SetFont(nullptr);
    try {
        f.DrawStr("A");
        FAIL();
    } catch (const Scene3DError& e) {
        EXPECT_STREQ(e.what(), "No font loaded.");
    }
    try {
        // Index 9 lies beyond the eight embedded fonts.
        f.SetFontIndex(9);
        FAIL();
    } catch (const Scene3DError& e) {
        EXPECT_STREQ(e.what(), "Invalid Font Index");
    }
}
