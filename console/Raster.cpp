/*
 * Rasterizes lines, text glyphs, rectangles, ellipses, polygons, polylines and Bézier curves into
 * a PixelBuffer. Thin lines and outlines go through StepLine, an integer line stepper that cuts a
 * line's step range to the buffer arithmetically before walking it. Its returned step count lets
 * dash patterns carry on across clipped parts and across segments. Most shapes are first rendered
 * into a TShapeMask covering their bounds clipped to the buffer, with interior pixels marked 1 and
 * outline pixels 2. Paint then applies the pen to 2s and the brush to 1s through the pen's raster
 * mode. Point coordinates are clamped to ±2^28 before any geometry.
 */
#include "console/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace atov {

namespace {
using i64 = long long;
using i128 = __int128;

// ceil(num / den) for den > 0.
i64 CeilDiv(i128 num, i64 den)
{
    // C++ division truncates toward zero, which is already the ceiling for negative quotients, so
    // only a positive inexact quotient is raised: CeilDiv(7, 2) = 4, CeilDiv(-7, 2) = -3.
    i128 q = num / den;
    if (num % den != 0 && num > 0)
        ++q;
    return static_cast<i64>(q);
}
} // namespace

void PlotPixel(PixelBuffer& buf, int x, int y, Pixel pen, TPenMode mode)
{
    // Pixels outside the buffer are skipped; inside, the pen is combined with the existing pixel
    // through RasterOp for the mode.
    if (x < 0 || y < 0 || x >= buf.width() || y >= buf.height())
        return;
    Pixel& p = buf.row(y)[x];
    p = RasterOp(mode, pen, p);
}

// Expands alternating drawn/gap run lengths, starting with drawn, into one flag per pixel: {3, 3}
// gives 1 1 1 0 0 0. A pattern with no drawn pixel leaves the mask empty.
TDashMask::TDashMask(std::span<const int> runs)
{
    bool drawn = true, any = false;
    for (int run : runs) {
        for (int k = 0; k < run; ++k)
            on_.push_back(drawn ? 1 : 0);
        any = any || (drawn && run > 0);
        drawn = !drawn;
    }
    if (!any)
        on_.clear();
}

// Calls f(x, y, i) for the pixels of a line inside a W x H area, i being
// the pixel's step from (x0, y0); the end pixel is excluded. Returns the
// number of steps of the whole line.
template <class F>
long long StepLine(int W, int H, int x0, int y0, int x1, int y1, F&& f)
{
    // Differences are taken in 64 bits, so lines between extreme int coordinates cannot overflow.
    const i64 dx = static_cast<i64>(x1) - x0, dy = static_cast<i64>(y1) - y0;
    const i64 adx = std::llabs(dx), ady = std::llabs(dy);
    // The axis with the larger extent advances one pixel per step, and ties go to x. For example,
    // (0,0) to (4,1) gives n = 4 and m = 1. Then f(i) = floor((2i + 4) / 8) gives 0, 0, 1, 1, so
    // the pixels are (0,0), (1,0), (2,1), (3,1).
    const bool xMajor = adx >= ady;
    // Pixel i (0 <= i < n) lies at major a0 + sa * i and minor b0 + sb * f(i),
    // f(i) = floor((2 i m + n) / (2 n)): the minor offset rounded half up.
    const i64 n = xMajor ? adx : ady, m = xMajor ? ady : adx;
    // A zero-length line draws nothing and reports 0 steps.
    if (n == 0 || W <= 0 || H <= 0)
        return n;
    const i64 a0 = xMajor ? x0 : y0, b0 = xMajor ? y0 : x0;
    const int sa = (xMajor ? dx : dy) < 0 ? -1 : 1, sb = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const i64 aSize = xMajor ? W : H, bSize = xMajor ? H : W;

    // Steps whose major coordinate is inside the area.
    i64 lo = 0, hi = n - 1;
    // Limits i so that a0 + sa*i stays in 0..aSize-1, in either direction.
    if (sa > 0) {
        lo = std::max(lo, -a0);
        hi = std::min(hi, aSize - 1 - a0);
    } else {
        lo = std::max(lo, a0 - (aSize - 1));
        hi = std::min(hi, a0);
    }
    if (lo > hi)
        return n;
    // Then those whose minor offset f(i) (never decreasing) is inside too.
    const i64 flo = sb > 0 ? -b0 : b0 - (bSize - 1);
    const i64 fhi = sb > 0 ? bSize - 1 - b0 : b0;
    // f(i) is never negative, so a negative upper limit excludes every step.
    if (fhi < 0)
        return n;
    // With m = 0 the minor coordinate stays at b0, so it is inside for all steps or for none.
    if (m == 0) {
        if (flo > 0)
            return n;
    } else {
        // Since f never decreases, each limit on f becomes one bound on i, computed exactly in 128
        // bits.
        if (flo > 0)  // smallest i with 2 i m + n >= 2 n flo
            lo = std::max(lo, CeilDiv(static_cast<i128>(2) * n * flo - n, 2 * m));
        if (fhi < m)  // largest i with 2 i m + n < 2 n (fhi + 1)
            hi = std::min(hi, CeilDiv(static_cast<i128>(2) * n * (fhi + 1) - n, 2 * m) - 1);
    }
    if (lo > hi)
        return n;

    // The first step's floor and remainder are found once by division; after that the loop only
    // adds.
    const i128 start = static_cast<i128>(2) * lo * m + n;
    i64 fm = static_cast<i64>(start / (2 * n));
    i64 rem = static_cast<i64>(start % (2 * n));
    const i64 twoN = 2 * n, twoM = 2 * m;
    // Because m <= n, adding 2m pushes the remainder past 2n at most once per step, so fm grows by
    // 0 or 1.
    for (i64 i = lo; i <= hi; ++i) {
        const i64 a = a0 + sa * i, b = b0 + sb * fm;
        const int x = static_cast<int>(xMajor ? a : b), y = static_cast<int>(xMajor ? b : a);
        // The unsigned casts test 0 <= x < W and 0 <= y < H with one comparison each.
        if (static_cast<unsigned>(x) < static_cast<unsigned>(W) && static_cast<unsigned>(y) < static_cast<unsigned>(H))
            f(x, y, i);
        rem += twoM;
        if (rem >= twoN) {
            rem -= twoN;
            ++fm;
        }
    }
    // The count covers the whole line, not just the drawn part, so callers can carry a dash phase
    // past clipped pixels.
    return n;
}

