/*
 * Emulates a text-mode console window drawn into a pixel buffer. It keeps a grid of 16-bit cells
 * in TextArray (attribute in the high byte, character in the low byte) next to FScreen's pixels,
 * and text operations update both. Printed text goes from StringOut through PutChar and DrawChar,
 * and WrapRule and NextRow apply the clip window and WinMode. Every change is merged into one
 * dirty rectangle through InvalidateRect; OnInvalidate fires only for the first change after
 * Painted, and the painter reads DirtyRect and then calls Painted. Point, line and text graphics
 * draw on the same buffer with colours encoded by the mode's bit depth, and every geometry change
 * ends in SetImageSize, which checks the size before reallocating and then clears.
 */
#include "console/VGAWindow.h"

#include "console/Raster.h"
#include "console/TextRender.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"

#include <algorithm>
#include <climits>

namespace atov {

namespace {
// Largest screen bitmap side we create; larger grids are refused.
constexpr int kMaxBitmapSide = 16384;

// a + b, kept inside the int range.
int SatAdd(int a, int b)
{
    // The sum is taken in long long so it is exact before clamping: INT_MAX + 5 gives INT_MAX
    // instead of wrapping to a negative value.
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(a) + b, INT_MIN, INT_MAX));
}

// Re-shows the cursor when an output operation ends, also by an exception.
class CursorGuard {
public:
    explicit CursorGuard(TVGAWindow& w) : w_(w) {}
    // Runs on normal exit and during unwinding. Passing ShowCursor() back to SetShowCursor resets
    // the blink phase to drawn and invalidates the cursor area, which undoes the HideCursor the
    // guarded operation called.
    ~CursorGuard() { w_.SetShowCursor(w_.ShowCursor()); }
    // Not copyable, so each guard restores the cursor exactly once.
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;

private:
    TVGAWindow& w_;
};
} // namespace

// Order matters here. FOwnFont and FFont must be set before SetImageSize, which derives the cell
// size from *FFont. SetVGAMode then sets up the grid again from the default mode's text resolution
// and sets its own attribute, so SetAttribute(15) has to come after it to take effect.
TVGAWindow::TVGAWindow()
{
    // Content changes repaint the whole screen; a resize also passes through WindowChange so
    // OnWindowChange is told.
    BitmapManager.OnScreenChanged = [this] { Invalidate(); };
    BitmapManager.OnScreenResized = [this] { WindowChange(); };
    FGraphicsMode = GraphicsModeOrDefault(-1);
    SetColorPalette(VGAPalette16);
    FOwnFont = &FontTerminal();
    FFont = FOwnFont;
    SetImageSize(80, 25);
    FShowCursor = true;
    FCursorDrawn = true;
    SetVGAMode(-1);
    SetAttribute(15);
    UseAttribute = true;
    ResetLineStyle();
}

// ---- notifications -----------------------------------------------------------

void TVGAWindow::Invalidate() { InvalidateRect({0, 0, FScreen.Pixels.width(), FScreen.Pixels.height()}); }

// Clips R to the screen before merging it. The right and bottom edges are computed in long long so
// X + W cannot overflow. For example, {-5, 10, 20, 4} on a 640x400 screen becomes x 0..15, y
// 10..14. A rectangle that is empty after clipping is ignored.
void TVGAWindow::InvalidateRect(TPixelRect R)
{
    const int x0 = std::max(R.X, 0), y0 = std::max(R.Y, 0);
    const int x1 = static_cast<int>(std::min<long long>(static_cast<long long>(R.X) + R.W, FScreen.Pixels.width()));
    const int y1 = static_cast<int>(std::min<long long>(static_cast<long long>(R.Y) + R.H, FScreen.Pixels.height()));
    if (x0 >= x1 || y0 >= y1)
        return;
    // Already dirty: only the bounding box grows. No second notification is sent, because a
    // repaint is already pending.
    if (FDirty) {
        FDirtyX0 = std::min(FDirtyX0, x0);
        FDirtyY0 = std::min(FDirtyY0, y0);
        FDirtyX1 = std::max(FDirtyX1, x1);
        FDirtyY1 = std::max(FDirtyY1, y1);
        return;
    }
    FDirtyX0 = x0;
    FDirtyY0 = y0;
    FDirtyX1 = x1;
    FDirtyY1 = y1;
    FDirty = true;
    // Only the first invalidation after Painted reaches OnInvalidate.
    if (OnInvalidate)
        OnInvalidate();
}

void TVGAWindow::InvalidateCursor()
{
    // The rectangle painted last time must be repainted to erase the old cursor, and the current
    // one only when the cursor is in its drawn phase.
    InvalidateRect(FShownCursor);
    if (CursorDrawn())
        InvalidateRect(CursorRect());
}

// Called by the painter after it has drawn DirtyRect. It records what is now on screen, so the
// next InvalidateCursor knows which cursor area to erase; the rectangle is empty when none was
// drawn.
void TVGAWindow::Painted()
{
    FDirty = false;
    FShownCursor = CursorDrawn() ? CursorRect() : TPixelRect{};
}

TPixelRect TVGAWindow::DirtyRect() const
{
    // When nothing is dirty, or the stored box no longer overlaps the screen, an empty rectangle
    // is returned.
    if (!FDirty)
        return {};
    // The screen may have shrunk since.
    const int x1 = std::min(FDirtyX1, FScreen.Pixels.width()), y1 = std::min(FDirtyY1, FScreen.Pixels.height());
    if (FDirtyX0 >= x1 || FDirtyY0 >= y1)
        return {};
    return {FDirtyX0, FDirtyY0, x1 - FDirtyX0, y1 - FDirtyY0};
}

void TVGAWindow::WindowChange()
{
    Invalidate();
    if (OnWindowChange)
        OnWindowChange();
}

// ---- cursor ------------------------------------------------------------------

void TVGAWindow::SetShowCursor(bool Show)
{
    FShowCursor = Show;
    FCursorDrawn = Show;  // a re-shown cursor starts its blink phase drawn
    InvalidateCursor();
}

