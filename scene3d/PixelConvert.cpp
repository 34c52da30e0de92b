/*
 * Converts between a PixelBuffer, whose packed pixels hold alpha in the top byte and then red,
 * green and blue, and the 4-byte R, G, B, A arrays GL takes. The two functions are exact inverses
 * and reverse the row order in both directions, so the buffer's last row is the first row of
 * bytes.
 */
#include "scene3d/PixelConvert.h"

namespace atov::scene3d {

std::vector<std::uint8_t> PixelBufferToRGBA(const PixelBuffer& buffer)
{
    const int w = buffer.width(), h = buffer.height();
    std::vector<std::uint8_t> out;
    if (buffer.empty())
        return out;
    out.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    std::uint8_t* d = out.data();
    // Walks buffer rows from the last to the first so that the bytes come out bottom-up; the byte
    // order R, G, B, A picks bits 16, 8, 0 and then 24 of each pixel.
    for (int y = h - 1; y >= 0; --y) {
        const Pixel* row = buffer.row(y);
        for (int x = 0; x < w; ++x) {
            const Pixel p = row[x];
            *d++ = static_cast<std::uint8_t>(p >> 16);
            *d++ = static_cast<std::uint8_t>(p >> 8);
            *d++ = static_cast<std::uint8_t>(p);
            *d++ = static_cast<std::uint8_t>(p >> 24);
        }
    }
    return out;
}

PixelBuffer RGBAToPixelBuffer(const std::uint8_t* rgba, int width, int height)
{
    PixelBuffer out(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = rgba + static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) * 4;
        Pixel* row = out.row(y);
        for (int x = 0; x < width; ++x, s += 4)
            row[x] = (Pixel{s[3]} << 24) | (Pixel{s[0]} << 16) | (Pixel{s[1]} << 8) | s[2];
    }
    return out;
}

} // namespace atov::scene3d
