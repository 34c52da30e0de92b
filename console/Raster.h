#pragma once
// The console's own rasteriser over PixelBuffer: pixels, lines and raster
// glyphs with the 16 raster operations of a pen.
//
// Everything is clipped to the buffer (never to the text clip window) and
// writes opaque pixels (alpha 255). Coordinates may be any int: lines are
// clipped before they are stepped, so a line far outside costs nothing.
#include "console/Canvas.h"
#include "console/PixelBuffer.h"
#include "console/RasterFont.h"

#include <cstdint>
#include <span>
#include <vector>

namespace atov {

// Pen pixel `pen` combined with destination `dst` by `mode`, on the colour
// bits; the result is opaque.
constexpr Pixel RasterOp(TPenMode mode, Pixel pen, Pixel dst)
{
    std::uint32_t r = 0;
    switch (mode) {
    case pmBlack: r = 0; break;
    case pmWhite: r = ~0u; break;
    case pmNop: r = dst; break;
    case pmNot: r = ~dst; break;
    case pmCopy: r = pen; break;
    case pmNotCopy: r = ~pen; break;
    case pmMergePenNot: r = pen | ~dst; break;
    case pmMaskPenNot: r = pen & ~dst; break;
    case pmMergeNotPen: r = ~pen | dst; break;
    case pmMaskNotPen: r = ~pen & dst; break;
    case pmMerge: r = pen | dst; break;
    case pmNotMerge: r = ~(pen | dst); break;
    case pmMask: r = pen & dst; break;
    case pmNotMask: r = ~(pen & dst); break;
    case pmXor: r = pen ^ dst; break;
    case pmNotXor: r = ~(pen ^ dst); break;
    }
    return 0xFF000000u | (r & 0x00FFFFFFu);
}

// One pixel with a raster operation; outside the buffer nothing happens.
void PlotPixel(PixelBuffer& buf, int x, int y, Pixel pen, TPenMode mode);

// A dash pattern: which pixels of a line are drawn, one entry per pixel,
// repeating. Made from runs of drawn and skipped lengths, starting with a
// drawn run; an empty pattern (or one with nothing drawn) draws solid.
class TDashMask {
public:
    TDashMask() = default;
    explicit TDashMask(std::span<const int> runs);
    bool solid() const { return on_.empty(); }
    std::size_t size() const { return on_.size(); }
    bool on(std::size_t i) const { return on_[i % on_.size()] != 0; }

private:
    std::vector<std::uint8_t> on_;
};

// A one-pixel line from (x0, y0) towards (x1, y1), the end pixel excluded.
// The dash pattern starts at entry `dashStart` at (x0, y0) and advances one
// entry per pixel. The pixels inside the buffer are exactly those the
// unclipped line has. Returns the line's length in pixels (its steps), so
// that a polyline can carry its pattern on.
long long RasterLine(PixelBuffer& buf, int x0, int y0, int x1, int y1, Pixel pen, TPenMode mode,
                     const TDashMask& dash = {}, std::size_t dashStart = 0);

// A raster glyph with its top-left corner at (x, y), each font pixel a
// scale x scale square, drawn only inside `clip` (and the buffer). Set
// pixels take `fore`; the others take `*back`, or stay when back is null.
void BlitGlyph(PixelBuffer& buf, const TRasterFont& font, std::uint8_t c, int x, int y, int scale, TPixelRect clip,
               Pixel fore, const Pixel* back);

} // namespace atov

namespace atov {

// ---- shapes with a canvas's pen and brush -------------------------------------
//
// Each call builds an outline and an interior mask over the shape's bounds
// clipped to the buffer, then writes every covered pixel once: outline
// pixels with the pen colour, interior pixels with the brush colour (unless
// the brush is clear), both through the pen's raster operation. Pens of
// width 1 may be styled (dash 18/6, dot 3/3, dash-dot 9,6,3,6, dash-dot-dot
// 9,3,3,3,3,3 pixels; a user style gives its own runs); wider pens draw
// solid with round caps and joins; psClear draws no outline; psInsideFrame
// keeps a wide outline inside the shape's rectangle.

// Drawn/skipped runs of a width-1 pen style (empty: solid).
std::vector<int> PenStyleRuns(const TPen& Pen);

// A line from `from` to `to` with the pen: the end pixel is excluded for
// width 1, a wide pen has round caps.
void RasterPenLine(PixelBuffer& buf, const TCanvasState& c, TPoint from, TPoint to);
// Rectangle covering (x1, y1) to (x2 - 1, y2 - 1); corners in any order.
void RasterRectangle(PixelBuffer& buf, const TCanvasState& c, int x1, int y1, int x2, int y2);
// Ellipse inside the rectangle (x1, y1) to (x2 - 1, y2 - 1).
void RasterEllipse(PixelBuffer& buf, const TCanvasState& c, int x1, int y1, int x2, int y2);
// Closed polygon filled with the brush by the alternate (odd-even) rule.
void RasterPolygon(PixelBuffer& buf, const TCanvasState& c, std::span<const TPoint> pts);
// Open polyline; the last point itself is not drawn by a width-1 pen.
void RasterPolyline(PixelBuffer& buf, const TCanvasState& c, std::span<const TPoint> pts);
// Cubic Bézier curves through 1 + 3n points (flattened); other counts draw nothing.
void RasterBezier(PixelBuffer& buf, const TCanvasState& c, std::span<const TPoint> pts);

} // namespace atov
