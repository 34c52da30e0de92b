// The copy modes of CopyImage and DrawImage: stretching, raster operations,
// colour keys, alpha blending, masks, mirrors and rotations, on 0xAARRGGBB
// pixels, row by row.
#include "console/BitmapManager.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace atov {

namespace {

constexpr Pixel kRGB = 0x00FFFFFFu;

// One axis of a stretch: destination pixel i (0 <= i < dn) of a range
// starting at d0 reads source pixel s0 + j, nearest neighbour, mirrored when
// the two ranges run in opposite directions.
struct Axis {
    long long d0 = 0, dn = 0, s0 = 0, sn = 0;
    bool mirror = false;
    static Axis Make(int s1, int s2, int d1, int d2)
    {
        Axis a;
        a.s0 = std::min(s1, s2);
        a.sn = std::llabs(static_cast<long long>(s2) - s1);
        a.d0 = std::min(d1, d2);
        a.dn = std::llabs(static_cast<long long>(d2) - d1);
        a.mirror = (s2 < s1) != (d2 < d1);
        return a;
    }
    long long Source(long long i) const
    {
        // 128-bit: both ranges may be as long as the int range.
        long long j = static_cast<long long>((static_cast<__int128>(2 * i + 1) * sn) / (2 * dn));
        if (mirror)
            j = sn - 1 - j;
        return s0 + j;
    }
};

// v / 255 rounded to nearest, for v <= 255 * 255.
constexpr unsigned Div255(unsigned v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

Pixel Blend(Pixel s, Pixel d, unsigned alpha, bool perPixel)
{
    // Source over destination: with the source's own (premultiplied) alpha
    // when perPixel, scaled by the constant alpha; every channel clamped.
    const unsigned keep = 255 - (perPixel ? Div255((s >> 24) * alpha) : alpha);
    Pixel out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned v = Div255(((s >> shift) & 255u) * alpha) + Div255(((d >> shift) & 255u) * keep);
        out |= static_cast<Pixel>(v > 255 ? 255 : v) << shift;
    }
    return out;
}

Pixel Rop(int mode, Pixel s, Pixel d)
{
    std::uint32_t r = 0;
    switch (mode) {
    case 3: r = s & d; break;
    case 4: r = s | d; break;
    case 5: r = s ^ d; break;
    case 6: r = ~d; break;
    case 7: r = ~s; break;
    case 8: r = ~s | d; break;
    case 9: r = ~(s | d); break;
    case 10: r = s & ~d; break;
    default: r = s; break;
    }
    return 0xFF000000u | (r & kRGB);
}

void Stretch(PixelBuffer& dst, const PixelBuffer& src, TCopyRect sr, TCopyRect dr, const TCopyMode& cm, int mode)
{
    const Axis ax = Axis::Make(sr.X1, sr.X2, dr.X1, dr.X2), ay = Axis::Make(sr.Y1, sr.Y2, dr.Y1, dr.Y2);
    if (ax.sn == 0 || ay.sn == 0 || ax.dn == 0 || ay.dn == 0)
        return;
    // Destination pixels inside the destination bitmap.
    const long long ix0 = std::max(0LL, -ax.d0), ix1 = std::min(ax.dn, dst.width() - ax.d0);
    const long long iy0 = std::max(0LL, -ay.d0), iy1 = std::min(ay.dn, dst.height() - ay.d0);
    if (ix0 >= ix1 || iy0 >= iy1)
        return;
    const Pixel key = ColorToQuad(cm.TransColor) & kRGB;
    std::vector<long long> cols(static_cast<std::size_t>(ix1 - ix0));
    for (long long i = ix0; i < ix1; ++i)
        cols[static_cast<std::size_t>(i - ix0)] = ax.Source(i);
    for (long long i = iy0; i < iy1; ++i) {
        const long long sy = ay.Source(i);
        if (sy < 0 || sy >= src.height())
            continue;  // the source rectangle is clipped to the source
        const Pixel* srow = src.row(static_cast<int>(sy));
        Pixel* drow = dst.row(static_cast<int>(ay.d0 + i));
        for (long long k = ix0; k < ix1; ++k) {
            const long long sx = cols[static_cast<std::size_t>(k - ix0)];
            if (sx < 0 || sx >= src.width())
                continue;
            const Pixel s = srow[sx];
            Pixel& d = drow[ax.d0 + k];
            switch (mode) {
            case 0: d = s; break;
            case 1:
                if ((s & kRGB) != key)
                    d = s;
                break;
            case 2: d = Blend(s, d, cm.Alpha, cm.PerPixel); break;
            default: d = Rop(mode, s, d); break;
            }
        }
    }
}

// Modes 13 to 17: the whole source, mirrored or turned, into a destination
// resized to fit.
void Turn(PixelBuffer& dst, const PixelBuffer& src, int mode)
{
    const int W = src.width(), H = src.height();
    const bool swap = mode == 15 || mode == 17;
    PixelBuffer out(swap ? H : W, swap ? W : H);
    for (int y = 0; y < H; ++y) {
        const Pixel* s = src.row(y);
        switch (mode) {
        case 13: {
            Pixel* d = out.row(y);
            for (int x = 0; x < W; ++x)
                d[W - 1 - x] = s[x];
            break;
        }
        case 14: std::copy(s, s + W, out.row(H - 1 - y)); break;
        case 15:
            for (int x = 0; x < W; ++x)
                out.row(x)[H - 1 - y] = s[x];
            break;
        case 16: {
            Pixel* d = out.row(H - 1 - y);
            for (int x = 0; x < W; ++x)
                d[W - 1 - x] = s[x];
            break;
        }
        case 17:
            for (int x = 0; x < W; ++x)
                out.row(W - 1 - x)[y] = s[x];
            break;
        }
    }
    dst = std::move(out);
}

// Mode 11 and 12's pass over the whole destination.
void KeyPass(PixelBuffer& dst, const TCopyMode& cm, int mode)
{
    const Pixel key = ColorToQuad(cm.TransColor) & kRGB;
    for (int y = 0; y < dst.height(); ++y) {
        Pixel* row = dst.row(y);
        for (int x = 0; x < dst.width(); ++x) {
            Pixel& p = row[x];
            const bool isKey = (p & kRGB) == key;
            if (mode == 11) {
                p = isKey ? 0xFFFFFFFFu : 0xFF000000u;
                continue;
            }
            unsigned a;
            if (isKey)
                a = cm.Alpha;
            else if (!cm.PerPixel)
                a = 255;
            else
                continue;  // kept as it is
            auto mul = [a](Pixel v, int shift) { return static_cast<Pixel>(MulDiv(static_cast<int>((v >> shift) & 255u), static_cast<int>(a), 255)) << shift; };
            p = (static_cast<Pixel>(a) << 24) | mul(p, 16) | mul(p, 8) | mul(p, 0);
        }
    }
}

} // namespace

void CopyPixels(TBitmap& dst, const TBitmap& src, TCopyRect srcRect, TCopyRect dstRect, const TCopyMode& cm)
{
    const int mode = cm.Mode >= 0 && cm.Mode <= 17 ? cm.Mode : 0;
    // A copy onto itself reads from a snapshot of the source.
    std::optional<PixelBuffer> snapshot;
    if (&dst == &src)
        snapshot = src.Pixels;
    const PixelBuffer& from = snapshot ? *snapshot : src.Pixels;
    if (mode >= 13) {
        Turn(dst.Pixels, from, mode);
        return;
    }
    Stretch(dst.Pixels, from, srcRect, dstRect, cm, mode == 11 || mode == 12 ? 0 : mode);
    if (mode == 11 || mode == 12)
        KeyPass(dst.Pixels, cm, mode);
}

} // namespace atov