void TVGAWindow::ToggleCursorBlink()
{
    // A hidden cursor does not blink; otherwise each call flips the phase and repaints the cursor
    // area.
    if (!FShowCursor)
        return;
    FCursorDrawn = !FCursorDrawn;
    InvalidateCursor();
}

// The cursor is an underline over the bottom two pixel rows of the cell, or fewer when the cell is
// shorter. With 8x16 cells and no gutter, cell (3, 2) gives {24, 46, 8, 2}.
TPixelRect TVGAWindow::CursorRect() const
{
    TPoint p = CursorToPixel(CursorX, CursorY);
    int h = std::min(2, FCellSize.Y);
    return {p.X, p.Y + FCellSize.Y - h, FCellSize.X, h};
}

// Only clears the drawn flag without invalidating; callers pair it with a CursorGuard, which
// re-shows and repaints the cursor afterwards.
void TVGAWindow::HideCursor()
{
    FCursorDrawn = false;
}

// Requires FColumns and FRows of at least 1, which SetImageSize ensures, so that the clamp range
// is never reversed.
int TVGAWindow::ClampX(int X) const { return std::clamp(X, 0, FColumns - 1); }
int TVGAWindow::ClampY(int Y) const { return std::clamp(Y, 0, FRows - 1); }

void TVGAWindow::Cursor(int X, int Y)
{
    // The guard is created before HideCursor so the cursor comes back even if a later step throws.
    CursorGuard guard(*this);
    HideCursor();
    CursorX = ClampX(X);
    CursorY = ClampY(Y);
}

void TVGAWindow::MoveCursor(int DX, int DY)
{
    // Saturating, so that huge offsets cannot overflow.
    long long x = static_cast<long long>(CursorX) + DX, y = static_cast<long long>(CursorY) + DY;
    // Clamped here as long long, so a huge DX cannot overflow before Cursor clamps again.
    Cursor(static_cast<int>(std::clamp<long long>(x, 0, FColumns - 1)),
           static_cast<int>(std::clamp<long long>(y, 0, FRows - 1)));
}

TPoint TVGAWindow::CursorToPixel(int X, int Y) const
{
    // There is no bounds check. X = FColumns gives the right edge of the last column, which
    // FillCells and ScrollWindow use as an exclusive end.
    return {X * FCellSize.X + FGutterX, Y * FCellSize.Y + FGutterY};
}

// ---- attributes -------------------------------------------------------------

int TVGAWindow::GetCGAAttribute(TColor Back, TColor Front) const
{
    // Background palette index in the high nibble, foreground in the low nibble. Each index is the
    // nearest colour in CGAPalette.
    return (FindNearestColor(CGAPalette, Back) << 4) | FindNearestColor(CGAPalette, Front);
}

// Decodes an attribute by the mode's colour depth. 8 bits: background index in bits 8-15,
// foreground in bits 0-7. 15/16 bits: two packed colours in the high and low halves. 24 bits: the
// whole value is the foreground on black. 32 bits: the low 24 bits are taken as the TColor itself.
// 1-4 bits: nibbles, so 0x1E gives palette 1 on palette 14 and keeps 0x1E as its CGA attribute.
TAttribInfo TVGAWindow::GetAttribInfo(int Attrib) const
{
    TAttribInfo info;
    const auto a = static_cast<std::uint32_t>(Attrib);
    switch (FGraphicsMode.Bits) {
    case 8:
        info.BackColor = ColorPalette[(a >> 8) & 255];
        info.FrontColor = ColorPalette[a & 255];
        info.CGAAttrib = GetCGAAttribute(info.BackColor, info.FrontColor);
        break;
    case 15:
        info.BackColor = Color15ToColor((a >> 16) & 0xFFFF);
        info.FrontColor = Color15ToColor(a & 0xFFFF);
        info.CGAAttrib = GetCGAAttribute(info.BackColor, info.FrontColor);
        break;
    case 16:
        info.BackColor = Color16ToColor((a >> 16) & 0xFFFF);
        info.FrontColor = Color16ToColor(a & 0xFFFF);
        info.CGAAttrib = GetCGAAttribute(info.BackColor, info.FrontColor);
        break;
    case 24:
        info.BackColor = clBlack;
        info.FrontColor = Color24ToColor(a);
        info.CGAAttrib = GetCGAAttribute(info.BackColor, info.FrontColor);
        break;
    case 32:
        info.BackColor = clBlack;
        info.FrontColor = a & 0xFFFFFF;
        info.CGAAttrib = GetCGAAttribute(clBlack, info.FrontColor);
        break;
    default:  // 1 to 4 bits
        info.BackColor = ColorPalette[(a >> 4) & 15];
        info.FrontColor = ColorPalette[a & 15];
        info.CGAAttrib = Attrib;
        break;
    }
    return info;
}

void TVGAWindow::SetAttribute(int Value)
{
    // FAttribInfo is cached here because all text drawing reads the decoded colours, never
    // FAttribute, so the two must change together.
    FAttribute = Value;
    FAttribInfo = GetAttribInfo(Value);
}

// ---- drawing -------------------------------------------------------------------

void TVGAWindow::DrawChar(int X, int Y, std::uint8_t C, TColor Back, TColor Fore)
{
    // The glyph sits at the cell's top-left corner, clipped to the cell; an
    // opaque background also covers the part of a cell larger than the glyph
    // (positive character spacing). Canvas pen, brush and font stay as they are.
    const bool transparent = UseAttribute && Fore == Back;
    // With UseAttribute on, equal foreground and background mean the glyph is drawn without a
    // background (nullptr), which leaves the existing pixels visible around the ink.
    const Pixel fore = ColorToQuad(Fore), back = ColorToQuad(Back);
    const TPoint p = CursorToPixel(X, Y);
    // The clip rectangle is the cell itself, so a glyph larger than the cell (negative spacing)
    // cannot spill into its neighbours.
    BlitGlyph(FScreen.Pixels, *FFont, C, p.X, p.Y, FFontScale, {p.X, p.Y, FCellSize.X, FCellSize.Y}, fore,
              transparent ? nullptr : &back);
    InvalidateRect({p.X, p.Y, FCellSize.X, FCellSize.Y});
}

