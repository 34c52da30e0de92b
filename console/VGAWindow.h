#pragma once
// TVGAWindow: the console's screen model.
//
// A grid of character cells (character in the low byte, attribute byte in the
// high byte of each 16-bit word) drawn into one 32-bit pixel buffer that
// graphics share. No toolkit: the widget in console/qt paints Pixels() and
// draws the text cursor as an overlay (the cursor never touches the pixels).
//
// Cell coordinates are clamped into the grid by every operation; nothing here
// fails on bad coordinates. Text bytes are code page 437 glyphs: every byte
// other than TAB, LF and CR is drawn, control codes included.
#include "console/BitmapManager.h"
#include "console/Canvas.h"
#include "console/Colors.h"
#include "console/PixelBuffer.h"
#include "console/RasterFont.h"
#include "console/VideoModes.h"
#include "platform/Geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace atov {

// Cell rectangle, all four edges inclusive.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect&) const = default;
};

enum TWindowMode { wmScroll, wmWrap, wmClip };

struct TAttribInfo {
    TColor BackColor = clBlack;
    TColor FrontColor = clBlack;
    int CGAAttrib = 0;  // low byte: the attribute byte stored in cells
};

struct TLineStyle {
    bool Dotted = false;
    std::vector<int> Pattern;  // dotted: drawn/skipped run lengths, starting with drawn; solid: empty
    TPenMode Mode = pmCopy;    // pmCopy or pmXor
};

class TVGAWindow {
public:
    TVGAWindow();
    TVGAWindow(const TVGAWindow&) = delete;
    TVGAWindow& operator=(const TVGAWindow&) = delete;

    // ---- text output -------------------------------------------------------
    void StringOut(int X, int Y, std::string_view S, int Attrib);
    void StringOut(int X, int Y, std::string_view S);
    void StringOut(std::string_view S);  // at the cursor, current attribute
    void CharOut(char Ch);
    void DeleteChar();
    void SetCharAttrib(int X, int Y, std::uint16_t CA);
    void HighlightText(TRect R, int Attrib);
    void HighlightText(int X1, int Y1, int X2, int Y2, int Attrib);
    void Clear();
    void ClearBlock(TRect Block);
    void Cursor(int X, int Y);
    void MoveCursor(int DX, int DY);

    // The 16-bit word of cell (X, Y); index 0 for a coordinate beyond the grid.
    std::uint16_t CellAt(int X, int Y) const;
    // Rows ending in CR LF, trailing spaces removed (bytes, code page 437).
    std::string GetBufferText() const;
    // GetBufferText converted to UTF-8 and handed to OnCopyText.
    void CopyText();
    std::function<void(const std::string& utf8)> OnCopyText;

    // ---- cursor ------------------------------------------------------------
    int CursorX = 0;
    int CursorY = 0;
    bool ShowCursor() const { return FShowCursor; }
    void SetShowCursor(bool Show);
    // Blink state: the view draws the cursor overlay while CursorDrawn().
    bool CursorDrawn() const { return FShowCursor && FCursorDrawn; }
    void ToggleCursorBlink();  // called by the view every 200 ms
    // Pixel rectangle of the underline cursor at the cursor cell.
    TPixelRect CursorRect() const;
    static constexpr TColor CursorColor = RGBColor(192, 192, 192);

    // ---- attributes --------------------------------------------------------
    int Attribute() const { return FAttribute; }
    void SetAttribute(int Value);
    TAttribInfo GetAttribInfo(int Attrib) const;
    const TAttribInfo& AttribInfo() const { return FAttribInfo; }
    int GetCGAAttribute(TColor Back, TColor Front) const;
    bool UseAttribute = true;
    bool ExpandTabs = true;

    // ---- clip window and wrap mode -----------------------------------------
    TWindowMode WinMode = wmScroll;
    TRect ClipWindow() const { return FClipWindow; }
    void SetClipWindow(TRect R);
    void ResetClipWindow();
    void ResetWindowMode();

    // ---- geometry ----------------------------------------------------------
    int Columns() const { return FColumns; }
    int Rows() const { return FRows; }
    void SetColumns(int Value);
    void SetRows(int Value);
    void SetImageSize(int Cols, int Rows);  // clamps to >= 1; clears the screen
    int GutterX() const { return FGutterX; }
    int GutterY() const { return FGutterY; }
    void SetGutters(int X, int Y);
    TPoint CharSize() const { return FCharSize; }
    TPoint CellSize() const { return FCellSize; }
    TPoint CharSpacing() const { return FCharSpacing; }
    void SetCharSpacing(TPoint Value);
    TPoint CursorToPixel(int X, int Y) const;
    int ScreenWidth() const { return FScreen.Pixels.width(); }
    int ScreenHeight() const { return FScreen.Pixels.height(); }