long long RasterLine(PixelBuffer& buf, int x0, int y0, int x1, int y1, Pixel pen, TPenMode mode, const TDashMask& dash,
                     std::size_t dashStart)
{
    // In copy mode, the solid fast path writes the pen with its alpha byte forced to 0xFF instead
    // of calling RasterOp.
    const Pixel copy = 0xFF000000u | pen;
    if (dash.solid()) {
        if (mode == pmCopy)
            return StepLine(buf.width(), buf.height(), x0, y0, x1, y1,
                            [&](int x, int y, i64) { buf.row(y)[x] = copy; });
        return StepLine(buf.width(), buf.height(), x0, y0, x1, y1, [&](int x, int y, i64) {
            Pixel& p = buf.row(y)[x];
            p = RasterOp(mode, pen, p);
        });
    }
    const std::size_t size = dash.size();
    return StepLine(buf.width(), buf.height(), x0, y0, x1, y1, [&](int x, int y, i64 i) {
        // The dash is indexed by the step along the whole line, offset by dashStart, so clipping
        // does not shift the pattern.
        if (dash.on(dashStart + static_cast<std::size_t>(i % static_cast<i64>(size)))) {
            Pixel& p = buf.row(y)[x];
            p = RasterOp(mode, pen, p);
        }
    });
}

void BlitGlyph(PixelBuffer& buf, const TRasterFont& font, std::uint8_t c, int x, int y, int scale, TPixelRect clip,
               Pixel fore, const Pixel* back)
{
    // Scales below 1 are treated as 1.
    scale = std::max(1, scale);
    // The clip rectangle is cut to the buffer in 64 bits, and every pixel of the result is
    // visited. With a background, each of those pixels is written, not only the glyph's cell.
    const i64 x0 = std::max<i64>(0, clip.X), y0 = std::max<i64>(0, clip.Y);
    const i64 x1 = std::min<i64>(buf.width(), static_cast<i64>(clip.X) + clip.W);
    const i64 y1 = std::min<i64>(buf.height(), static_cast<i64>(clip.Y) + clip.H);
    // At most 9 columns: 8 from the glyph byte and an optional ninth.
    const int glyphW = std::min(font.Width, 9);
    const unsigned char* glyph = font.Glyph(c);
    // With NinthColumn set, codes 0xC0..0xDF repeat their eighth column in a ninth.
    const bool ninth = font.NinthColumn && c >= 0xC0 && c <= 0xDF;
    for (i64 py = y0; py < y1; ++py) {
        const i64 gy = py - y;
        // Bits of this glyph row, the ninth column below bit 7.
        unsigned bits = 0;
        if (gy >= 0 && gy / scale < font.Height) {
            // The glyph byte moves to bits 8..1 so bit 0 can hold the ninth column, a copy of the
            // byte's lowest bit. At scale 2, rows py - y = 4 and 5 both use glyph row 2.
            bits = static_cast<unsigned>(glyph[gy / scale]) << 1;
            if (ninth)
                bits |= (bits >> 1) & 1;
        }
        Pixel* row = buf.row(static_cast<int>(py));
        for (i64 px = x0; px < x1; ++px) {
            const i64 gx = px - x;
            // Glyph column c is bit 8 - c: column 0 is the byte's top bit, and column 8 is the
            // ninth column.
            const bool on = gx >= 0 && gx / scale < glyphW && ((bits >> (8 - gx / scale)) & 1);
            if (on)
                row[px] = fore;
            else if (back)
                row[px] = *back;
        }
    }
}

} // namespace atov

