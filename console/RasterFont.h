#pragma once
// Compiled-in raster fonts of the console (code page 437, 256 glyphs each).
//
// Glyph rows are one byte each, bit 7 the leftmost pixel. Faces whose cell is
// nine pixels wide follow the ninth column rule: column 8 repeats column 7 for
// the line-drawing characters 0xC0..0xDF and is background otherwise.
#include <cstdint>
#include <string_view>

namespace atov {

enum TFontType { ftNormal, ftCGAFont, ftEGAFont, ftVGAFont };

struct TRasterFont {
    const char* Name;           // face name, e.g. "ASCII VGA"
    int Width;                  // advance (cell width of "M"), 8 or 9
    int Height;                 // rows per glyph
    const unsigned char* Rows;  // 256 * Height bytes
    bool NinthColumn;           // Width is 9: apply the ninth column rule
    int Points;                 // the point size the glyphs are drawn at unscaled

    const unsigned char* Glyph(std::uint8_t c) const { return Rows + static_cast<int>(c) * Height; }
    // Whether pixel (x, y) of glyph c is set (x < Width, y < Height).
    bool Bit(std::uint8_t c, int x, int y) const
    {
        if (x < 8)
            return (Glyph(c)[y] >> (7 - x)) & 1;
        return NinthColumn && x == 8 && c >= 0xC0 && c <= 0xDF && (Glyph(c)[y] & 1);
    }
};

// The faces: "PC8X8" (8 x 8), "ASCII EGA" (9 x 8), "ASCII VGA" (9 x 16),
// "ASCII VGA 14" (9 x 14), "Terminal" (8 x 16, the control's own default),
// "FixedSys" (8 x 16, the canvas font of graphics text).
const TRasterFont& FontPC8X8();
const TRasterFont& FontEGA();
const TRasterFont& FontVGA();
const TRasterFont& FontVGA14();
const TRasterFont& FontTerminal();
const TRasterFont& FontFixedSys();

// The raster face called `name` (case-insensitive), or nullptr: the names
// above and "Terminal" and "FixedSys".
const TRasterFont* FindRasterFace(std::string_view name);

// The face for a name and point size: "ASCII VGA" below 12 points gives the
// 14-row face; unknown names give "Terminal". Names compare case-insensitively.
const TRasterFont& ResolveRasterFont(std::string_view name, int points);

// A font resource compiled into the program: a name and the faces it holds.
struct TFontResource {
    const char* Name;
    const TRasterFont* const* Faces;  // null-terminated
    // The face called `name` (case-insensitive), or nullptr.
    const TRasterFont* Face(std::string_view name) const;
};
// "CGAFont" holds "PC8X8"; "EGA-VGAFONT" holds "ASCII VGA" and "ASCII EGA".
// Names compare case-insensitively; unknown names give nullptr.
const TFontResource* FindFontResource(std::string_view name);

// The face a font type loads (ftNormal: nullptr, the control's own font).
const TRasterFont* FontForType(TFontType type);

} // namespace atov
