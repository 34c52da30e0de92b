/*
 * Keeps the bitmaps a program addresses by integer handle, and performs drawing, copying, file,
 * print and font operations on them. Each method first resolves its handle through
 * GetBitmapByHandle, which throws ConsoleError for bad or freed handles. It then changes pixels or
 * canvas state and calls Touched, which fires OnScreenChanged only for the screen. When the
 * screen's size changes, OnScreenResized fires before that change notice. SaveContext and
 * RestoreContext share a single saved pen and brush across all canvases.
 */
#include "console/BitmapManager.h"

#include "console/ImageFiles.h"
#include "console/Raster.h"
#include "console/TextRender.h"
#include "platform/Errors.h"

#include <algorithm>

namespace atov {

TCanvasAttributes GetCanvasAttributes(const TCanvasState& C)
{
    TCanvasAttributes a;
    // For example, a pen at (10, 20) gives "X: 10 Y: 20".
    a.PenPosition = "X: " + std::to_string(C.PenPos.X) + " Y: " + std::to_string(C.PenPos.Y);
    a.PenWidth = std::to_string(C.Pen.Width);
    a.PenMode = PenModeName(C.Pen.Mode);
    a.LineColor = C.Pen.Color;
    a.FillColor = C.Brush.Color;
    a.FontColor = C.Font.Color;
    a.FillMode = C.Brush.Style == bsSolid ? "Filled" : "Cleared";
    a.FontSize = std::to_string(C.Font.Size);
    // Flags are appended in a fixed order, and every flag except StrikeOut is followed by a comma.
    // Bold alone gives "Bold,", and all four give "Bold,Italic,Underline,StrikeOut".
    if (C.Font.Style & fsBold)
        a.FontStyle += "Bold,";
    if (C.Font.Style & fsItalic)
        a.FontStyle += "Italic,";
    if (C.Font.Style & fsUnderline)
        a.FontStyle += "Underline,";
    if (C.Font.Style & fsStrikeOut)
        a.FontStyle += "StrikeOut";
    a.FontName = C.Font.Name;
    return a;
}

std::string PenModeName(TPenMode Mode)
{
    static const char* const names[] = {"Not", "Copy", "NotCopy", "MergePenNot", "MaskPenNot", "MergeNotPen",
                                        "MaskNotPen", "Merge", "NotMerge", "Mask", "NotMask", "XOR", "NotXOR"};
    // The names follow the enum from pmNot (3) to pmNotXor (15). For example, pmXor is 14, which
    // is index 11, "XOR". pmBlack, pmWhite and pmNop fall through to "Unknown".
    if (Mode >= pmNot && Mode <= pmNotXor)
        return names[Mode - pmNot];
    return "Unknown";
}

TBitmapManager::TBitmapManager(TBitmap& screen) : FScreen(screen) {}

void TBitmapManager::Touched(const TBitmap& BM)
{
    // Only the screen bitmap notifies; drawing on allocated bitmaps raises no callback.
    if (&BM == &FScreen && OnScreenChanged)
        OnScreenChanged();
}

int TBitmapManager::Allocate()
{
    // Handles are list positions, so the new handle equals the list size before the push. Freed
    // slots are never reused.
    FBitmaps.push_back(std::make_unique<TBitmap>());
    return static_cast<int>(FBitmaps.size()) - 1;
}

void TBitmapManager::DeAllocate(int Index)
{
    // Out-of-range indexes are ignored. A freed slot stays in the list as null, so later handles
    // keep their numbers and lookups report it as deallocated.
    if (Index >= 0 && Index < Count())
        FBitmaps[static_cast<std::size_t>(Index)].reset();
}

THandleStatus TBitmapManager::GetBitmapByHandle(int Handle, TBitmap*& BM)
{
    BM = nullptr;
    // -1 is tested before the range check, because as a negative value it would otherwise be
    // rejected as invalid.
    if (Handle == -1) {
        BM = &FScreen;
        return hsValid;
    }
    if (Handle < 0 || Handle >= Count())
        return hsInvalid;
    BM = FBitmaps[static_cast<std::size_t>(Handle)].get();
    // A null slot is one freed by DeAllocate.
    return BM ? hsValid : hsDeallocated;
}

TBitmap& TBitmapManager::GetBitmapByHandle(int Handle)
{
    TBitmap* bm = nullptr;
    switch (GetBitmapByHandle(Handle, bm)) {
    // Turns the status into a ConsoleError. For example, handle 7 with five bitmaps gives "Invalid
    // Handle: 7".
    case hsInvalid: throw ConsoleError("Invalid Handle: " + std::to_string(Handle));
    case hsDeallocated: throw ConsoleError("Deallocated Handle: " + std::to_string(Handle));
    case hsValid: break;
    }
    return *bm;
}

void TBitmapManager::Reset()
{
    // The screen is held by reference and is not in FBitmaps, so it keeps its pixels and canvas.
    // PageSink and the callbacks are kept too.
    FBitmaps.clear();
    CopyMode = TCopyMode{};
}

void TBitmapManager::SetBitmapSize(int Handle, int Width, int Height)
{
    // The handle is resolved first, so a bad handle is reported before a bad size.
    TBitmap& bm = GetBitmapByHandle(Handle);
    // The product is taken in long long so it cannot overflow int. 8192 x 8192 equals MaxPixels
    // and passes, while 16384 x 8192 is refused even though each side is within MaxSide. Zero
    // sides are accepted.
    if (Width < 0 || Height < 0 || Width > MaxSide || Height > MaxSide ||
        static_cast<long long>(Width) * Height > MaxPixels)
        throw ConsoleError("Invalid Bitmap Size: " + std::to_string(Width) + " x " + std::to_string(Height));
    bm.Pixels.resize(Width, Height, 0xFF000000u);
    // For the screen, OnScreenResized runs before Touched fires OnScreenChanged.
    if (&bm == &FScreen && OnScreenResized)
        OnScreenResized();
    Touched(bm);
}

void TBitmapManager::GetBitmapSize(int Handle, int& Width, int& Height)
{
    const TBitmap& bm = GetBitmapByHandle(Handle);
    Width = bm.Pixels.width();
    Height = bm.Pixels.height();
}

void TBitmapManager::LoadBitmap(int Handle, const std::string& FileName)
{
    TBitmap& bm = GetBitmapByHandle(Handle);
    TLoadedImage img = LoadBitmapByExtension(FileName);  // throws before anything changes
    bm.Pixels = std::move(img.Pixels);
    // A file without a resolution keeps the bitmap's previous PixelsPerMetre.
    if (img.PixelsPerMetre > 0)
        bm.PixelsPerMetre = img.PixelsPerMetre;
    // The loaded image can have any size, so a load into the screen always reports a resize.
    if (&bm == &FScreen && OnScreenResized)
        OnScreenResized();
    Touched(bm);
}

void TBitmapManager::SaveBitmap(int Handle, const std::string& FileName)
{
    const TBitmap& bm = GetBitmapByHandle(Handle);
    SaveBitmapByExtension(FileName, bm.Pixels, bm.PixelsPerMetre);
}

void TBitmapManager::CopyImage(int DestHandle, int SourceHandle, TCopyRect SourceRect, TCopyRect DestRect)
{
    TBitmap& dst = GetBitmapByHandle(DestHandle);
    // Both handles are resolved before any pixel changes; source and destination may be the same
    // bitmap.
    const TBitmap& src = GetBitmapByHandle(SourceHandle);
    const int oldW = dst.Pixels.width(), oldH = dst.Pixels.height();
    CopyPixels(dst, src, SourceRect, DestRect, CopyMode);
    // CopyPixels may change the destination's size, so a resize is reported only when the width or
    // height actually differs.
    if (&dst == &FScreen && (dst.Pixels.width() != oldW || dst.Pixels.height() != oldH) && OnScreenResized)
        OnScreenResized();
    Touched(dst);
}

void TBitmapManager::DrawImage(int DestHandle, int SourceHandle, int X, int Y)
{
    const TBitmap& src = GetBitmapByHandle(SourceHandle);
    const int w = src.Pixels.width(), h = src.Pixels.height();
    // Clamps to the int range so X + w cannot overflow. For example, X = 10 and w = 100 give X2 =
    // 110, an unscaled copy at (X, Y) that uses the current CopyMode.
    const auto far = [](long long v) { return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); };
    CopyImage(DestHandle, SourceHandle, {0, 0, w, h}, {X, Y, far(static_cast<long long>(X) + w), far(static_cast<long long>(Y) + h)});
}