namespace atov {

namespace {

// Coverage of one shape over a window of the buffer: 0 nothing, 1 interior,
// 2 outline. The window is the shape's bounds clipped to the buffer, so a
// shape never costs more than the buffer's area.
class TShapeMask {
public:
    // The window runs from the floor of the lower bound to the floor of the upper bound plus one,
    // clamped to the buffer. Bounds -3.5..10.2 on an 8-pixel-wide buffer give X0 = 0, X1 = 8. A
    // window of no pixels leaves the mask empty.
    TShapeMask(const PixelBuffer& buf, double x0, double y0, double x1, double y1)
        : bw_(buf.width()), bh_(buf.height())
    {
        auto clampTo = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi))); };
        X0 = clampTo(std::floor(x0), bw_);
        Y0 = clampTo(std::floor(y0), bh_);
        X1 = clampTo(std::floor(x1) + 1, bw_);  // exclusive
        Y1 = clampTo(std::floor(y1) + 1, bh_);
        if (X1 > X0 && Y1 > Y0)
            m_.assign(static_cast<std::size_t>(X1 - X0) * (Y1 - Y0), 0);
    }
    bool empty() const { return m_.empty(); }
    int top() const { return Y0; }
    int bottom() const { return Y1; }  // exclusive

    // There is no bounds check, so x and y must lie in the window.
    std::uint8_t& at(int x, int y) { return m_[static_cast<std::size_t>(y - Y0) * (X1 - X0) + (x - X0)]; }
    std::uint8_t get(int x, int y) const
    {
        if (x < X0 || x >= X1 || y < Y0 || y >= Y1)
            return 0;
        return m_[static_cast<std::size_t>(y - Y0) * (X1 - X0) + (x - X0)];
    }
    // Pixels xa..xb (inclusive, real bounds rounded inwards) of row y.
    void span(int y, double xa, double xb, std::uint8_t v)
    {
        // This also rejects NaN bounds and an untouched HUGE_VAL / -HUGE_VAL pair. Pixel x is
        // covered when xa <= x <= xb. Marks only rise, so an outline (2) is never lowered to
        // interior (1).
        if (y < Y0 || y >= Y1 || !(xa <= xb))
            return;
        const double lo = std::max(std::ceil(xa), static_cast<double>(X0));
        const double hi = std::min(std::floor(xb), static_cast<double>(X1 - 1));
        if (lo > hi)
            return;
        std::uint8_t* row = &at(static_cast<int>(lo), y);
        for (int x = static_cast<int>(lo); x <= static_cast<int>(hi); ++x, ++row)
            *row = std::max(*row, v);
    }
    void plot(int x, int y, std::uint8_t v)
    {
        if (x >= X0 && x < X1 && y >= Y0 && y < Y1)
            at(x, y) = std::max(at(x, y), v);
    }
    // A segment of a round pen of radius r: the pixels whose centres lie
    // within r of the segment, as one interval per row.
    void capsule(double ax, double ay, double bx, double by, double r, std::uint8_t v)
    {
        // Only rows within r of the segment's vertical extent can meet it, cut to the window.
        const int ya = static_cast<int>(std::max(std::ceil(std::min(ay, by) - r), static_cast<double>(Y0)));
        const int yb = static_cast<int>(std::min(std::floor(std::max(ay, by) + r), static_cast<double>(Y1 - 1)));
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy, len = std::sqrt(len2);
        for (int y = ya; y <= yb; ++y) {
            // A capsule is convex, so each row meets it in one interval: the union of the two end
            // discs and the band along the segment.
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            auto disc = [&](double cx, double cy) {
                const double d = y - cy;
                if (std::fabs(d) <= r) {
                    const double h = std::sqrt(r * r - d * d);
                    lo = std::min(lo, cx - h);
                    hi = std::max(hi, cx + h);
                }
            };
            disc(ax, ay);
            disc(bx, by);
            if (len2 > 0) {
                // 0 <= ((x - ax) dx + (y - ay) dy) / len2 <= 1 and
                // |(-(x - ax) dy + (y - ay) dx) / len| <= r, both linear in x.
                double l = -HUGE_VAL, h = HUGE_VAL;
                // Narrows l..h to the x where vmin <= k x + c0 <= vmax. With k = 0, the row meets
                // the bound for all x or for none, and none is marked by l = HUGE_VAL.
                auto limit = [&](double k, double c0, double vmin, double vmax) {  // vmin <= k x + c0 <= vmax
                    if (k == 0) {
                        if (c0 < vmin || c0 > vmax)
                            l = HUGE_VAL;
                        return;
                    }
                    double p = (vmin - c0) / k, q = (vmax - c0) / k;
                    if (p > q)
                        std::swap(p, q);
                    l = std::max(l, p);
                    h = std::min(h, q);
                };
                // The projection parameter of (x, y) onto the segment must lie in 0..1.
                limit(dx / len2, (-ax * dx + (y - ay) * dy) / len2, 0.0, 1.0);
                // The signed distance of (x, y) from the segment's line must lie within r.
                limit(-dy / len, (ax * dy + (y - ay) * dx) / len, -r, r);
                if (l <= h) {
                    lo = std::min(lo, l);
                    hi = std::max(hi, h);
                }
            }
            span(y, lo, hi, v);
        }
    }
    // Interior pixels that border on a pixel outside the shape (4-neighbours)
    // become the outline.
    void outlineBoundary()
    {
        std::vector<std::uint8_t> copy = m_;
        auto inside = [&](int x, int y) {
            if (x < X0 || x >= X1 || y < Y0 || y >= Y1)
                return false;  // beyond the window: outside the shape or the buffer
            return copy[static_cast<std::size_t>(y - Y0) * (X1 - X0) + (x - X0)] != 0;
        };
        for (int y = Y0; y < Y1; ++y)
            for (int x = X0; x < X1; ++x) {
                if (!inside(x, y))
                    continue;
                // A neighbour beyond the buffer does not make an edge.
                auto out = [&](int nx, int ny) {
                    // Neighbours beyond the window but inside the buffer count as outside, so the
                    // window needs a one-pixel margin around the shape. A shape cut by the
                    // buffer's edge gets no outline along that edge.
                    if (nx < 0 || ny < 0 || nx >= bw_ || ny >= bh_)
                        return false;
                    return !inside(nx, ny);
                };
                if (out(x - 1, y) || out(x + 1, y) || out(x, y - 1) || out(x, y + 1))
                    at(x, y) = 2;
            }
    }
    // Outline marks take the pen, and interior marks take the brush when one is given, both
    // through RasterOp with the pen's mode; unmarked pixels are left alone.
    void paint(PixelBuffer& buf, Pixel pen, const Pixel* brush, TPenMode mode) const
    {
        for (int y = Y0; y < Y1; ++y) {
            Pixel* row = buf.row(y);
            const std::uint8_t* m = &m_[static_cast<std::size_t>(y - Y0) * (X1 - X0)];
            for (int x = X0; x < X1; ++x, ++m) {
                if (*m == 2)
                    row[x] = RasterOp(mode, pen, row[x]);
                else if (*m == 1 && brush)
                    row[x] = RasterOp(mode, *brush, row[x]);
            }
        }
    }

    // Window bounds in buffer pixels; X1 and Y1 are exclusive.
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;

