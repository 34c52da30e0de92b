#pragma once
// The drawing state of one bitmap: pen, brush, font and pen position.
//
// The screen owns one; every bitmap of the bitmap manager has its own. Drawing
// operations read it, the rasteriser (Raster.h) does the pixel work.
#include "console/Colors.h"
#include "console/PixelBuffer.h"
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

// One bitmap: its pixels, its drawing state and its resolution.
struct TBitmap {
    PixelBuffer Pixels;
    TCanvasState Canvas;
    int PixelsPerMetre = 3780;  // 96 dpi
};

// The texts of a canvas's "Graphics Attributes" display.
struct TCanvasAttributes {
    std::string PenPosition;  // "X: 10 Y: 20"
    std::string PenWidth;
    std::string PenMode;      // "Copy", "XOR", ... "Unknown"
    TColor LineColor, FillColor, FontColor;
    std::string FillMode;     // "Filled" or "Cleared"
    std::string FontSize;
    std::string FontStyle;    // "Bold,Italic,Underline,StrikeOut" as set
    std::string FontName;
};
TCanvasAttributes GetCanvasAttributes(const TCanvasState& Canvas);
// Name of a pen mode: 3 "Not" ... 15 "NotXOR", others "Unknown".
std::string PenModeName(TPenMode Mode);

} // namespace atov