void TVGAWindow::FillCells(TRect R, TColor Color)
{
    // R is inclusive in cells; the pixel end comes from the cell after Right and Bottom. With 8x16
    // cells, {2, 1, 3, 1} fills 16..32 by 16..32, which is 16x16 pixels.
    TPoint a = CursorToPixel(R.Left, R.Top), b = CursorToPixel(R.Right + 1, R.Bottom + 1);
    FScreen.Pixels.fillRect({a.X, a.Y, b.X - a.X, b.Y - a.Y}, ColorToQuad(Color));
    InvalidateRect({a.X, a.Y, b.X - a.X, b.Y - a.Y});
}

// ---- text output -------------------------------------------------------------

void TVGAWindow::PutChar(std::uint8_t C)
{
    // In clip mode, a character past the clip window's right edge is dropped without advancing the
    // cursor, so every further character is dropped too until a CR or LF.
    if (WinMode == wmClip && CursorX > FClipWindow.Right)
        return;  // clipped
    // A cursor outside the grid writes nothing but still advances.
    if (CursorX >= 0 && CursorX < FColumns && CursorY >= 0 && CursorY < FRows) {
        // Only the low byte of the CGA attribute fits in the cell's high byte.
        Cell(CursorX, CursorY) = static_cast<std::uint16_t>(((FAttribInfo.CGAAttrib & 255) << 8) | C);
        DrawChar(CursorX, CursorY, C, FAttribInfo.BackColor, FAttribInfo.FrontColor);
    }
    ++CursorX;
}

// Runs after each printed character and acts only once the cursor has passed the clip window's
// right edge. Clip mode parks the cursor at Right + 1, which is what makes PutChar drop further
// characters.
void TVGAWindow::WrapRule()
{
    if (CursorX <= FClipWindow.Right)
        return;
    switch (WinMode) {
    case wmScroll:
        CursorX = FClipWindow.Left;
        NextRow();
        break;
    case wmWrap:
        CursorX = FClipWindow.Left;
        break;
    case wmClip:
        CursorX = FClipWindow.Right + 1;
        break;
    }
}

void TVGAWindow::NextRow()
{
    ++CursorY;
    if (CursorY <= FClipWindow.Bottom)
        return;
    // Wrap mode goes back to the top row without scrolling; clip mode stays on the bottom row, so
    // that row is overwritten.
    switch (WinMode) {
    case wmScroll:
        ScrollWindow();
        CursorY = FClipWindow.Bottom;
        break;
    case wmWrap:
        CursorY = FClipWindow.Top;
        break;
    case wmClip:
        CursorY = FClipWindow.Bottom;
        break;
    }
}

void TVGAWindow::ScrollWindow()
{
    // Only the clip window's columns move. Rows are copied from top to bottom so that each row
    // reads the one below it before that one is overwritten. With a one-row window the loop does
    // nothing and only the blanking remains.
    const TRect& c = FClipWindow;
    for (int y = c.Top; y < c.Bottom; ++y)
        std::copy(&Cell(c.Left, y + 1), &Cell(c.Left, y + 1) + (c.Right - c.Left + 1), &Cell(c.Left, y));
    // The freed bottom row gets spaces in the current attribute, matching the background colour
    // that scrollUp fills in.
    const auto blank = static_cast<std::uint16_t>(((FAttribInfo.CGAAttrib & 255) << 8) | ' ');
    std::fill(&Cell(c.Left, c.Bottom), &Cell(c.Left, c.Bottom) + (c.Right - c.Left + 1), blank);

    TPoint a = CursorToPixel(c.Left, c.Top), b = CursorToPixel(c.Right + 1, c.Bottom + 1);
    // The pixels scroll by exactly one cell height so they stay aligned with the cell rows moved
    // above.
    FScreen.Pixels.scrollUp({a.X, a.Y, b.X - a.X, b.Y - a.Y}, FCellSize.Y, ColorToQuad(FAttribInfo.BackColor));
    InvalidateRect({a.X, a.Y, b.X - a.X, b.Y - a.Y});
}

// Control bytes: 9 (only with ExpandTabs) pads with spaces, 10 moves down without a carriage
// return, and 13 returns to the clip window's left edge. With UseAttribute off, the text is drawn
// in attribute 7.
void TVGAWindow::StringOut(int X, int Y, std::string_view S, int Attrib)
{
    CursorGuard guard(*this);
    HideCursor();
    SetAttribute(UseAttribute ? Attrib : 7);
    CursorX = ClampX(X);
    CursorY = ClampY(Y);
    for (char ch : S) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == 9 && ExpandTabs) {
            // Always writes at least one space, then stops at the next multiple of 8 or at the
            // clip window's last column. From column 3, spaces go to columns 3-7 and the cursor
            // ends at 8.
            do
                PutChar(' ');
            while (CursorX % 8 != 0 && CursorX <= FClipWindow.Right - 1);
            WrapRule();
        } else if (c == 10) {
            NextRow();
        } else if (c == 13) {
            CursorX = FClipWindow.Left;
        } else {
            PutChar(c);
            WrapRule();
        }
    }
    // Always leaves Attrib as the current attribute, even when the text was drawn in 7, so the
    // overloads below keep using it.
    SetAttribute(Attrib);
}

void TVGAWindow::StringOut(int X, int Y, std::string_view S) { StringOut(X, Y, S, FAttribute); }

// Continues from the cursor in the current attribute.
void TVGAWindow::StringOut(std::string_view S) { StringOut(CursorX, CursorY, S, FAttribute); }

// Goes through StringOut, so a single control byte gets the same handling as in a string.
void TVGAWindow::CharOut(char Ch) { StringOut(std::string_view(&Ch, 1)); }

