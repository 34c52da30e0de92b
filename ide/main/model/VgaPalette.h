#pragma once
// The cells of the "VGA Palette" dialog, computed on demand (no toolkit).
//
// Page "VGA Modes": one row per video mode after mode -1 (61 rows).
// Page "VGA Palette": index and colour pairs, four to a row, one pair for
// each of the 2^depth values of a colour depth (a depth above 24 counts as
// 24), at least 10 rows. Up to 8 bits the colours are a palette's entries;
// deeper modes show each value as the colour it converts to. A 24-bit depth
// has 4,194,304 rows: nothing is stored per row.
#include "console/Colors.h"
#include "console/VideoModes.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace atov::ide {

class TVgaPaletteModel {
public:
    TVgaPaletteModel();  // shows VGAPalette256

    // ---- "VGA Modes" -------------------------------------------------------
    static constexpr int ModeColumns = 8;
    static const char* ModeHeader(int Col);  // "#", "Mode", "Card Type", ...
    int ModeRowCount() const;
    const TGraphicsMode& ModeAt(int Row) const;
    // Texts: "#" is the row number from 1, "Mode" "$" and four hex digits,
    // resolutions "X X Y".
    std::string ModeCell(int Row, int Col) const;
    // The row of a mode number, -1 when it has none.
    int RowOfMode(int Mode) const;

    // ---- "VGA Palette" -------------------------------------------------------
    // The standard palette of a mode row's depth.
    void ShowModePalette(int Row);
    // A depth with its palette (used up to 8 bits; repeated when short).
    void ShowPalette(int Bits, std::span<const TColor> Palette);
    int Bits() const { return FBits; }
    std::uint32_t EntryCount() const;  // 2^min(Bits, 24)
    static constexpr int PairsPerRow = 4;
    static constexpr int PaletteColumns = 2 * PairsPerRow;
    static const char* PaletteHeader(int Col);  // "Inx", "Color", ...
    int PaletteRowCount() const;
    // Whether pair `Pair` (0..3) of row `Row` holds an entry.
    bool HasEntry(int Row, int Pair) const;
    std::uint32_t EntryIndex(int Row, int Pair) const;
    // Four hex digits; more for indexes above $FFFF.
    std::string IndexText(int Row, int Pair) const;
    TColor EntryColor(int Row, int Pair) const;

    // "RR-GG-BB" in hex.
    static std::string RgbText(TColor C);
    // White on colours of intensity (0.299 R + 0.587 G + 0.114 B) / 255 up
    // to 0.5, black above.
    static TColor ContrastTextColor(TColor C);

private:
    int FBits = 8;
    std::vector<TColor> FPalette;  // 2^Bits entries up to 8 bits
};

} // namespace atov::ide