private:
    // The buffer's size, used by outlineBoundary's edge rule.
    int bw_, bh_;
    std::vector<std::uint8_t> m_;
};

// Widths of 1, 0 or less all draw with the 1-pixel line stepper.
bool ThinPen(const TPen& p) { return p.Width <= 1; }
// Half the width, at least 0.5: width 5 gives 2.5.
double PenRadius(const TPen& p) { return std::max(1, p.Width) / 2.0; }

// The outline of a closed or open path with a width-1 pen (styled), into the
// mask: every segment ends before its end point, the pattern runs on.
void ThinPath(TShapeMask& mask, const TPen& pen, std::span<const TPoint> pts, bool closed, int W, int H)
{
    const TDashMask dash(PenStyleRuns(pen));
    std::size_t pos = 0;
    const std::size_t n = pts.size();
    // Open paths join n points with n - 1 segments; closed ones add the segment back to pts[0].
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t k = 0; k < segments; ++k) {
        const TPoint a = pts[k], b = pts[(k + 1) % n];
        // Each segment excludes its end point, which the next segment draws as its start, so each
        // corner is plotted once.
        const long long steps = StepLine(W, H, a.X, a.Y, b.X, b.Y, [&](int x, int y, i64 i) {
            if (dash.solid() || dash.on(pos + static_cast<std::size_t>(i % static_cast<i64>(dash.size()))))
                mask.plot(x, y, 2);
        });
        // The pattern position advances by the segment's full step count, modulo the pattern. With
        // {3, 3} (6 flags), a 10-step segment moves pos by 4.
        if (!dash.solid())
            pos = (pos + static_cast<std::size_t>(steps % static_cast<long long>(dash.size()))) % dash.size();
    }
}