void TVGAWindow::DeleteChar()
{
    // Nothing happens at column 0; a backspace never moves to the previous row.
    if (CursorX <= 0)
        return;
    CursorGuard guard(*this);
    HideCursor();
    // The min brings a cursor that ran past the grid back onto the last column before that cell is
    // blanked.
    CursorX = std::min(CursorX - 1, FColumns - 1);
    CursorY = ClampY(CursorY);
    Cell(CursorX, CursorY) = static_cast<std::uint16_t>(((FAttribInfo.CGAAttrib & 255) << 8) | ' ');
    DrawChar(CursorX, CursorY, ' ', FAttribInfo.BackColor, FAttribInfo.FrontColor);
}

// Writes a raw cell value and moves the cursor there without the cursor guard. The high byte is
// decoded by GetAttribInfo under the current mode's layout.
void TVGAWindow::SetCharAttrib(int X, int Y, std::uint16_t CA)
{
    CursorX = ClampX(X);
    CursorY = ClampY(Y);
    TAttribInfo info = GetAttribInfo(CA >> 8);
    DrawChar(CursorX, CursorY, static_cast<std::uint8_t>(CA & 255), info.BackColor, info.FrontColor);
    Cell(CursorX, CursorY) = CA;
}

// Clamps each edge into the grid, then orders the corners. On an 80x25 grid, {90, 5, -3, 2}
// becomes {0, 2, 79, 5}.
TRect TVGAWindow::NormalizeTextRect(TRect R) const
{
    R.Left = ClampX(R.Left);
    R.Right = ClampX(R.Right);
    R.Top = ClampY(R.Top);
    R.Bottom = ClampY(R.Bottom);
    if (R.Left > R.Right)
        std::swap(R.Left, R.Right);
    if (R.Top > R.Bottom)
        std::swap(R.Top, R.Bottom);
    return R;
}

// Keeps each cell's character and replaces only its attribute, redrawing cell by cell.
void TVGAWindow::HighlightText(TRect R, int Attrib)
{
    TAttribInfo info = GetAttribInfo(Attrib);
    R = NormalizeTextRect(R);
    for (int y = R.Top; y <= R.Bottom; ++y)
        for (int x = R.Left; x <= R.Right; ++x) {
            auto ch = static_cast<std::uint8_t>(Cell(x, y) & 255);
            Cell(x, y) = static_cast<std::uint16_t>(((info.CGAAttrib & 255) << 8) | ch);
            DrawChar(x, y, ch, info.BackColor, info.FrontColor);
        }
}

void TVGAWindow::HighlightText(int X1, int Y1, int X2, int Y2, int Attrib)
{
    HighlightText(TRect{X1, Y1, X2, Y2}, Attrib);
}

void TVGAWindow::Clear()
{
    // Saved so that a Clear without UseAttribute blanks in attribute 7 and then gives back the
    // caller's attribute.
    const int saved = FAttribute;
    if (!UseAttribute)
        SetAttribute(7);
    {
        CursorGuard guard(*this);
        HideCursor();
        CursorX = 0;
        CursorY = 0;
        // The cursor goes home, and every cell becomes a space in the attribute's low CGA byte.
        std::fill(TextArray.begin(), TextArray.end(),
                  static_cast<std::uint16_t>(((FAttribInfo.CGAAttrib & 255) << 8) | ' '));
        FScreen.Pixels.fill(ColorToQuad(FAttribInfo.BackColor));
        Invalidate();
        SetAttribute(saved);
    }
}

// Each edge is clamped into the grid, the block is filled with the background colour, its cells
// are blanked, and the cursor is left at the block's top-left cell.
void TVGAWindow::ClearBlock(TRect Block)
{
    CursorGuard guard(*this);
    HideCursor();
    Block.Left = ClampX(Block.Left);
    Block.Right = ClampX(Block.Right);
    Block.Top = ClampY(Block.Top);
    Block.Bottom = ClampY(Block.Bottom);
    FillCells(Block, FAttribInfo.BackColor);
    const auto blank = static_cast<std::uint16_t>(((FAttribInfo.CGAAttrib & 255) << 8) | ' ');
    for (int y = Block.Top; y <= Block.Bottom; ++y)
        for (int x = Block.Left; x <= Block.Right; ++x)
            Cell(x, y) = blank;
    CursorX = Block.Left;
    CursorY = Block.Top;
}

// Each out-of-range coordinate is replaced by 0 on its own axis: (100, 3) on 80 columns reads (0,
// 3).
std::uint16_t TVGAWindow::CellAt(int X, int Y) const
{
    if (X < 0 || X >= FColumns)
        X = 0;
    if (Y < 0 || Y >= FRows)
        Y = 0;
    return TextArray[static_cast<std::size_t>(Y) * FColumns + X];
}

// One line per row with trailing spaces removed, and CRLF after every row, the last included. The
// reserve allows two extra bytes per row for the CRLF.
std::string TVGAWindow::GetBufferText() const
{
    std::string out;
    out.reserve(static_cast<std::size_t>(FRows) * (FColumns + 2));
    for (int y = 0; y < FRows; ++y) {
        std::size_t start = out.size();
        for (int x = 0; x < FColumns; ++x)
            out += static_cast<char>(TextArray[static_cast<std::size_t>(y) * FColumns + x] & 255);
        while (out.size() > start && out.back() == ' ')
            out.pop_back();
        out += "\r\n";
    }
    return out;
}

void TVGAWindow::CopyText()
{
    std::string text = GetBufferText();
    // Trimming has already happened, so a NUL at the end of a row becomes a kept trailing space.
    // The text is converted from code page 437 to UTF-8 only when a handler is set.
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (OnCopyText)
        OnCopyText(cp437ToUtf8(text));
}

// ---- clip window ----------------------------------------------------------------

void TVGAWindow::SetClipWindow(TRect R) { FClipWindow = NormalizeTextRect(R); }

// The whole grid, in inclusive cell coordinates.
void TVGAWindow::ResetClipWindow() { FClipWindow = {0, 0, FColumns - 1, FRows - 1}; }

