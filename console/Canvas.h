#pragma once
// The drawing state of one bitmap: pen, brush, font and pen position.
//
// The screen owns one; every bitmap of the bitmap manager has its own. Drawing
// operations read it, the rasteriser (Raster.h) does the pixel work.
#include "console/Colors.h"
#include "platform/Geometry.h"

#include <string>
#include <vector>

namespace atov {

// The 16 binary raster operations of a pen, P the pen's colour and D the
// destination pixel.
enum TPenMode {
    pmBlack,          // 0
    pmWhite,          // 1
    pmNop,            // D
    pmNot,            // ~D
    pmCopy,           // P
    pmNotCopy,        // ~P
    pmMergePenNot,    // P | ~D
    pmMaskPenNot,     // P & ~D
    pmMergeNotPen,    // ~P | D
    pmMaskNotPen,     // ~P & D
    pmMerge,          // P | D
    pmNotMerge,       // ~(P | D)
    pmMask,           // P & D
    pmNotMask,        // ~(P & D)
    pmXor,            // P ^ D
    pmNotXor,         // ~(P ^ D)
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame, psUserStyle };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;
    // Runs of a user style (psUserStyle): drawn and skipped lengths in
    // pixels, starting with a drawn run.
    std::vector<int> Pattern;
    bool operator==(const TPen&) const = default;
};

enum TBrushStyle { bsSolid, bsClear };

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
    bool operator==(const TBrush&) const = default;
};

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

struct TFont {
    std::string Name = "FixedSys";
    int Size = 9;  // points
    TFontStyles Style = 0;
    TColor Color = clBlack;
    bool operator==(const TFont&) const = default;
};

struct TCanvasState {
    TPen Pen;
    TBrush Brush;
    TFont Font;
    TPoint PenPos;
};

} // namespace atov