void WidePath(TShapeMask& mask, double r, std::span<const TPoint> pts, bool closed)
{
    const std::size_t n = pts.size();
    // A single point becomes a round dot of radius r.
    if (n == 1)
        mask.capsule(pts[0].X, pts[0].Y, pts[0].X, pts[0].Y, r, 2);
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t k = 0; k < segments; ++k) {
        const TPoint a = pts[k], b = pts[(k + 1) % n];
        mask.capsule(a.X, a.Y, b.X, b.Y, r, 2);
    }
}

// Bounding box of the points, widened by grow on every side. With no points, x0 stays HUGE_VAL,
// which leaves the mask built from it empty.
template <class Range>
void Bounds(const Range& pts, double grow, double& x0, double& y0, double& x1, double& y1)
{
    x0 = y0 = HUGE_VAL;
    x1 = y1 = -HUGE_VAL;
    for (const TPoint& p : pts) {
        x0 = std::min(x0, static_cast<double>(p.X));
        y0 = std::min(y0, static_cast<double>(p.Y));
        x1 = std::max(x1, static_cast<double>(p.X));
        y1 = std::max(y1, static_cast<double>(p.Y));
    }
    x0 -= grow;
    y0 -= grow;
    x1 += grow;
    y1 += grow;
}

void Paint(PixelBuffer& buf, const TCanvasState& c, const TShapeMask& mask, bool fill)
{
    const Pixel pen = ColorToQuad(c.Pen.Color), brush = ColorToQuad(c.Brush.Color);
    // The brush applies only when the shape is filled and the brush style is bsSolid; otherwise
    // interior marks stay unpainted.
    mask.paint(buf, pen, fill && c.Brush.Style == bsSolid ? &brush : nullptr, c.Pen.Mode);
}

// Fill rows of an ellipse with centre (cx, cy) and radii (a, b), in pixel
// centre coordinates.
void EllipseRows(TShapeMask& mask, double cx, double cy, double a, double b, std::uint8_t v)
{
    // Negative radii, as left by pens wider than the shape, mark nothing.
    if (a < 0 || b < 0)
        return;
    // Rows whose y lies within b of cy, cut to the window.
    const int ya = static_cast<int>(std::max(std::ceil(cy - b), static_cast<double>(mask.Y0)));
    const int yb = static_cast<int>(std::min(std::floor(cy + b), static_cast<double>(mask.Y1 - 1)));
    for (int y = ya; y <= yb; ++y) {
        // With b = 0, only the row at cy is marked, when cy is a whole number, across its full
        // width a.
        const double d = b > 0 ? (y - cy) / b : 0.0;
        if (d * d > 1.0)
            continue;
        const double h = a * std::sqrt(1.0 - d * d);
        mask.span(y, cx - h, cx + h, v);
    }
}

// Coordinates far beyond any buffer are pulled in so that the arithmetic
// stays exact; what lies outside is clipped anyway.
int Tame(long long v) { return static_cast<int>(std::clamp<long long>(v, -(1LL << 28), 1LL << 28)); }

// Points of an ellipse outline, for styled thin pens.
std::vector<TPoint> EllipsePolygon(double cx, double cy, double a, double b)
{
    // About two points per unit of a + b, at least 8 and at most 4096: a = b = 10 gives 40 points.
    const int n = std::clamp(static_cast<int>((a + b) * 2), 8, 4096);
    std::vector<TPoint> pts;
    pts.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double t = 2 * M_PI * k / n;
        // Each point is clamped to ±2^28 so later integer arithmetic on coordinates stays far from
        // int overflow.
        pts.push_back({Tame(std::llround(cx + a * std::cos(t))), Tame(std::llround(cy + b * std::sin(t)))});
    }
    return pts;
}


} // namespace

// Drawn and gap lengths in pixels for the fixed styles, and the pen's own pattern for psUserStyle.
// Every other style gets an empty list, which the shape functions draw unbroken.
std::vector<int> PenStyleRuns(const TPen& Pen)
{
    switch (Pen.Style) {
    case psDash: return {18, 6};
    case psDot: return {3, 3};
    case psDashDot: return {9, 6, 3, 6};
    case psDashDotDot: return {9, 3, 3, 3, 3, 3};
    case psUserStyle: return Pen.Pattern;
    default: return {};
    }
}