void TBitmapManager::PrintImage(int SourceHandle, TCopyRect R)
{
    const TBitmap& src = GetBitmapByHandle(SourceHandle);
    // The source handle is checked before the printer, so a bad handle reports that error even
    // when no printer is set.
    if (!PageSink)
        throw ConsoleError("Printer not available");
    TBitmap page;
    page.Pixels.resize(PrintPageWidth, PrintPageHeight, 0xFFFFFFFFu);
    // The whole source is stretched into R on a white page. The copy uses a default TCopyMode,
    // whatever CopyMode holds, and the page is a local that only PageSink sees.
    CopyPixels(page, src, {0, 0, src.Pixels.width(), src.Pixels.height()}, R, TCopyMode{});
    PageSink(page.Pixels);
}

void TBitmapManager::SetPixel(int Handle, int X, int Y, TColor C)
{
    TBitmap& bm = GetBitmapByHandle(Handle);
    // Out-of-range writes are dropped without error, whereas GetPixel throws.
    if (X < 0 || Y < 0 || X >= bm.Pixels.width() || Y >= bm.Pixels.height())
        return;
    bm.Pixels.row(Y)[X] = ColorToQuad(C);
    Touched(bm);
}

TColor TBitmapManager::GetPixel(int Handle, int X, int Y)
{
    const TBitmap& bm = GetBitmapByHandle(Handle);
    if (X < 0 || Y < 0 || X >= bm.Pixels.width() || Y >= bm.Pixels.height())
        throw ConsoleError("Pixel Out Of Range: " + std::to_string(X) + ", " + std::to_string(Y));
    return QuadToColor(bm.Pixels.row(Y)[X]);
}