// The attribute is set to 7 before Cursor(0, 0), whose guard then repaints the cursor.
void TVGAWindow::ResetWindowMode()
{
    ResetLineStyle();
    ResetClipWindow();
    SetAttribute(7);
    Cursor(0, 0);
}

void TVGAWindow::ResetLineStyle() { LineStyle = TLineStyle{}; }

// Not const because it sets the pen width to 1. Below 8 bits, bit 7 is masked off before the
// palette modulo, so in 4-bit mode 0x8C gives palette entry 12. Deep colours are converted from
// their packed form.
TColor TVGAWindow::VGAIndexToColor(std::uint32_t C)
{
    FScreen.Canvas.Pen.Width = 1;
    const int bits = FGraphicsMode.Bits;
    if (bits == 8)
        C &= 255;
    else if (bits < 8)
        C &= 127;  // bit 7 is the XOR flag of the line style
    switch (bits) {
    case 1: return ColorPalette[C % 2];
    case 2: return ColorPalette[C % 4];
    case 3:
    case 4: return ColorPalette[C % 16];
    case 8: return ColorPalette[C % 256];
    case 15: return Color15ToColor(C);
    case 16: return Color16ToColor(C);
    case 24:
    case 32: return Color24ToColor(C);
    default: return clBlack;
    }
}

// The reverse of VGAIndexToColor. Palette modes search for an exact match and return the first
// index found, or 0 when there is none. Below 8 bits, the pen's state is encoded back: 0x5500 puts
// pattern byte 0x55 into bits 8-15, where SetLineStyle reads it, and 0x80 marks XOR.
std::uint32_t TVGAWindow::ColorToVGAIndex(TColor C) const
{
    const int bits = FGraphicsMode.Bits;
    std::uint32_t flags = 0;
    if (bits < 8) {
        if (FScreen.Canvas.Pen.Style != psSolid)
            flags |= 0x5500;
        if ((C & 0x80) && FScreen.Canvas.Pen.Mode == pmXor)
            flags |= 0x80;
    }
    auto search = [&](std::size_t n) -> std::uint32_t {
        for (std::size_t i = 0; i < n; ++i)
            if (ColorPalette[i] == C)
                return static_cast<std::uint32_t>(i);
        return 0;
    };
    std::uint32_t value = 0;
    switch (bits) {
    case 1: value = search(2); break;
    case 2: value = search(4); break;
    case 3:
    case 4: value = search(16); break;
    case 8: value = search(256); break;
    case 15: value = ColorToColor15(C); break;
    case 16: value = ColorToColor16(C); break;
    default: value = C; break;
    }
    return value | flags;
}

