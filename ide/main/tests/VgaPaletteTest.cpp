/*
 * Exercises the palette model without widgets: the fixed table of display modes, the four-per-row
 * layout of each colour depth's palette, the palette taken from a live console, and the choice of
 * black or white text over a colour.
 */
#include "ide/main/model/VgaPalette.h"

#include "console/VGAWindow.h"

#include <gtest/gtest.h>

using namespace atov;
using namespace atov::ide;

TEST(VgaPaletteModel, ModeRows)
{
    TVgaPaletteModel m;
    ASSERT_EQ(m.ModeRowCount(), 61);
    // Column 1 is the mode number as four hex digits after $, so the last of the 61 rows, $014A,
    // is mode 330. Column 0 is the 1-based row number.
    EXPECT_EQ(m.ModeCell(0, 1), "$0000");
    EXPECT_EQ(m.ModeCell(60, 1), "$014A");
    const int row = m.RowOfMode(106);
    ASSERT_GE(row, 0);
    std::vector<std::string> cells;
    for (int c = 1; c < TVgaPaletteModel::ModeColumns; ++c)
        cells.push_back(m.ModeCell(row, c));
    EXPECT_EQ(cells, (std::vector<std::string>{"$006A", "Vesa", "800 X 600", "100 X 38", "8 X 16", "4", "Graphics"}));
    EXPECT_EQ(m.ModeCell(row, 0), std::to_string(row + 1));
    EXPECT_EQ(m.ModeCell(m.RowOfMode(0), 7), "Text");
    EXPECT_EQ(m.RowOfMode(-1), -1);  // the console's own mode is not listed
    // A row past the end, here 61, yields empty text.
    EXPECT_EQ(m.ModeCell(61, 1), "");
}

TEST(VgaPaletteModel, PaletteGridsByDepth)
{
    TVgaPaletteModel m;
    EXPECT_EQ(m.Bits(), 8);  // VGAPalette256 before any mode is chosen
    EXPECT_EQ(m.PaletteRowCount(), 64);

    // Rows are entries divided by four but never fewer than ten: 2, 4 and 16 entries all give 10
    // rows, and 32768 gives 8192.
    struct Case {
        int mode;
        std::uint32_t entries;
        int rows;
    } cases[] = {{19, 256, 64}, {6, 2, 10}, {4, 4, 10}, {18, 16, 10}, {272, 32768, 8192}, {274, 1u << 24, 4194304},
                 {307, 1u << 24, 4194304}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m.ShowModePalette(m.RowOfMode(c.mode));
        EXPECT_EQ(m.EntryCount(), c.entries);
        EXPECT_EQ(m.PaletteRowCount(), c.rows);
    }

    m.ShowModePalette(m.RowOfMode(19));
    EXPECT_EQ(m.IndexText(1, 1), "0005");
    EXPECT_EQ(TVgaPaletteModel::RgbText(m.EntryColor(1, 1)), "AA-00-AA");
    m.ShowModePalette(m.RowOfMode(6));
    EXPECT_TRUE(m.HasEntry(0, 1));
    EXPECT_FALSE(m.HasEntry(0, 2));
    EXPECT_EQ(m.IndexText(0, 2), "");
    EXPECT_EQ(m.EntryColor(0, 1), clWhite);
    m.ShowModePalette(m.RowOfMode(4));  // the first four of VGAPalette4
    EXPECT_EQ(m.EntryColor(0, 3), VGAPalette4[3]);

    m.ShowModePalette(m.RowOfMode(274));
    const int last = m.PaletteRowCount() - 1;
    EXPECT_EQ(m.IndexText(last, 3), "FFFFFF");
    EXPECT_EQ(TVgaPaletteModel::RgbText(m.EntryColor(last, 3)), "FF-FF-FF");
    // In 24-bit modes the entry number is the colour itself, so row 0 column 1 is 00-00-01. Row
    // 16384 column 0 is entry 65536, printed as 10000, since four digits are only a minimum.
    EXPECT_EQ(m.IndexText(0, 0), "0000");
    EXPECT_EQ(m.IndexText(16384, 0), "10000");
    EXPECT_EQ(TVgaPaletteModel::RgbText(m.EntryColor(0, 1)), "00-00-01");
    m.ShowModePalette(m.RowOfMode(272));
    // Entry 0x7C00 has only bits 10 to 14 set and sits at row 0x1F00, column 0; the 15-bit mode
    // reads it as full red.
    EXPECT_EQ(m.EntryColor(0x7C00 / 4, 0), RGBColor(255, 0, 0));
}

TEST(VgaPaletteModel, CurrentConsolePalette)
{
    TVGAWindow screen;
    screen.SetVGAMode(18);
    screen.SetPaletteItem(1, RGBColor(255, 0, 0));
    TVgaPaletteModel m;
    m.ShowPalette(screen.Bits(), screen.ColorPalette);
    EXPECT_EQ(m.EntryCount(), 16u);
    EXPECT_EQ(m.EntryColor(0, 1), RGBColor(255, 0, 0));
    EXPECT_EQ(m.EntryColor(0, 2), VGAPalette16[2]);
    EXPECT_EQ(m.ModeCell(m.RowOfMode(screen.VGAMode()), 1), "$0012");
}

TEST(VgaPaletteModel, TextContrast)
{
    struct Case {
        // Grey 0x7F gets white text and grey 0x80 gets black. Pure blue and pure green have equal
        // channel sums yet get white and black, so green weighs more than blue.
        TColor c, text;
    } cases[] = {{clBlack, clWhite}, {clWhite, clBlack}, {RGBColor(0x7F, 0x7F, 0x7F), clWhite},
                 {RGBColor(0x80, 0x80, 0x80), clBlack}, {RGBColor(0, 0, 0xFF), clWhite}, {RGBColor(0, 0xFF, 0), clBlack}};
    for (const Case& c : cases)
        EXPECT_EQ(TVgaPaletteModel::ContrastTextColor(c.c), c.text) << std::hex << c.c;
}