void TBitmapManager::ClearImage(int Handle, TColor Color)
{
    TBitmap& bm = GetBitmapByHandle(Handle);
    bm.Pixels.fill(ColorToQuad(Color));
    Touched(bm);
}

void TBitmapManager::SetPen(int Handle, int Mode, int Width, int Pattern, TColor C)
{
    // Maps the program's mode numbers 0..12 to pen modes: for example, 1 is pmXor and 2 is pmNot.
    // Numbers outside 0..12 fall back to pmCopy.
    static const TPenMode modes[] = {pmCopy,  pmXor,         pmNot,         pmNotCopy, pmNotXor,  pmMerge,      pmNotMerge,
                                     pmMergePenNot, pmMergeNotPen, pmMask, pmNotMask, pmMaskPenNot, pmMaskNotPen};
    TPen& pen = GetBitmapByHandle(Handle).Canvas.Pen;
    // Widths below 1 become 1.
    pen.Width = std::max(1, Width);
    // Patterns 0..6 select psSolid through psInsideFrame, and anything else becomes solid. So
    // psUserStyle is never chosen here, and the user pattern is cleared.
    pen.Style = Pattern >= 0 && Pattern <= 6 ? static_cast<TPenStyle>(Pattern) : psSolid;
    pen.Pattern.clear();
    // Keeps only the low 24 bits of the colour, as SetFill and SetFontColor also do.
    pen.Color = C & 0xFFFFFF;
    pen.Mode = Mode >= 0 && Mode <= 12 ? modes[Mode] : pmCopy;
}

void TBitmapManager::SetFill(int Handle, int Mode, TColor C)
{
    TBrush& brush = GetBitmapByHandle(Handle).Canvas.Brush;
    brush.Color = C & 0xFFFFFF;
    // Only mode 1 clears; every other value fills.
    brush.Style = Mode == 1 ? bsClear : bsSolid;
}

void TBitmapManager::DrawRectangle(int Handle, int X1, int Y1, int X2, int Y2)
{
    TBitmap& bm = GetBitmapByHandle(Handle);
    RasterRectangle(bm.Pixels, bm.Canvas, X1, Y1, X2, Y2);
    Touched(bm);
}

void TBitmapManager::DrawCircle(int Handle, int X, int Y, int Radius)
{
    // Passes the circle's bounding square to DrawEllipse, with each corner clamped to int. For
    // example, X = 5, Y = 5 and Radius = 10 give (-5, -5) to (15, 15).
    const auto c = [](long long v) { return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); };
    DrawEllipse(Handle, c(static_cast<long long>(X) - Radius), c(static_cast<long long>(Y) - Radius),
                c(static_cast<long long>(X) + Radius), c(static_cast<long long>(Y) + Radius));
}

void TBitmapManager::DrawEllipse(int Handle, int X1, int Y1, int X2, int Y2)
{
    TBitmap& bm = GetBitmapByHandle(Handle);
    RasterEllipse(bm.Pixels, bm.Canvas, X1, Y1, X2, Y2);
    Touched(bm);
}