namespace {

// The dash pattern of each pattern byte: runs of equal bits from bit 0,
// starting with a drawn run (0 long when bit 0 is clear).
struct DashRuns {
    // Up to nine runs are possible: 0xAA starts with an empty drawn run followed by eight one-bit
    // runs.
    std::array<std::array<int, 9>, 256> runs{};
    std::array<std::uint8_t, 256> count{};
};

// Walks bits 0 to 7, opening a new run at each change and adding one to the current run for every
// bit. 0x0F gives {4, 4}, 0x55 gives eight 1s, and 0x00 gives {0, 8}, an empty drawn run and then
// eight gaps.
constexpr DashRuns makeDashRuns()
{
    DashRuns d;
    for (int b = 0; b < 256; ++b) {
        int n = 1;
        bool drawn = true;
        for (int i = 0; i < 8; ++i) {
            const bool bit = (b >> i) & 1;
            if (bit != drawn) {
                ++n;
                drawn = bit;
            }
            ++d.runs[static_cast<std::size_t>(b)][static_cast<std::size_t>(n - 1)];
        }
        d.count[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(n);
    }
    return d;
}

// Built at compile time, so each pattern byte is a lookup with no per-call work.
constexpr DashRuns kDashRuns = makeDashRuns();

// Points in one dotted colour set the same few runs again and again:
// comparing them costs less than copying (or a library call for either).
void setRuns(std::vector<int>& to, const int* from, std::size_t n)
{
    // When equal, the vector is left as it is, so no reallocation happens.
    bool same = to.size() == n;
    for (std::size_t i = 0; same && i < n; ++i)
        same = to[i] == from[i];
    if (!same)
        to.assign(from, from + n);
}

} // namespace

// Deep modes (over 8 bits) are dotted when the value exceeds 24 bits, and the pattern byte comes
// from the top byte: 0x55FFFFFF gives pattern 0x55. Deeper modes never use XOR. At 8 bits or
// fewer, bits 8-15 hold the pattern, and bit 7 selects XOR only below 8 bits.
void TVGAWindow::SetLineStyle(std::uint32_t C)
{
    if (FGraphicsMode.Bits > 8) {
        LineStyle.Dotted = C > 0xFFFFFFu;
        LineStyle.Mode = pmCopy;
        if (C >= 0x1000000u)
            C /= 0x1000000u;
    } else {
        LineStyle.Mode = (FGraphicsMode.Bits < 8 && (C & 0x80)) ? pmXor : pmCopy;
        LineStyle.Dotted = (C & 0xFF00) != 0;
        if (LineStyle.Dotted)
            C = (C >> 8) & 255;
    }
    // A dotted line's runs of equal bits of the pattern byte; a solid line
    // has none.
    if (!LineStyle.Dotted) {
        LineStyle.Pattern.clear();
        return;
    }
    const std::size_t b = C & 255u;
    setRuns(LineStyle.Pattern, kDashRuns.runs[b].data(), kDashRuns.count[b]);
}

namespace {

// What makes a program colour plain (no dots, no XOR: the bits that must be
// clear) and how it indexes the palette, by colour depth.
struct TPlainColours {
    // A colour with any of these bits set needs the styled path.
    std::uint32_t StyleBits;
    // The mask that turns a plain colour into a palette index.
    std::uint32_t IndexMask;  // 0: not a palette mode
};

// Below 8 bits, the XOR bit 7 and the pattern bits 8-15 count as style. 8-bit mode has no XOR, so
// only bits 8-15 count. Deep modes count only the top byte, matching SetLineStyle's test for above
// 24 bits.
constexpr TPlainColours PlainColours(int Bits)
{
    switch (Bits) {
    case 1: return {0xFF80u, 1u};
    case 2: return {0xFF80u, 3u};
    case 3:
    case 4: return {0xFF80u, 15u};
    case 8: return {0xFF00u, 255u};
    default: return {Bits < 8 ? 0xFF80u : 0xFF000000u, 0u};  // deep colours: above 24 bits it is dotted
    }
}

} // namespace

void TVGAWindow::PlotPoint(int X, int Y, std::uint32_t C)
{
    // A colour without line-style bits: its pixel into the buffer, with the
    // state the calls below would leave.
    const int bits = FGraphicsMode.Bits;
    const TPlainColours plain = PlainColours(bits);
    // Any style bit falls back to SetLineStyle and DrawPoint.
    if ((C & plain.StyleBits) != 0) [[unlikely]] {
        PlotPointStyled(X, Y, C);
        return;
    }
    Pixel pixel;
    // Palette modes index directly, and 24/32 bits build an opaque pixel from the low 24 bits.
    // Only 15/16 bits go through the converter.
    if (plain.IndexMask)
        pixel = ColorToQuad(ColorPalette[C & plain.IndexMask]);
    else if (bits == 24 || bits == 32)
        pixel = 0xFF000000u | (C & 0xFFFFFFu);
    else
        pixel = ColorToQuad(VGAIndexToColor(C));
    // SetLineStyle: solid and copying.
    LineStyle.Dotted = false;
    // The line style and pen are reset to exactly what PlotPointStyled would leave for a plain
    // colour, so later lines see the same state whichever path ran.
    LineStyle.Mode = pmCopy;
    if (!LineStyle.Pattern.empty())
        LineStyle.Pattern.clear();
    // DrawPoint with ApplyLineStyle's pen.
    TPen& pen = FScreen.Canvas.Pen;
    pen.Style = psSolid;
    if (!pen.Pattern.empty())
        pen.Pattern.clear();
    pen.Mode = pmCopy;
    pen.Width = 1;
    PixelBuffer& px = FScreen.Pixels;
    // The pen position moves even when the point lies off-screen and nothing is drawn.
    FScreen.Canvas.PenPos = {X, Y};
    if (X >= 0 && Y >= 0 && X < px.width() && Y < px.height()) {
        px.row(Y)[X] = pixel;
        InvalidateRect({X, Y, 1, 1});
    }
}

// Hands the caller direct access to the pixels so it can plot many plain points without per-point
// calls. It is refused for styled colours, for 15/16-bit modes and for an empty buffer. The whole
// screen is invalidated at once because writes through T skip InvalidateRect.
bool TVGAWindow::PlainPointTarget(std::uint32_t C, TPointTarget& T)
{
    const int bits = FGraphicsMode.Bits;
    const TPlainColours plain = PlainColours(bits);
    if ((C & plain.StyleBits) != 0 || (!plain.IndexMask && bits != 24 && bits != 32) || FScreen.Pixels.empty())
        return false;
    T.Pixels = FScreen.Pixels.data();
    T.StrideBytes = static_cast<std::ptrdiff_t>(FScreen.Pixels.strideBytes());
    T.Width = FScreen.Pixels.width();
    T.Height = FScreen.Pixels.height();
    T.StyleBits = plain.StyleBits;
    T.IndexMask = plain.IndexMask;
    T.Palette = ColorPalette.data();
    T.Pen = &FScreen.Canvas.PenPos;
    Invalidate();
    return true;
}

void TVGAWindow::PlotPointStyled(int X, int Y, std::uint32_t C)
{
    // SetLineStyle must run first, since DrawPoint takes the pen from LineStyle.
    SetLineStyle(C);
    DrawPoint(X, Y, VGAIndexToColor(C));
}

// Dotted styles become a user pen with the dash runs, and anything else becomes a solid pen; the
// width is always 1.
void TVGAWindow::ApplyLineStyle(TCanvasState& Canvas, const TLineStyle& Style)
{
    if (Style.Dotted) {
        Canvas.Pen.Style = psUserStyle;
        setRuns(Canvas.Pen.Pattern, Style.Pattern.data(), Style.Pattern.size());
    } else {
        Canvas.Pen.Style = psSolid;
        Canvas.Pen.Pattern.clear();
    }
    Canvas.Pen.Mode = Style.Mode;
    Canvas.Pen.Width = 1;
}

// ---- screen graphics ----------------------------------------------------------

void TVGAWindow::MoveTo(int X, int Y) { FScreen.Canvas.PenPos = {X, Y}; }

void TVGAWindow::LineTo(int X, int Y, TColor Color)
{
    TPen& pen = FScreen.Canvas.Pen;
    pen.Color = Color;
    ApplyLineStyle(FScreen.Canvas, LineStyle);
    const TPoint from = FScreen.Canvas.PenPos;
    // Dashes apply only when ApplyLineStyle chose a user pen.
    RasterLine(FScreen.Pixels, from.X, from.Y, X, Y, ColorToQuad(Color), pen.Mode,
               pen.Style == psUserStyle ? TDashMask(pen.Pattern) : TDashMask());
    FScreen.Canvas.PenPos = {X, Y};
    // The box of both ends (kept inside the int range).
    const long long x0 = std::min(from.X, X), y0 = std::min(from.Y, Y);
    const long long x1 = std::max(from.X, X), y1 = std::max(from.Y, Y);
    const long long w = FScreen.Pixels.width(), h = FScreen.Pixels.height();
    // Both ends are inclusive, hence the +1, and the bounds are clamped in long long. From (10, 5)
    // to (3, 20) this invalidates {3, 5, 8, 16}.
    const long long cx0 = std::clamp(x0, 0LL, w), cy0 = std::clamp(y0, 0LL, h);
    const long long cx1 = std::clamp(x1 + 1, 0LL, w), cy1 = std::clamp(y1 + 1, 0LL, h);
    InvalidateRect({static_cast<int>(cx0), static_cast<int>(cy0), static_cast<int>(cx1 - cx0), static_cast<int>(cy1 - cy0)});
}

void TVGAWindow::DrawPoint(int X, int Y, TColor Color)
{
    ApplyLineStyle(FScreen.Canvas, LineStyle);
    // The point is clipped by InvalidateRect, and the pen position moves even off-screen.
    PlotPixel(FScreen.Pixels, X, Y, ColorToQuad(Color), FScreen.Canvas.Pen.Mode);
    FScreen.Canvas.PenPos = {X, Y};
    InvalidateRect({X, Y, 1, 1});
}

// Draws each character on its own at the pen position, wrapping to x 0 on the next line when a
// character would pass the right edge. LF moves down without returning, and CR returns to x 0.
void TVGAWindow::GraphicsTextOut(std::string_view S)
{
    // The canvas font in the attribute's colours; without background when
    // the colours are equal while UseAttribute is on.
    TFont font = FScreen.Canvas.Font;
    font.Color = FAttribInfo.FrontColor;
    const bool transparent = UseAttribute && FAttribInfo.FrontColor == FAttribInfo.BackColor;
    const Pixel back = ColorToQuad(FAttribInfo.BackColor);
    const int H = TextHeight(font);
    const bool italic = font.Style & fsItalic;
    TPoint& P = FScreen.Canvas.PenPos;
    for (char ch : S) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == 10) {
            P.Y = SatAdd(P.Y, H);
        } else if (c == 13) {
            P.X = 0;
        } else {
            const std::string_view one(&ch, 1);
            const int W = TextExtent(font, one).X;
            if (static_cast<long long>(P.X) + W > FScreen.Pixels.width())
                P = {0, SatAdd(P.Y, H)};
            if (italic && !transparent) {
                // The background first, from where the previous one ended, so
                // that the slanted part of a glyph is not cut by the next one.
                const int left = P == OldPenPos ? CharRectRight : P.X;
                const int right = SatAdd(P.X, CharInkWidth(font, c));
                FScreen.Pixels.fillRect({left, P.Y, static_cast<int>(std::max<long long>(0, static_cast<long long>(right) - left)), H}, back);
                CharRectRight = right;
                DrawText(FScreen.Pixels, font, P.X, P.Y, one, nullptr);
            } else {
                DrawText(FScreen.Pixels, font, P.X, P.Y, one, transparent ? nullptr : &back);
            }
            // The cell, with room for ink beyond it (slanted glyphs).
            InvalidateRect({SatAdd(P.X, -H), P.Y, SatAdd(std::max(W, CharInkWidth(font, c)), 2 * H), H});
            P.X = SatAdd(P.X, W);
            OldPenPos = P;
        }
    }
}