void RasterPenLine(PixelBuffer& buf, const TCanvasState& c, TPoint from, TPoint to)
{
    const TPen& pen = c.Pen;
    // psClear draws no line at all.
    if (pen.Style == psClear)
        return;
    // Thin pens use the stepper directly, so the end point is not drawn.
    if (ThinPen(pen)) {
        RasterLine(buf, from.X, from.Y, to.X, to.Y, ColorToQuad(pen.Color), pen.Mode, TDashMask(PenStyleRuns(pen)));
        return;
    }
    // A wide pen draws a capsule of radius PenRadius between the clamped end points, with round
    // ends and no brush.
    const TPoint pts[2] = {{Tame(from.X), Tame(from.Y)}, {Tame(to.X), Tame(to.Y)}};
    const double r = PenRadius(pen);
    double x0, y0, x1, y1;
    // One pixel beyond the pen's reach keeps the window edge from cutting the capsule's rounding.
    Bounds(pts, r + 1, x0, y0, x1, y1);
    TShapeMask mask(buf, x0, y0, x1, y1);
    if (mask.empty())
        return;
    WidePath(mask, r, pts, false);
    Paint(buf, c, mask, false);
}

void RasterRectangle(PixelBuffer& buf, const TCanvasState& c, int x1, int y1, int x2, int y2)
{
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    // x2 and y2 are exclusive, so the rectangle covers x1..x2-1 by y1..y2-1; zero width or height
    // draws nothing.
    if (x2 <= x1 || y2 <= y1)
        return;
    // The covered pixels, in pixel-centre coordinates; edges far outside are
    // pulled in, but stay outside by more than the pen's reach.
    const TPen& pen = c.Pen;
    const bool wide = !ThinPen(pen) && pen.Style != psClear;
    // Edges are clamped to 2 pixels outside the buffer (plus the pen radius for wide pens). An
    // outline on a clamped edge therefore stays off-screen, and the row loops stay bounded by the
    // buffer size. With width 100, x1 = -1000000 and a thin pen, L = -2.
    const long long margin = (wide ? static_cast<long long>(PenRadius(pen)) : 0) + 2;
    const long long L = std::max<long long>(x1, -margin), T = std::max<long long>(y1, -margin);
    const long long R = std::min<long long>(static_cast<long long>(x2) - 1, buf.width() - 1 + margin);
    const long long B = std::min<long long>(static_cast<long long>(y2) - 1, buf.height() - 1 + margin);
    if (L > R || T > B)
        return;
    // Centred wide pens reach PenRadius beyond the edges; inside-frame and thin pens stay within
    // the rectangle.
    const double grow = wide && pen.Style != psInsideFrame ? PenRadius(pen) + 1 : 0;
    TShapeMask mask(buf, L - grow, T - grow, R + grow, B + grow);
    if (mask.empty())
        return;
    // The interior is marked first, and the outline marks then raise its border pixels to 2.
    for (long long y = T; y <= B; ++y)
        mask.span(static_cast<int>(y), static_cast<double>(L), static_cast<double>(R), 1);
    if (pen.Style == psClear) {
        // no outline
    } else if (!wide) {
        const std::vector<int> runs = PenStyleRuns(pen);
        // A solid thin outline is the rectangle's border pixels: columns L and R and rows T and B.
        if (runs.empty()) {
            for (long long y = std::max(T, 0LL); y <= std::min<long long>(B, buf.height()); ++y)
                for (long long x : {L, R})
                    mask.plot(static_cast<int>(x), static_cast<int>(y), 2);
            for (long long x = std::max(L, 0LL); x <= std::min<long long>(R, buf.width()); ++x)
                for (long long y : {T, B})
                    mask.plot(static_cast<int>(x), static_cast<int>(y), 2);
        } else {
            // A styled outline follows the unclamped corners so the dash pattern starts at (x1,
            // y1) whatever the clipping; StepLine clips the rest.
            const TPoint pts[4] = {{x1, y1}, {x2 - 1, y1}, {x2 - 1, y2 - 1}, {x1, y2 - 1}};
            ThinPath(mask, pen, pts, true, buf.width(), buf.height());
        }
    } else if (pen.Style == psInsideFrame) {
        // An inside-frame pen fills a band of Width pixels inside each edge. With x1 = 10, x2 = 50
        // and Width 3, that is columns 10..12 and 47..49, plus the top and bottom 3 rows in full.
        const long long w = pen.Width;
        for (long long y = T; y <= B; ++y) {
            const bool band = y < static_cast<long long>(y1) + w || y > static_cast<long long>(y2) - 1 - w;
            if (band)
                mask.span(static_cast<int>(y), static_cast<double>(L), static_cast<double>(R), 2);
            else {
                mask.span(static_cast<int>(y), static_cast<double>(L), std::min<double>(R, static_cast<double>(x1) + w - 1), 2);
                mask.span(static_cast<int>(y), std::max<double>(L, static_cast<double>(x2) - w), static_cast<double>(R), 2);
            }
        }
    } else {
        // A centred wide pen runs a closed round-pen path through the clamped corner pixels.
        const TPoint pts[4] = {{static_cast<int>(L), static_cast<int>(T)}, {static_cast<int>(R), static_cast<int>(T)},
                               {static_cast<int>(R), static_cast<int>(B)}, {static_cast<int>(L), static_cast<int>(B)}};
        WidePath(mask, PenRadius(pen), pts, true);
    }
    Paint(buf, c, mask, true);
}

