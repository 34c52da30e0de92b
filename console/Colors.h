#pragma once
// Screen colours, pixels and the standard palettes.
//
// A screen colour (TColor) is what programs and files see: red in bits 0..7,
// green in 8..15, blue in 16..23 (0x00BBGGRR). A pixel (Pixel) is what the
// pixel buffers hold: 0xAARRGGBB, the layout of QImage::Format_ARGB32.
// Convert only at the edges, with ColorToQuad / QuadToColor.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace atov {

using TColor = std::uint32_t;
using Pixel = std::uint32_t;

constexpr TColor RGBColor(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return (r & 255u) | ((g & 255u) << 8) | ((b & 255u) << 16);
}
constexpr std::uint32_t GetRValue(TColor c) { return c & 255u; }
constexpr std::uint32_t GetGValue(TColor c) { return (c >> 8) & 255u; }
constexpr std::uint32_t GetBValue(TColor c) { return (c >> 16) & 255u; }

// Screen colour -> opaque pixel.
constexpr Pixel ColorToQuad(TColor c)
{
    return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}
// Pixel -> screen colour (alpha ignored).
constexpr TColor QuadToColor(Pixel p)
{
    return RGBColor((p >> 16) & 255u, (p >> 8) & 255u, p & 255u);
}

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

// "RR-GG-BB": a colour's red, green and blue bytes in hex.
std::string ColorRGBText(TColor c);
// The text colour that reads on `c`: white when its intensity
// (0.299 R + 0.587 G + 0.114 B) / 255 is at most 0.5, else black.
TColor ContrastTextColor(TColor c);

// a * b / c rounded to the nearest integer (halves away from zero); -1 when c is 0.
int MulDiv(int a, int b, int c);

// Program colour values of the 15-, 16- and 24-bit modes to screen colours.
TColor Color15ToColor(std::uint32_t c);
TColor Color16ToColor(std::uint32_t c);
TColor Color24ToColor(std::uint32_t c);
// The natural inverses (used when reading pixels back).
std::uint32_t ColorToColor15(TColor c);
std::uint32_t ColorToColor16(TColor c);
std::uint32_t ColorToColor24(TColor c);

// Index of the palette entry nearest to `c` (Euclidean distance in RGB, first
// entry wins ties); 0 for an empty palette.
int FindNearestColor(std::span<const TColor> palette, TColor c);

extern const std::array<TColor, 16> CGAPalette;
extern const std::array<TColor, 16> VGAPalette16;
extern const std::array<TColor, 16> VGAPalette8;
extern const std::array<TColor, 8> VGAPalette4;
extern const std::array<TColor, 2> VGAPalette1;
extern const std::array<TColor, 256> VGAPalette256;

} // namespace atov
