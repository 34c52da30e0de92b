#include "console/Raster.h"

#include <algorithm>
#include <cstdlib>

namespace atov {

namespace {
using i64 = long long;
using i128 = __int128;

// ceil(num / den) for den > 0.
i64 CeilDiv(i128 num, i64 den)
{
    i128 q = num / den;
    if (num % den != 0 && num > 0)
        ++q;
    return static_cast<i64>(q);
}
} // namespace

void PlotPixel(PixelBuffer& buf, int x, int y, Pixel pen, TPenMode mode)
{
    if (x < 0 || y < 0 || x >= buf.width() || y >= buf.height())
        return;
    Pixel& p = buf.row(y)[x];
    p = RasterOp(mode, pen, p);
}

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

void RasterLine(PixelBuffer& buf, int x0, int y0, int x1, int y1, Pixel pen, TPenMode mode, const TDashMask& dash)
{
    const int W = buf.width(), H = buf.height();
    if (W <= 0 || H <= 0)
        return;
    const i64 dx = static_cast<i64>(x1) - x0, dy = static_cast<i64>(y1) - y0;
    const i64 adx = std::llabs(dx), ady = std::llabs(dy);
    const bool xMajor = adx >= ady;
    // Pixel i (0 <= i < n) lies at major a0 + sa * i and minor b0 + sb * f(i),
    // f(i) = floor((2 i m + n) / (2 n)): the minor offset rounded half up.
    const i64 n = xMajor ? adx : ady, m = xMajor ? ady : adx;
    if (n == 0)
        return;
    const i64 a0 = xMajor ? x0 : y0, b0 = xMajor ? y0 : x0;
    const int sa = (xMajor ? dx : dy) < 0 ? -1 : 1, sb = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const i64 aSize = xMajor ? W : H, bSize = xMajor ? H : W;

    // Steps whose major coordinate is inside the buffer.
    i64 lo = 0, hi = n - 1;
    if (sa > 0) {
        lo = std::max(lo, -a0);
        hi = std::min(hi, aSize - 1 - a0);
    } else {
        lo = std::max(lo, a0 - (aSize - 1));
        hi = std::min(hi, a0);
    }
    if (lo > hi)
        return;
    // Then those whose minor offset f(i) (never decreasing) is inside too.
    const i64 flo = sb > 0 ? -b0 : b0 - (bSize - 1);
    const i64 fhi = sb > 0 ? bSize - 1 - b0 : b0;
    if (fhi < 0)
        return;
    if (m == 0) {
        if (flo > 0)
            return;
    } else {
        if (flo > 0)  // smallest i with 2 i m + n >= 2 n flo
            lo = std::max(lo, CeilDiv(static_cast<i128>(2) * n * flo - n, 2 * m));
        if (fhi < m)  // largest i with 2 i m + n < 2 n (fhi + 1)
            hi = std::min(hi, CeilDiv(static_cast<i128>(2) * n * (fhi + 1) - n, 2 * m) - 1);
    }
    if (lo > hi)
        return;

    const i128 start = static_cast<i128>(2) * lo * m + n;
    i64 f = static_cast<i64>(start / (2 * n));
    i64 rem = static_cast<i64>(start % (2 * n));
    const i64 twoN = 2 * n, twoM = 2 * m;
    const bool solid = dash.solid();
    std::size_t dpos = solid ? 0 : static_cast<std::size_t>(lo % static_cast<i64>(dash.size()));
    const Pixel copy = 0xFF000000u | pen;
    for (i64 i = lo; i <= hi; ++i) {
        if (solid || dash.on(dpos)) {
            const i64 a = a0 + sa * i, b = b0 + sb * f;
            const int x = static_cast<int>(xMajor ? a : b), y = static_cast<int>(xMajor ? b : a);
            if (static_cast<unsigned>(x) < static_cast<unsigned>(W) && static_cast<unsigned>(y) < static_cast<unsigned>(H)) {
                Pixel& p = buf.row(y)[x];
                p = mode == pmCopy ? copy : RasterOp(mode, pen, p);
            }
        }
        if (!solid && ++dpos == dash.size())
            dpos = 0;
        rem += twoM;
        if (rem >= twoN) {
            rem -= twoN;
            ++f;
        }
    }
}

void BlitGlyph(PixelBuffer& buf, const TRasterFont& font, std::uint8_t c, int x, int y, int scale, TPixelRect clip,
               Pixel fore, const Pixel* back)
{
    scale = std::max(1, scale);
    const i64 x0 = std::max<i64>(0, clip.X), y0 = std::max<i64>(0, clip.Y);
    const i64 x1 = std::min<i64>(buf.width(), static_cast<i64>(clip.X) + clip.W);
    const i64 y1 = std::min<i64>(buf.height(), static_cast<i64>(clip.Y) + clip.H);
    const int glyphW = std::min(font.Width, 9);
    const unsigned char* glyph = font.Glyph(c);
    const bool ninth = font.NinthColumn && c >= 0xC0 && c <= 0xDF;
    for (i64 py = y0; py < y1; ++py) {
        const i64 gy = py - y;
        // Bits of this glyph row, the ninth column below bit 7.
        unsigned bits = 0;
        if (gy >= 0 && gy / scale < font.Height) {
            bits = static_cast<unsigned>(glyph[gy / scale]) << 1;
            if (ninth)
                bits |= (bits >> 1) & 1;
        }
        Pixel* row = buf.row(static_cast<int>(py));
        for (i64 px = x0; px < x1; ++px) {
            const i64 gx = px - x;
            const bool on = gx >= 0 && gx / scale < glyphW && ((bits >> (8 - gx / scale)) & 1);
            if (on)
                row[px] = fore;
            else if (back)
                row[px] = *back;
        }
    }
}

} // namespace atov