void RasterEllipse(PixelBuffer& buf, const TCanvasState& c, int x1, int y1, int x2, int y2)
{
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    if (x2 <= x1 || y2 <= y1)
        return;
    // Pixel (x, y) is inside when its centre lies in the ellipse inscribed in
    // the rectangle's edges: centre and radii in pixel-centre coordinates.
    const double cx = (static_cast<double>(x1) + x2) / 2 - 0.5, cy = (static_cast<double>(y1) + y2) / 2 - 0.5;
    // For example, x1 = 0 and x2 = 10 give cx = 4.5 and a = 5, so a full row spans -0.5..9.5,
    // which is pixels 0..9.
    const double a = (static_cast<double>(x2) - x1) / 2, b = (static_cast<double>(y2) - y1) / 2;
    const TPen& pen = c.Pen;
    const bool wide = !ThinPen(pen) && pen.Style != psClear;
    const double r = wide ? PenRadius(pen) : 0;
    // Thin pens still get a one-pixel margin so outlineBoundary sees outside pixels around the
    // ellipse.
    const double grow = wide && pen.Style != psInsideFrame ? r + 1 : 1;
    TShapeMask mask(buf, cx - a - grow, cy - b - grow, cx + a + grow, cy + b + grow);
    if (mask.empty())
        return;
    if (!wide) {
        // Thin pens mark the filled ellipse, then outline it with its boundary pixels (solid pen)
        // or a traced polygon (styled pen).
        EllipseRows(mask, cx, cy, a, b, 1);
        if (pen.Style != psClear) {
            const std::vector<int> runs = PenStyleRuns(pen);
            if (runs.empty()) {
                mask.outlineBoundary();
            } else {
                // Radii reduced by 0.5 keep the traced outline on the ellipse's outermost pixels.
                const std::vector<TPoint> pts = EllipsePolygon(cx, cy, a - 0.5, b - 0.5);
                ThinPath(mask, pen, pts, true, buf.width(), buf.height());
            }
        }
    } else if (pen.Style == psInsideFrame) {
        const double w = pen.Width;
        // For an inside-frame pen, the whole ellipse is outline, then the ellipse shrunk by Width
        // on both radii is set back to interior.
        EllipseRows(mask, cx, cy, a, b, 2);
        // The inner window, cx ± (a + 1), lies inside mask's window because grow is at least 1,
        // which the unchecked at() below relies on.
        TShapeMask inner(buf, cx - a - 1, cy - b - 1, cx + a + 1, cy + b + 1);
        if (!inner.empty()) {
            EllipseRows(inner, cx, cy, a - w, b - w, 1);
            // Plain assignment, not the raising plot, so inner pixels drop from outline to
            // interior.
            for (int y = inner.Y0; y < inner.Y1; ++y)
                for (int x = inner.X0; x < inner.X1; ++x)
                    if (inner.get(x, y) == 1)
                        mask.at(x, y) = 1;
        }
    } else {
        // A centred wide pen marks outline out to r - 0.5 beyond the ellipse and interior inside r
        // + 0.5 of its edge. With a = 20 and Width 4 (r = 2), the outline radius is 21.5 and the
        // interior radius 17.5.
        EllipseRows(mask, cx, cy, a + r - 0.5, b + r - 0.5, 2);
        TShapeMask inner(buf, cx - a - 1, cy - b - 1, cx + a + 1, cy + b + 1);
        if (!inner.empty()) {
            EllipseRows(inner, cx, cy, a - r - 0.5, b - r - 0.5, 1);
            for (int y = inner.Y0; y < inner.Y1; ++y)
                for (int x = inner.X0; x < inner.X1; ++x)
                    if (inner.get(x, y) == 1)
                        mask.at(x, y) = 1;
        }
    }
    Paint(buf, c, mask, true);
}