void TBitmapManager::MoveTo(int Handle, int X, int Y) { GetBitmapByHandle(Handle).Canvas.PenPos = {X, Y}; }

void TBitmapManager::Lineto(int Handle, int X, int Y)
{
    TBitmap& bm = GetBitmapByHandle(Handle);
    // Draws from the stored pen position, then moves the pen to the end point, so the next Lineto
    // continues from here.
    RasterPenLine(bm.Pixels, bm.Canvas, bm.Canvas.PenPos, {X, Y});
    bm.Canvas.PenPos = {X, Y};
    Touched(bm);
}

TPoint TBitmapManager::GetPenPosition(int Handle) { return GetBitmapByHandle(Handle).Canvas.PenPos; }

void TBitmapManager::Polyline(int Handle, int Mode, std::span<const TPoint> Points)
{
    TBitmap& bm = GetBitmapByHandle(Handle);
    switch (Mode) {
    case 0:
        // In polygon mode, fewer than two points draw nothing, but the bitmap is still touched.
        if (Points.size() >= 2)
            RasterPolygon(bm.Pixels, bm.Canvas, Points);
        break;
    case 1: RasterPolyline(bm.Pixels, bm.Canvas, Points); break;
    case 2: RasterBezier(bm.Pixels, bm.Canvas, Points); break;
    // An invalid mode throws before Touched, so no change notice fires.
    default: throw ConsoleError("Invalid Mode");
    }
    Touched(bm);
}

void TBitmapManager::DoTextOut(int Handle, int X, int Y, std::string_view S)
{
    TBitmap& bm = GetBitmapByHandle(Handle);
    const Pixel back = ColorToQuad(bm.Canvas.Brush.Color);
    // The background colour is passed only when the brush is solid. With a clear brush, text is
    // drawn with no background.
    DrawText(bm.Pixels, bm.Canvas.Font, X, Y, S, bm.Canvas.Brush.Style == bsSolid ? &back : nullptr);
    Touched(bm);
}

void TBitmapManager::SetFont(int Handle, const std::string& Name) { GetBitmapByHandle(Handle).Canvas.Font.Name = Name; }

const TFont& TBitmapManager::GetFont(int Handle) { return GetBitmapByHandle(Handle).Canvas.Font; }

TFontFace TBitmapManager::GetFontFace(int Handle) { return ResolveFontFace(GetBitmapByHandle(Handle).Canvas.Font); }

void TBitmapManager::SetFontStyle(int Handle, int Size, bool Bold, bool Italic, bool Underline, bool Strike)
{
    TFont& f = GetBitmapByHandle(Handle).Canvas.Font;
    // Sizes are clamped to 1..500 points. The style bits replace the old ones rather than merging
    // with them.
    f.Size = std::clamp(Size, 1, 500);
    f.Style = (Bold ? fsBold : 0u) | (Italic ? fsItalic : 0u) | (Underline ? fsUnderline : 0u) | (Strike ? fsStrikeOut : 0u);
}

void TBitmapManager::SetFontColor(int Handle, TColor C) { GetBitmapByHandle(Handle).Canvas.Font.Color = C & 0xFFFFFF; }

void TBitmapManager::GetFontProperties(int Handle, std::string_view S, int& Width, int& Height)
{
    const TPoint e = TextExtent(GetBitmapByHandle(Handle).Canvas.Font, S);
    Width = e.X;
    Height = e.Y;
}

void TBitmapManager::CopyFont(int DestHandle, int SourceHandle)
{
    // The font is copied out before the destination is resolved, so an invalid source is reported
    // first.
    const TFont f = GetBitmapByHandle(SourceHandle).Canvas.Font;
    GetBitmapByHandle(DestHandle).Canvas.Font = f;
}

void TBitmapManager::SaveContext(TCanvasState& Canvas)
{
    // There is one slot for the whole manager, so a second SaveContext overwrites the first,
    // whichever canvas it came from. Font and pen position are not saved.
    OldPen = Canvas.Pen;
    OldBrush = Canvas.Brush;
}

void TBitmapManager::RestoreContext(TCanvasState& Canvas)
{
    // Restores whatever the last SaveContext stored, or the default pen and brush if nothing was
    // saved.
    Canvas.Pen = OldPen;
    Canvas.Brush = OldBrush;
}

} // namespace atov