    // ---- video mode, palette, font -----------------------------------------
    int VGAMode() const { return FGraphicsMode.Mode; }
    void SetVGAMode(int Mode);
    const TGraphicsMode& GraphicsMode() const { return FGraphicsMode; }
    int Bits() const { return FGraphicsMode.Bits; }
    std::array<TColor, 256> ColorPalette{};
    void SetColorPalette(std::span<const TColor> P);
    void SetPaletteItem(int Inx, TColor C);
    TFontType FontType() const { return FFontType; }
    void SetFontType(TFontType Value);
    // The control's own font (used by ftNormal and mode -1).
    void SetFont(std::string_view Name, int Points);
    // Make face FontName of the font resource ResName the font in use (the
    // cell is re-measured and the screen cleared). An unknown resource raises
    // ConsoleError("Font resource not found: " + ResName); a face the
    // resource lacks leaves the font unchanged.
    void LoadVGAFont(std::string_view ResName, std::string_view FontName, int Size);
    const TRasterFont& CurrentFont() const { return *FFont; }
    // Each font pixel is drawn as FontScale() x FontScale() screen pixels
    // (2 for the 8 x 8 face of the low-resolution text modes with DoubleSize).
    int FontScale() const { return FFontScale; }
    double AspectRatio() const { return FAspectRatio; }
    void SetAspectRatio(double Value);
    // Doubles the 8 x 8 glyphs of the 320-pixel text modes (0 and 1) from
    // the next mode switch on.
    bool DoubleSize() const { return FDoubleSize; }
    void SetDoubleSize(bool Value) { FDoubleSize = Value; }
    TLineStyle LineStyle;
    void ResetLineStyle();
    // Program colour value -> screen colour, by the mode's colour depth.
    // Sets the screen pen's width to 1, as the point and line calls expect.
    TColor VGAIndexToColor(std::uint32_t C);
    // Screen colour -> program colour value (palette index, or the colour in
    // deep modes), in modes below 8 bits with the dotted flag (0x5500) when
    // the screen pen is styled and the XOR flag (0x80) when it XORs.
    std::uint32_t ColorToVGAIndex(TColor C) const;
    // Line style from a program colour value (XOR flag, dot pattern byte).
    void SetLineStyle(std::uint32_t C);
    // A point in program colour value C: SetLineStyle(C), then DrawPoint in
    // the colour VGAIndexToColor(C) gives, with the same results; a value
    // without line-style bits (no dots, no XOR) is a bounds check and a store.
    void PlotPoint(int X, int Y, std::uint32_t C);
    // Where more points go without PlotPoint: right after PlotPoint(X, Y, C)
    // with a plain colour (no line-style bits) in a palette mode or a 24- or
    // 32-bit mode, a point of any plain colour changes nothing but its pixel
    // (when inside) and the pen position, until anything else is done to the
    // screen. A caller that draws such points itself reads this once.
    struct TPointTarget {
        Pixel* Pixels = nullptr;       // row 0; rows follow every StrideBytes
        std::ptrdiff_t StrideBytes = 0;
        int Width = 0, Height = 0;
        std::uint32_t StyleBits = 0;   // the colour bits that make a colour not plain
        std::uint32_t IndexMask = 0;   // palette modes: the index bits; 0: the colour is 0xRRGGBB
        const TColor* Palette = nullptr;
        TPoint* Pen = nullptr;         // the pen position
    };
    // False when C is not plain in this mode (or the mode's colours need
    // converting): points then go through PlotPoint. Marks the whole screen
    // as changed, since the points drawn through it are not reported.
    bool PlainPointTarget(std::uint32_t C, TPointTarget& T);
    // Put a line style on a canvas's pen: style, mode and width 1.
    static void ApplyLineStyle(TCanvasState& Canvas, const TLineStyle& Style);