void RasterPolygon(PixelBuffer& buf, const TCanvasState& c, std::span<const TPoint> in)
{
    // Fewer than two points draw nothing.
    if (in.size() < 2)
        return;
    std::vector<TPoint> pts(in.begin(), in.end());
    for (TPoint& p : pts)
        p = {Tame(p.X), Tame(p.Y)};
    const TPen& pen = c.Pen;
    const bool wide = !ThinPen(pen) && pen.Style != psClear;
    double x0, y0, x1, y1;
    Bounds(pts, (wide ? PenRadius(pen) : 0) + 1, x0, y0, x1, y1);
    TShapeMask mask(buf, x0, y0, x1, y1);
    if (mask.empty())
        return;
    // Alternate fill: a pixel is inside when its centre (x + 0.5, y + 0.5)
    // lies inside an odd number of times.
    std::vector<double> xs;
    // Even-odd scanline fill, sampled at pixel centres.
    const std::size_t n = pts.size();
    for (int y = mask.Y0; y < mask.Y1; ++y) {
        const double sy = y + 0.5;
        xs.clear();
        for (std::size_t k = 0; k < n; ++k) {
            const TPoint a = pts[k], b = pts[(k + 1) % n];
            // An edge counts when exactly one end has y <= sy, so a vertex shared by two edges is
            // counted once and horizontal edges never count.
            if ((a.Y <= sy) == (b.Y <= sy))
                continue;
            // x where the edge crosses sy.
            xs.push_back(a.X + (sy - a.Y) * (static_cast<double>(b.X) - a.X) / (static_cast<double>(b.Y) - a.Y));
        }
        std::sort(xs.begin(), xs.end());
        // Pairs of sorted crossings bound the inside, and pixel x is filled when x + 0.5 lies in
        // [xs[k], xs[k+1]). Crossings at 2.0 and 6.0 fill pixels 2..5.
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2)
            mask.span(y, std::ceil(xs[k] - 0.5), std::ceil(xs[k + 1] - 0.5) - 1, 1);
    }
    // The outline is marked over the fill, raising border pixels to 2.
    if (pen.Style != psClear) {
        if (wide)
            WidePath(mask, PenRadius(pen), pts, true);
        else
            ThinPath(mask, pen, pts, true, buf.width(), buf.height());
    }
    Paint(buf, c, mask, true);
}

void RasterPolyline(PixelBuffer& buf, const TCanvasState& c, std::span<const TPoint> in)
{
    const TPen& pen = c.Pen;
    // A polyline has no fill, so a clear pen leaves nothing to draw.
    if (in.size() < 2 || pen.Style == psClear)
        return;
    std::vector<TPoint> pts(in.begin(), in.end());
    for (TPoint& p : pts)
        p = {Tame(p.X), Tame(p.Y)};
    const bool wide = !ThinPen(pen);
    double x0, y0, x1, y1;
    Bounds(pts, (wide ? PenRadius(pen) : 0) + 1, x0, y0, x1, y1);
    TShapeMask mask(buf, x0, y0, x1, y1);
    if (mask.empty())
        return;
    if (wide)
        WidePath(mask, PenRadius(pen), pts, false);
    else
        ThinPath(mask, pen, pts, false, buf.width(), buf.height());
    Paint(buf, c, mask, false);
}

void RasterBezier(PixelBuffer& buf, const TCanvasState& c, std::span<const TPoint> pts)
{
    // Needs 3k + 1 points: a start point and three more per cubic segment, each segment starting
    // at the previous one's end.
    if (pts.size() < 4 || (pts.size() - 1) % 3 != 0)
        return;
    std::vector<TPoint> flat{pts[0]};
    for (std::size_t k = 0; k + 3 < pts.size(); k += 3) {
        const double px[4] = {double(pts[k].X), double(pts[k + 1].X), double(pts[k + 2].X), double(pts[k + 3].X)};
        const double py[4] = {double(pts[k].Y), double(pts[k + 1].Y), double(pts[k + 2].Y), double(pts[k + 3].Y)};
        // Steps by the control polygon's length: segments of about 2 pixels.
        double len = 0;
        for (int i = 0; i < 3; ++i)
            len += std::hypot(px[i + 1] - px[i], py[i + 1] - py[i]);
        // The step count follows the control polygon's length, about 2 pixels per step: a length
        // of 100 gives 50 steps, clamped to 1..1024.
        const int steps = std::clamp(static_cast<int>(len / 2), 1, 1024);
        // s starts at 1 because t = 0 is the previous segment's end, already in flat.
        for (int s = 1; s <= steps; ++s) {
            const double t = static_cast<double>(s) / steps, u = 1 - t;
            // The cubic in Bernstein form.
            const double x = u * u * u * px[0] + 3 * u * u * t * px[1] + 3 * u * t * t * px[2] + t * t * t * px[3];
            const double y = u * u * u * py[0] + 3 * u * u * t * py[1] + 3 * u * t * t * py[2] + t * t * t * py[3];
            // Each point is clamped to ±2^28, like the other shapes' points.
            const TPoint p{static_cast<int>(std::clamp(std::lround(x), -(1L << 28), 1L << 28)),
                           static_cast<int>(std::clamp(std::lround(y), -(1L << 28), 1L << 28))};
            // Consecutive equal points are dropped.
            if (!(p == flat.back()))
                flat.push_back(p);
        }
    }
    // The flattened path is drawn as an open polyline with the canvas pen, so it gets no fill, and
    // with a thin pen its last point is not drawn.
    RasterPolyline(buf, c, flat);
}

} // namespace atov
