#pragma once
// Text with a canvas font (no toolkit).
//
// The compiled-in raster faces ("FixedSys", "Terminal", "PC8X8", "ASCII
// EGA", "ASCII VGA") are drawn by whole multiples of their size for larger
// point sizes, with bold, italic, underline and strike-out synthesised. Any
// other name is a TrueType face found through fontconfig (whose aliases cover
// "Arial" and the like) and rendered by FreeType in monochrome at 96 DPI:
// pixels = round(points * 96 / 72). Bytes are code page 437 characters.
#include "console/Canvas.h"

#include <string>
#include <string_view>

namespace atov {

// Width and height of `s` in `font`.
TPoint TextExtent(const TFont& font, std::string_view s);
// How far one character's ink reaches from its origin (its left bearing
// plus its glyph's width, and at least its advance): more than the advance
// for italic faces, whose slanted top reaches into the next cell.
int CharInkWidth(const TFont& font, std::uint8_t c);
// Line height of `font`.
int TextHeight(const TFont& font);
// Draw `s` with its top-left corner at (x, y) in the font's colour; with
// `back` the text's box is filled first. Returns the width of the text.
int DrawText(PixelBuffer& buf, const TFont& font, int x, int y, std::string_view s, const Pixel* back);

// The face a font resolves to: its family and file (empty for the raster faces).
struct TFontFace {
    std::string Family;
    std::string File;
    bool Raster = false;
};
TFontFace ResolveFontFace(const TFont& font);

} // namespace atov