TColor TVGAWindow::ReadPixel(int X, int Y) const
{
    if (X < 0 || Y < 0 || X >= FScreen.Pixels.width() || Y >= FScreen.Pixels.height())
        return 0xFFFFFFFFu;
    return QuadToColor(FScreen.Pixels.row(Y)[X]);
}

// ---- geometry ---------------------------------------------------------------------

void TVGAWindow::SetImageSize(int Cols, int Rows)
{
    // Sizes below 1 become 1, which keeps ClampX and ClampY ranges valid.
    Cols = std::max(1, Cols);
    Rows = std::max(1, Rows);
    // Check before changing anything: a refused size leaves the screen as it was.
    const TPoint charSize{FFont->Width * FFontScale, FFont->Height * FFontScale};
    // Cell size is the glyph size times the scale plus spacing, at least 1. An 8x16 face with
    // spacing {-1, 0} gives 7x16 cells, so 80x25 is 560x400 pixels plus twice each gutter.
    const long long cellX = std::max(1LL, static_cast<long long>(charSize.X) + FCharSpacing.X);
    const long long cellY = std::max(1LL, static_cast<long long>(charSize.Y) + FCharSpacing.Y);
    const long long w = static_cast<long long>(Cols) * cellX + 2LL * FGutterX;
    const long long h = static_cast<long long>(Rows) * cellY + 2LL * FGutterY;
    // Thrown before any member changes, which is what lets SetGutters and SetCharSpacing roll
    // back.
    if (w > kMaxBitmapSide || h > kMaxBitmapSide)
        throw ConsoleError("Screen size too large: " + std::to_string(Cols) + " x " + std::to_string(Rows));
    FCharSize = charSize;
    FCellSize = {static_cast<int>(cellX), static_cast<int>(cellY)};
    CursorX = 0;
    CursorY = 0;
    FColumns = Cols;
    FRows = Rows;
    // Cells are zeroed here and then filled with blanks by Clear below.
    TextArray.assign(static_cast<std::size_t>(Cols) * Rows, 0);
    ResetClipWindow();
    // The screen is cleared right after: its pixels need not be kept.
    FScreen.Pixels.fill(0xFF000000u);
    FScreen.Pixels.resize(static_cast<int>(w), static_cast<int>(h), 0xFF000000u);
    // Listeners hear of the new size first; Clear then paints the background and moves the cursor
    // home.
    WindowChange();
    Clear();
}

void TVGAWindow::SetColumns(int Value)
{
    // Only an actual change resizes, since a resize clears the screen.
    if (Value != FColumns)
        SetImageSize(Value, FRows);
}

void TVGAWindow::SetRows(int Value)
{
    if (Value != FRows)
        SetImageSize(FColumns, Value);
}

void TVGAWindow::SetGutters(int X, int Y)
{
    const int oldX = FGutterX, oldY = FGutterY;
    // Negative gutters become 0.
    FGutterX = std::max(0, X);
    FGutterY = std::max(0, Y);
    try {
        // A refused size leaves the screen as it was, so restoring the old gutters is enough to
        // keep state consistent.
        SetImageSize(FColumns, FRows);
    } catch (...) {
        FGutterX = oldX;
        FGutterY = oldY;
        throw;
    }
}

