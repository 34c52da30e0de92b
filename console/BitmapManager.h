#pragma once
// TBitmapManager: the bitmaps programs address by integer handles.
//
// Handles are indexes into a list that only grows: 0, 1, 2, ... in order of
// allocation, never reused; -1 is the console screen. Each bitmap has its own
// pixels (0xAARRGGBB), canvas state (pen, brush, font) and resolution.
// Errors raise ConsoleError with fixed texts ("Invalid Handle: 7", ...).
// No toolkit: drawing goes through the rasteriser (Raster.h), text through
// TextRender.h, copies through the copy modes below.
#include "console/Canvas.h"
#include "console/TextRender.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace atov {

enum THandleStatus { hsValid, hsInvalid, hsDeallocated };

// The mode of CopyImage and DrawImage.
struct TCopyMode {
    int Mode = 0;              // 0..17, others copy as 0
    std::uint8_t Alpha = 255;  // constant opacity of modes 2 and 12
    bool PerPixel = false;     // mode 2: use the source's (premultiplied) alpha
    TColor TransColor = clBlack;  // key colour of modes 1, 11 and 12
};

// A rectangle by its corners; X2 < X1 or Y2 < Y1 mirrors a copy along that axis.
struct TCopyRect {
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// Copies `srcRect` of `src` onto `dstRect` of `dst` with `mode` (see
// CopyModes.cpp). `src` may be `dst`: the copy then reads from a snapshot.
void CopyPixels(TBitmap& dst, const TBitmap& src, TCopyRect srcRect, TCopyRect dstRect, const TCopyMode& mode);

// The page a print job gets: an A4 sheet at 300 dpi.
constexpr int PrintPageWidth = 2480, PrintPageHeight = 3508;
// Receives each printed page (installed by the run-time); empty: no printer.
using TPageSink = std::function<void(const PixelBuffer& page)>;

class TBitmapManager {
public:
    static constexpr int MaxSide = 16384;
    static constexpr long long MaxPixels = 1LL << 26;

    // `screen` is the screen bitmap (handle -1), not owned.
    explicit TBitmapManager(TBitmap& screen);

    int Allocate();
    void DeAllocate(int Index);
    THandleStatus GetBitmapByHandle(int Handle, TBitmap*& BM);
    TBitmap& GetBitmapByHandle(int Handle);
    int Count() const { return static_cast<int>(FBitmaps.size()); }
    // Free every bitmap (handles restart at 0) and reset the copy mode.
    void Reset();

    void SetBitmapSize(int Handle, int Width, int Height);
    void GetBitmapSize(int Handle, int& Width, int& Height);
    void LoadBitmap(int Handle, const std::string& FileName);
    void SaveBitmap(int Handle, const std::string& FileName);

    TCopyMode CopyMode;
    void CopyImage(int DestHandle, int SourceHandle, TCopyRect SourceRect, TCopyRect DestRect);
    void DrawImage(int DestHandle, int SourceHandle, int X, int Y);
    // The bitmap stretched into R of an A4 page handed to PageSink;
    // "Printer not available" without one.
    void PrintImage(int SourceHandle, TCopyRect R);
    TPageSink PageSink;

    void SetPixel(int Handle, int X, int Y, TColor C);
    TColor GetPixel(int Handle, int X, int Y);
    void ClearImage(int Handle, TColor Color);

    void SetPen(int Handle, int Mode, int Width, int Pattern, TColor C);
    void SetFill(int Handle, int Mode, TColor C);
    void DrawRectangle(int Handle, int X1, int Y1, int X2, int Y2);
    void DrawCircle(int Handle, int X, int Y, int Radius);
    void DrawEllipse(int Handle, int X1, int Y1, int X2, int Y2);
    void MoveTo(int Handle, int X, int Y);
    void Lineto(int Handle, int X, int Y);
    TPoint GetPenPosition(int Handle);
    // Mode 0 closed filled polygon, 1 polyline, 2 Bézier (1 + 3n points);
    // others raise "Invalid Mode".
    void Polyline(int Handle, int Mode, std::span<const TPoint> Points);

    void DoTextOut(int Handle, int X, int Y, std::string_view S);
    void SetFont(int Handle, const std::string& Name);
    // The bitmap's font (face name, points, style, colour), as 3D text takes it.
    const TFont& GetFont(int Handle);
    // The face that font resolves to: family and file (none for raster faces).
    TFontFace GetFontFace(int Handle);
    void SetFontStyle(int Handle, int Size, bool Bold, bool Italic, bool Underline, bool Strike);
    void SetFontColor(int Handle, TColor C);
    void GetFontProperties(int Handle, std::string_view S, int& Width, int& Height);
    void CopyFont(int DestHandle, int SourceHandle);

    void SaveContext(TCanvasState& Canvas);
    void RestoreContext(TCanvasState& Canvas);

    // Called after anything drew on the screen (handle -1), and after its
    // size changed.
    std::function<void()> OnScreenChanged;
    std::function<void()> OnScreenResized;

private:
    void Touched(const TBitmap& BM);
    TBitmap& FScreen;
    std::vector<std::unique_ptr<TBitmap>> FBitmaps;
    TPen OldPen;
    TBrush OldBrush;
};

} // namespace atov
