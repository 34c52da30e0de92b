/*
 * Shared helpers for the image codecs: a size limit that the GIF, IFF and PCX readers apply before
 * they allocate, conversions between dots per inch and pixels per metre, an alpha scan, and a
 * palette reducer. ReducePalette first builds an exact palette and gives it up only when a 257th
 * distinct colour turns up; it then maps every pixel to a fixed 256-entry colour cube with
 * Floyd-Steinberg error diffusion. The GIF and IFF writers write its Palette and Index straight
 * into their files.
 */
#include "console/image/Codec.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace atov::image {

void Fail(const std::string& Text) { throw ConsoleError(Text); }
void Truncated() { throw ConsoleError("Unexpected End of File"); }

void CheckSize(long long Width, long long Height)
{
    // Each side is at most 16384, so the product cannot overflow a long long. The pixel cap is
    // 2^26: 8192 x 8192 passes, but 16384 x 16384 is rejected even though each side is allowed.
    if (Width < 0 || Height < 0 || Width > kMaxSide || Height > kMaxSide || Width * Height > kMaxPixels)
        Fail("Image Too Large: " + std::to_string(Width) + " x " + std::to_string(Height));
}

PixelBuffer NewImage(long long Width, long long Height)
{
    CheckSize(Width, Height);
    // CheckSize has bounded both sides, so the casts to int are exact.
    return PixelBuffer(static_cast<int>(Width), static_cast<int>(Height), 0xFF000000u);
}

int DpiToPpm(double Dpi)
{
    // The negated test also rejects NaN. For example, 72 dpi times about 39.37 gives 2834.6, which
    // rounds to 2835 pixels per metre.
    if (!(Dpi > 0) || Dpi > 1e6)
        return 0;
    return static_cast<int>(std::lround(Dpi * kInchesPerMetre));
}

int PpmToDpi(int PixelsPerMetre)
{
    if (PixelsPerMetre <= 0)
        return 96;
    // 2835 ppm converts back to 72. A tiny positive resolution such as 10 ppm rounds to 0, so it
    // is raised to 1.
    return std::max(1, static_cast<int>(std::lround(PixelsPerMetre / kInchesPerMetre)));
}

bool HasAlpha(const PixelBuffer& Pixels)
{
    for (int y = 0; y < Pixels.height(); ++y) {
        const Pixel* row = Pixels.row(y);
        for (int x = 0; x < Pixels.width(); ++x)
            if (Alpha(row[x]) != 255)
                return true;
    }
    return false;
}

TIndexed ReducePalette(const PixelBuffer& Pixels)
{
    TIndexed out;
    const int w = Pixels.width(), h = Pixels.height();
    out.Index.resize(static_cast<std::size_t>(w) * h);
    // Exact when there are at most 256 colours.
    std::unordered_map<Pixel, unsigned char> seen;
    bool exact = true;
    for (int y = 0; y < h && exact; ++y) {
        const Pixel* row = Pixels.row(y);
        for (int x = 0; x < w; ++x) {
            // Alpha is dropped before lookup, so colours that differ only in alpha share one
            // index, and every palette entry is made opaque.
            const Pixel c = row[x] & 0xFFFFFFu;
            auto it = seen.find(c);
            if (it == seen.end()) {
                if (seen.size() == 256) {
                    exact = false;
                    // This break leaves only the row loop; the outer loop's exact test then ends
                    // the scan as well.
                    break;
                }
                it = seen.emplace(c, static_cast<unsigned char>(seen.size())).first;
                out.Palette.push_back(c | 0xFF000000u);
            }
            out.Index[static_cast<std::size_t>(y) * w + x] = it->second;
        }
    }
    if (exact) {
        // An empty image still gets one palette entry, so Palette always holds 1 to 256 colours.
        if (out.Palette.empty())
            out.Palette.push_back(0xFF000000u);
        return out;
    }
    // A fixed 8 x 8 x 4 cube, with Floyd-Steinberg error diffusion so that
    // gradients keep their mean colour.
    out.Palette.clear();
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 8; ++g)
            for (int b = 0; b < 4; ++b)
                out.Palette.push_back(Rgb(r * 255 / 7, g * 255 / 7, b * 255 / 3));
    // There are two error rows, each w + 2 pixels of 3 channels, offset by one pixel. This lets x
    // - 1 and x + 1 be written without bounds checks.
    std::vector<int> err(static_cast<std::size_t>(w + 2) * 3 * 2, 0);
    int* cur = err.data();
    int* next = err.data() + (w + 2) * 3;
    for (int y = 0; y < h; ++y) {
        // After the swap, next is the row just used as cur, so it must be cleared before it
        // collects errors again.
        std::fill(next, next + (w + 2) * 3, 0);
        const Pixel* row = Pixels.row(y);
        for (int x = 0; x < w; ++x) {
            int c[3] = {static_cast<int>(Red(row[x])), static_cast<int>(Green(row[x])), static_cast<int>(Blue(row[x]))};
            const int levels[3] = {7, 7, 3};
            int q[3];
            for (int k = 0; k < 3; ++k) {
                // Errors are stored scaled by 16 and divided only when read, so the 7, 3, 5 and 1
                // weights stay exact. For example, red 100 quantises to level (700 + 127) / 255 =
                // 3, which shows as 109, leaving an error of -9.
                const int v = std::clamp(c[k] + cur[(x + 1) * 3 + k] / 16, 0, 255);
                q[k] = (v * levels[k] + 127) / 255;
                const int e = v - q[k] * 255 / levels[k];
                cur[(x + 2) * 3 + k] += e * 7;
                next[x * 3 + k] += e * 3;
                next[(x + 1) * 3 + k] += e * 5;
                next[(x + 2) * 3 + k] += e;
            }
            // The index matches the palette's loop order: red is outermost and blue innermost.
            // Levels (7, 7, 3) give (56 + 7) * 4 + 3 = 255.
            out.Index[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>((q[0] * 8 + q[1]) * 4 + q[2]);
        }
        std::swap(cur, next);
    }
    return out;
}

} // namespace atov::image