    // ---- screen graphics (pixel coordinates, not clipped by the clip window)
    // The drawing state of the screen bitmap.
    TCanvasState& Canvas() { return FScreen.Canvas; }
    const TCanvasState& Canvas() const { return FScreen.Canvas; }
    void MoveTo(int X, int Y);
    // A line from the pen to (X, Y) in the line style, the end pixel
    // excluded; the pen moves to (X, Y). The dash pattern restarts here.
    void LineTo(int X, int Y, TColor Color);
    // One pixel in the line style's mode (XOR included); the pen moves there.
    void DrawPoint(int X, int Y, TColor Color);
    // Text at the pen in the canvas font, in the current attribute's
    // colours; CR returns to x 0, LF moves down a line, a character that
    // does not fit the bitmap's width starts a new line.
    void GraphicsTextOut(std::string_view S);
    // The screen colour of a pixel; 0xFFFFFFFF outside the bitmap.
    TColor ReadPixel(int X, int Y) const;

    // ---- pixels --------------------------------------------------------------
    PixelBuffer& Pixels() { return FScreen.Pixels; }
    const PixelBuffer& Pixels() const { return FScreen.Pixels; }
    // Save the screen as a PNG; with applyAspect the rows are stretched by
    // AspectRatio (when above 1) as the console shows them.
    void SaveScreenPng(const std::string& Path, bool ApplyAspect = false) const;

    // ---- painting and notifications -----------------------------------------
    bool BlockPaint = false;
    // Fired when the screen's size, aspect or colours change.
    std::function<void()> OnWindowChange;
    void WindowChange();
    // Fired when the picture or the cursor changed and is not yet shown
    // (once until the view calls Painted()).
    std::function<void()> OnInvalidate;
    // The view showed the screen as it is now.
    void Painted();
    bool Dirty() const { return FDirty; }
    // The pixels that changed since the view last painted, the places the
    // cursor left and took included; empty when nothing changed.
    TPixelRect DirtyRect() const;

    // Draw one character at cell (X, Y); Fore == Back with UseAttribute draws
    // the glyph without background.
    void DrawChar(int X, int Y, std::uint8_t C, TColor Back, TColor Fore);

private:
    // The whole screen changed.
    void Invalidate();
    // The pixels of R changed (clipped to the screen; nothing when empty).
    void InvalidateRect(TPixelRect R);
    // The cursor's place or blink state changed.
    void InvalidateCursor();
    // PlotPoint in a colour with line-style bits.
    [[gnu::noinline]] void PlotPointStyled(int X, int Y, std::uint32_t C);
    void HideCursor();
    void PutChar(std::uint8_t C);
    void WrapRule();
    void NextRow();
    void ScrollWindow();
    void FillCells(TRect R, TColor Color);
    void HandleFontChange();
    TRect NormalizeTextRect(TRect R) const;
    int ClampX(int X) const;
    int ClampY(int Y) const;
    std::uint16_t& Cell(int X, int Y) { return TextArray[static_cast<std::size_t>(Y) * FColumns + X]; }

    int FGutterX = 5, FGutterY = 5;
    int FColumns = 80, FRows = 25;
    int FAttribute = 7;
    TAttribInfo FAttribInfo;
    TPoint FCharSize{8, 16};
    TPoint FCharSpacing{0, 0};
    TPoint FCellSize{8, 16};
    bool FShowCursor = true;
    bool FCursorDrawn = false;
    double FAspectRatio = 1.0;
    bool FDoubleSize = false;
    TFontType FFontType = ftNormal;
    const TRasterFont* FFont = nullptr;      // face in use
    int FFontScale = 1;
    const TRasterFont* FOwnFont = nullptr;   // the control's own font
    TGraphicsMode FGraphicsMode;
    TRect FClipWindow;
    std::vector<std::uint16_t> TextArray;  // row-major: [Y * FColumns + X]
    TBitmap FScreen;  // pixels and canvas of the screen (bitmap handle -1)
    TPoint OldPenPos{-1, -1};  // graphics text: where the last character left the pen
    int CharRectRight = 0;     // and the right edge of its background
    bool FDirty = false;
    // The dirty rectangle: columns [FDirtyX0, FDirtyX1), rows [FDirtyY0, FDirtyY1).
    int FDirtyX0 = 0, FDirtyY0 = 0, FDirtyX1 = 0, FDirtyY1 = 0;
    TPixelRect FShownCursor;  // the cursor as the view last painted it

public:
    // Handle-based bitmaps; handle -1 is this screen.
    TBitmapManager BitmapManager{FScreen};
};

} // namespace atov