void TVGAWindow::SetCharSpacing(TPoint Value)
{
    const TPoint old = FCharSpacing;
    FCharSpacing = Value;
    try {
        // As with the gutters, the old spacing is restored if the new cell size is refused.
        HandleFontChange();
    } catch (...) {
        FCharSpacing = old;
        throw;
    }
}

// A font change only needs the cell size recomputed for the same grid, which also clears the
// screen.
void TVGAWindow::HandleFontChange() { SetImageSize(FColumns, FRows); }

// ---- mode, palette, font ------------------------------------------------------------

void TVGAWindow::SetColorPalette(std::span<const TColor> P)
{
    // An empty palette is ignored; a shorter one is repeated to fill ColorPalette, so 16 entries
    // fill 256 slots as 16 copies.
    if (P.empty())
        return;
    for (std::size_t i = 0; i < ColorPalette.size(); ++i)
        ColorPalette[i] = P[i % P.size()];
}

void TVGAWindow::SetPaletteItem(int Inx, TColor C)
{
    // Indices outside 0-255 are ignored.
    if (Inx >= 0 && Inx <= 255)
        ColorPalette[static_cast<std::size_t>(Inx)] = C;
}

void TVGAWindow::SetFontType(TFontType Value)
{
    // The same type does nothing, so the screen is not cleared needlessly.
    if (Value == FFontType)
        return;
    FFontType = Value;
    switch (Value) {
    case ftCGAFont: LoadVGAFont("CGAFont", "PC8X8", 10); break;
    case ftEGAFont: LoadVGAFont("EGA-VGAFONT", "ASCII EGA", 12); break;
    case ftVGAFont: LoadVGAFont("EGA-VGAFONT", "ASCII VGA", 12); break;
    case ftNormal:
        FFont = FOwnFont;
        FFontScale = 1;
        HandleFontChange();
        break;
    }
}

// A missing resource throws. A missing face returns without changing the font or the cell size.
void TVGAWindow::LoadVGAFont(std::string_view ResName, std::string_view FontName, int /*Size*/)
{
    // Point sizes do not change a raster face's cell.
    const TFontResource* res = FindFontResource(ResName);
    if (!res)
        throw ConsoleError("Font resource not found: " + std::string(ResName));
    const TRasterFont* face = res->Face(FontName);
    if (!face)
        return;
    FFont = face;
    FFontScale = 1;
    HandleFontChange();
}

void TVGAWindow::SetFont(std::string_view Name, int Points)
{
    // Always records the face as the window's own font, but applies it only while the font type is
    // ftNormal; otherwise it takes effect on a later switch back to ftNormal.
    FOwnFont = &ResolveRasterFont(Name, Points);
    if (FFontType == ftNormal) {
        FFont = FOwnFont;
        FFontScale = 1;
        HandleFontChange();
    }
}

void TVGAWindow::SetAspectRatio(double Value)
{
    // Non-positive values fall back to 1.0.
    FAspectRatio = Value > 0 ? Value : 1.0;
    WindowChange();
}

void TVGAWindow::SetVGAMode(int Mode)
{
    // The mode's colour depth decides the palette below. Deeper modes then set their own default
    // attribute, and the others keep 7.
    SetAttribute(7);
    FGraphicsMode = GraphicsModeOrDefault(Mode);
    const TGraphicsMode& m = FGraphicsMode;
    switch (m.Bits) {
    case 1:
        SetColorPalette(VGAPalette1);
        break;
    case 2:
        // Only the first four entries of VGAPalette4 are used.
        SetColorPalette(std::span<const TColor>(VGAPalette4.data(), 4));
        break;
    case 3:
        SetColorPalette(VGAPalette8);
        break;
    case 4:
        SetColorPalette(VGAPalette16);
        break;
    case 8:
        SetColorPalette(VGAPalette256);
        break;
    case 15:
        SetColorPalette(VGAPalette256);
        SetAttribute(0x56B5);
        break;
    case 16:
        SetColorPalette(VGAPalette256);
        SetAttribute(0xAD55);
        break;
    default:
        SetColorPalette(VGAPalette256);
        SetAttribute(0xAAAAAA);
        break;
    }
    // Ratio of the mode's resolution to 4:3. 640x200 gives 2.4, which is kept, while 640x480 (1.0)
    // and 720x400 (1.35) fall below 1.5 and become square.
    FAspectRatio = static_cast<double>(m.Res.X) / m.Res.Y / (4.0 / 3.0);
    if (FAspectRatio < 1.5)
        FAspectRatio = 1.0;

    // Font and spacing: the cell aims at the size the mode names.
    FFontScale = 1;
    switch (m.CharCell) {
    case ccVariable:
        FFontType = ftNormal;
        FFont = FOwnFont;
        FCharSpacing = {0, 0};
        break;
    case cc8x8:
        FFontType = ftCGAFont;
        FFont = &FontPC8X8();
        // The 11-point size of the low-resolution text modes: 16 x 16 cells.
        if (FDoubleSize && m.Res.X < 640 && m.ModeType == mtText)
            FFontScale = 2;
        FCharSpacing = {0, 0};
        break;
    case cc8x14:
        FFontType = ftVGAFont;
        FFont = &FontVGA14();
        FCharSpacing = {-1, 0};
        break;
    case cc8x16:
        FFontType = ftVGAFont;
        FFont = &FontVGA();
        FCharSpacing = {-1, 0};
        break;
    case cc9x16:
        FFontType = ftVGAFont;
        FFont = &FontVGA();
        FCharSpacing = {0, 0};
        break;
    }
    // Rebuilds the grid with the mode's text resolution, the new font and the new spacing, which
    // also clears the screen.
    SetImageSize(m.TextRes.X, m.TextRes.Y);
}

void TVGAWindow::SaveScreenPng(const std::string& Path, bool ApplyAspect) const
{
    // The aspect ratio is applied only on request and only when it stretches the image.
    SavePng(FScreen.Pixels, Path, ApplyAspect && FAspectRatio > 1.0 ? FAspectRatio : 1.0);
}

} // namespace atov
