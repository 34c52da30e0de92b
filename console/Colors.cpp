/*
 * Converts colours between TColor and packed 15-, 16- and 24-bit forms, formats them as text,
 * picks a readable text colour and finds the nearest palette entry. It also builds fixed palettes
 * from 0xRRGGBB tables. The bit-depth conversions scale channels through MulDiv, which rounds to
 * nearest, so a 5-bit 31 becomes 255 and converts back to 31.
 */
#include "console/Colors.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace atov {

std::string ColorRGBText(TColor c)
{
    char buf[16];
    // Two uppercase hex digits per channel, red first: pure red gives "FF-00-00".
    std::snprintf(buf, sizeof buf, "%02X-%02X-%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return buf;
}

TColor ContrastTextColor(TColor c)
{
    // Weighted brightness from 0 to 1: dark colours get white text and light ones black. Pure blue
    // scores 0.114 and gets white, while grey 128 scores about 0.502 and gets black.
    const double intensity = (0.299 * GetRValue(c) + 0.587 * GetGValue(c) + 0.114 * GetBValue(c)) / 255.0;
    return intensity <= 0.5 ? clWhite : clBlack;
}

int MulDiv(int a, int b, int c)
{
    // A zero divisor yields -1 instead of dividing.
    if (c == 0)
        return -1;
    // The product is formed in 64 bits so a * b cannot overflow. Adding half the divisor to the
    // magnitude rounds half away from zero: MulDiv(16, 255, 31) gives (4080 + 15) / 31 = 132.
    long long p = static_cast<long long>(a) * b;
    bool negative = (p < 0) != (c < 0);
    long long ap = std::llabs(p), ac = std::llabs(static_cast<long long>(c));
    long long q = (ap + ac / 2) / ac;
    return static_cast<int>(negative ? -q : q);
}

TColor Color15ToColor(std::uint32_t c)
{
    // Red sits in bits 10..14, green in 5..9 and blue in 0..4. Each channel is scaled from 0..31
    // to 0..255.
    return RGBColor(MulDiv((c >> 10) & 31, 255, 31), MulDiv((c >> 5) & 31, 255, 31), MulDiv(c & 31, 255, 31));
}

TColor Color16ToColor(std::uint32_t c)
{
    // Five bits of red at 11, six bits of green at 5 and five bits of blue. Green scales from
    // 0..63, the others from 0..31.
    return RGBColor(MulDiv((c >> 11) & 31, 255, 31), MulDiv((c >> 5) & 63, 255, 63), MulDiv(c & 31, 255, 31));
}

TColor Color24ToColor(std::uint32_t c)
{
    // Red is the top byte of the packed value and blue the low byte.
    return RGBColor((c >> 16) & 255, (c >> 8) & 255, c & 255);
}

std::uint32_t ColorToColor15(TColor c)
{
    // Scales each 8-bit channel to 0..31 with rounding. For example, 128 gives (3968 + 127) / 255
    // = 16.
    auto q = [](std::uint32_t v) { return static_cast<std::uint32_t>(MulDiv(static_cast<int>(v), 31, 255)); };
    return (q(GetRValue(c)) << 10) | (q(GetGValue(c)) << 5) | q(GetBValue(c));
}

std::uint32_t ColorToColor16(TColor c)
{
    auto q = [](std::uint32_t v, int m) { return static_cast<std::uint32_t>(MulDiv(static_cast<int>(v), m, 255)); };
    return (q(GetRValue(c), 31) << 11) | (q(GetGValue(c), 63) << 5) | q(GetBValue(c), 31);
}

std::uint32_t ColorToColor24(TColor c)
{
    // Packs the channels in the same layout Color24ToColor reads.
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

int FindNearestColor(std::span<const TColor> palette, TColor c)
{
    // An empty palette returns 0. Distance is Euclidean on channels scaled to 0..1, and the strict
    // comparison keeps the first of equally near entries.
    int best = 0;
    double bestDist = 1e99;
    const double r = GetRValue(c) / 255.0, g = GetGValue(c) / 255.0, b = GetBValue(c) / 255.0;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        double dr = GetRValue(palette[i]) / 255.0 - r;
        double dg = GetGValue(palette[i]) / 255.0 - g;
        double db = GetBValue(palette[i]) / 255.0 - b;
        double d = std::sqrt(dr * dr + dg * dg + db * db);
        if (d < bestDist) {
            bestDist = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

namespace {
// Palettes are written as 0xRRGGBB here and stored as screen colours.
constexpr TColor H(std::uint32_t rgb) { return RGBColor(rgb >> 16, rgb >> 8, rgb); }

constexpr std::uint32_t kVGA256[256] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
    0x000000, 0x101010, 0x202020, 0x353535, 0x454545, 0x555555, 0x656565, 0x757575,
    0x8A8A8A, 0x9A9A9A, 0xAAAAAA, 0xBABABA, 0xCACACA, 0xDFDFDF, 0xEFEFEF, 0xFFFFFF,
    0x0000FF, 0x4100FF, 0x8200FF, 0xBE00FF, 0xFF00FF, 0xFF00BE, 0xFF0082, 0xFF0041,
    0xFF0000, 0xFF4100, 0xFF8200, 0xFFBE00, 0xFFFF00, 0xBEFF00, 0x82FF00, 0x41FF00,
    0x00FF00, 0x00FF41, 0x00FF82, 0x00FFBE, 0x00FFFF, 0x00BEFF, 0x0082FF, 0x0041FF,
    0x8282FF, 0x9E82FF, 0xBE82FF, 0xDF82FF, 0xFF82FF, 0xFF82DF, 0xFF82BE, 0xFF829E,
    0xFF8282, 0xFF9E82, 0xFFBE82, 0xFFDF82, 0xFFFF82, 0xDFFF82, 0xBEFF82, 0x9EFF82,
    0x82FF82, 0x82FF9E, 0x82FFBE, 0x82FFDF, 0x82FFFF, 0x82DFFF, 0x82BEFF, 0x829EFF,
    0xBABAFF, 0xCABAFF, 0xDFBAFF, 0xEFBAFF, 0xFFBAFF, 0xFFBAEF, 0xFFBADF, 0xFFBACA,
    0xFFBABA, 0xFFCABA, 0xFFDFBA, 0xFFEFBA, 0xFFFFBA, 0xEFFFBA, 0xDFFFBA, 0xCAFFBA,
    0xBAFFBA, 0xBAFFCA, 0xBAFFDF, 0xBAFFEF, 0xBAFFFF, 0xBAEFFF, 0xBADFFF, 0xBACAFF,
    0x000071, 0x1C0071, 0x390071, 0x550071, 0x710071, 0x710055, 0x710039, 0x71001C,
    0x710000, 0x711C00, 0x713900, 0x715500, 0x717100, 0x557100, 0x397100, 0x1C7100,
    0x007100, 0x00711C, 0x007139, 0x007155, 0x007171, 0x005571, 0x003971, 0x001C71,
    0x393971, 0x453971, 0x553971, 0x613971, 0x713971, 0x713961, 0x713955, 0x713945,
    0x713939, 0x714539, 0x715539, 0x716139, 0x717139, 0x617139, 0x557139, 0x457139,
    0x397139, 0x397145, 0x397155, 0x397161, 0x397171, 0x396171, 0x395571, 0x394571,
    0x515171, 0x595171, 0x615171, 0x695171, 0x715171, 0x715169, 0x715161, 0x715159,
    0x715151, 0x715951, 0x716151, 0x716951, 0x717151, 0x697151, 0x617151, 0x597151,
    0x517151, 0x517159, 0x517161, 0x517169, 0x517171, 0x516971, 0x516171, 0x515971,
    0x000041, 0x100041, 0x200041, 0x310041, 0x410041, 0x410031, 0x410020, 0x410010,
    0x410000, 0x411000, 0x412000, 0x413100, 0x414100, 0x314100, 0x204100, 0x104100,
    0x004100, 0x004110, 0x004120, 0x004131, 0x004141, 0x003141, 0x002041, 0x001041,
    0x202041, 0x282041, 0x312041, 0x392041, 0x412041, 0x412039, 0x412031, 0x412028,
    0x412020, 0x412820, 0x413120, 0x413920, 0x414120, 0x394120, 0x314120, 0x284120,
    0x204120, 0x204128, 0x204131, 0x204139, 0x204141, 0x203941, 0x203141, 0x202841,
    0x2D2D41, 0x312D41, 0x352D41, 0x3D2D41, 0x412D41, 0x412D3D, 0x412D35, 0x412D31,
    0x412D2D, 0x41312D, 0x41352D, 0x413D2D, 0x41412D, 0x3D412D, 0x35412D, 0x31412D,
    0x2D412D, 0x2D4131, 0x2D4135, 0x2D413D, 0x2D4141, 0x2D3D41, 0x2D3541, 0x2D3141,
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,
};

// Converts a whole 0xRRGGBB table into screen colours, entry by entry, through H.
template <std::size_t N>
constexpr std::array<TColor, N> fromRgb(const std::uint32_t (&rgb)[N])
{
    std::array<TColor, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = H(rgb[i]);
    return out;
}

// Takes N consecutive entries of kVGA256, starting at offset.
template <std::size_t N>
constexpr std::array<TColor, N> first(std::size_t offset = 0)
{
    std::array<TColor, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = H(kVGA256[offset + i]);
    return out;
}

constexpr std::uint32_t kVGA4[8] = {0x000000, 0x00AAAA, 0xAA00AA, 0xAAAAAA, 0x555555, 0x55FFFF, 0xFF55FF, 0xFFFFFF};
constexpr std::uint32_t kVGA8[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                     0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA};
constexpr std::uint32_t kVGA1[2] = {0x000000, 0xFFFFFF};
} // namespace

// CGAPalette and VGAPalette16 both hold the first 16 entries of the 256-entry table.
const std::array<TColor, 16> CGAPalette = first<16>();
const std::array<TColor, 16> VGAPalette16 = first<16>();
const std::array<TColor, 16> VGAPalette8 = fromRgb(kVGA8);
const std::array<TColor, 8> VGAPalette4 = fromRgb(kVGA4);
const std::array<TColor, 2> VGAPalette1 = fromRgb(kVGA1);
const std::array<TColor, 256> VGAPalette256 = fromRgb(kVGA256);

} // namespace atov
