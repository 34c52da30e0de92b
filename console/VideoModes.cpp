/*
 * Holds a fixed table of the video modes the console knows and answers lookups and name queries
 * against it. Each entry pairs a mode number with a card type, a nominal pixel resolution, text
 * columns and rows, a character cell, a colour depth and a text or graphics type. GraphicsModes
 * exposes the whole table in order, FindGraphicsMode searches it by number, and
 * GraphicsModeOrDefault falls back to the mode 3 entry. The Get...Str functions turn enum values
 * into display names. Most of them give "Unknown" for values outside their list. The table is
 * static, so pointers and references into it stay valid for the life of the program.
 */
#include "console/VideoModes.h"

#include <array>

namespace atov {

namespace {
// Builds one entry from positional arguments, so every table row reads as mode, card, resolution,
// text size, cell, bits and type in that order; swapping two of the int arguments would still
// compile.
constexpr TGraphicsMode M(int mode, TCardType card, int rx, int ry, int tx, int ty, TCharCell cell, int bits,
                          TModeType type)
{
    return TGraphicsMode{mode, card, {rx, ry}, {tx, ty}, cell, bits, type};
}
// Short aliases for mtText and mtGraphics keep each table row on one line.
constexpr auto T = mtText;
constexpr auto G = mtGraphics;

// The 62 must equal the number of rows. With fewer rows, the rest of the array would be
// value-initialised entries of mode 0 and card ctCGA; GraphicsModes would list them, but
// FindGraphicsMode would never reach them past the real mode 0 row. With more rows, the code fails
// to compile.
constexpr std::array<TGraphicsMode, 62> kModes = {{
    M(-1, ctVGA, 640, 480, 80, 25, ccVariable, 4, G),
    M(0, ctVGA, 320, 200, 40, 25, cc8x8, 4, T),
    M(1, ctVGA, 320, 200, 40, 25, cc8x8, 4, T),
    M(2, ctVGA, 640, 400, 80, 25, cc8x16, 4, T),
    M(3, ctVGA, 640, 400, 80, 25, cc8x16, 4, T),
    M(4, ctCGA, 320, 200, 40, 25, cc8x8, 2, G),
    M(5, ctCGA, 320, 200, 40, 25, cc8x8, 2, G),
    M(6, ctCGA, 640, 200, 80, 25, cc8x8, 1, G),
    M(7, ctVGA, 640, 400, 80, 25, cc8x16, 1, T),
    M(8, ctPCJR, 160, 200, 20, 25, cc8x8, 4, G),
    M(9, ctPCJR, 320, 200, 40, 25, cc8x8, 4, G),
    M(10, ctPCJR, 640, 200, 80, 25, cc8x8, 2, G),
    M(11, ctEGA, 320, 200, 40, 25, cc8x8, 4, G),
    M(12, ctEGA, 640, 200, 80, 25, cc8x8, 2, G),
    M(13, ctEGA, 320, 200, 40, 25, cc8x8, 4, G),
    M(14, ctEGA, 640, 200, 80, 25, cc8x8, 4, G),
    M(15, ctEGA, 640, 350, 80, 25, cc8x16, 1, G),
    M(16, ctEGA, 640, 350, 80, 25, cc8x16, 4, G),
    M(17, ctVGA, 640, 480, 80, 30, cc8x16, 1, G),
    M(18, ctVGA, 640, 480, 80, 30, cc8x16, 4, G),
    M(19, ctVGA, 320, 200, 40, 25, cc8x8, 8, G),
    M(106, ctVesa, 800, 600, 100, 38, cc8x16, 4, G),
    M(256, ctVesa, 640, 400, 80, 25, cc8x16, 8, G),
    M(257, ctVesa, 640, 480, 80, 30, cc8x16, 8, G),
    M(258, ctVesa, 800, 600, 100, 38, cc8x16, 4, G),
    M(259, ctVesa, 800, 600, 100, 38, cc8x16, 8, G),
    M(260, ctVesa, 1024, 768, 128, 48, cc8x16, 4, G),
    M(261, ctVesa, 1024, 768, 128, 48, cc8x16, 8, G),
    M(262, ctVesa, 1280, 1024, 160, 64, cc8x16, 4, G),
    M(263, ctVesa, 1280, 1024, 160, 64, cc8x16, 8, G),
    M(264, ctVesa, 640, 960, 80, 60, cc8x16, 4, T),
    M(265, ctVesa, 1056, 400, 132, 25, cc8x16, 4, T),
    M(266, ctVesa, 1056, 688, 132, 43, cc8x16, 4, T),
    M(267, ctVesa, 1056, 800, 132, 50, cc8x16, 4, T),
    M(268, ctVesa, 1056, 960, 132, 60, cc8x16, 4, T),
    M(269, ctVesa, 320, 200, 40, 25, cc8x8, 15, G),
    M(270, ctVesa, 320, 200, 40, 25, cc8x8, 16, G),
    M(271, ctVesa, 320, 200, 40, 25, cc8x8, 24, G),
    M(272, ctVesa, 640, 480, 80, 30, cc8x16, 15, G),
    M(273, ctVesa, 640, 480, 80, 30, cc8x16, 16, G),
    M(274, ctVesa, 640, 480, 80, 30, cc8x16, 24, G),
    M(275, ctVesa, 800, 600, 100, 38, cc8x16, 15, G),
    M(276, ctVesa, 800, 600, 100, 38, cc8x16, 16, G),
    M(277, ctVesa, 800, 600, 100, 38, cc8x16, 24, G),
    M(278, ctVesa, 1024, 768, 128, 48, cc8x16, 15, G),
    M(279, ctVesa, 1024, 768, 128, 48, cc8x16, 16, G),
    M(280, ctVesa, 1024, 768, 128, 48, cc8x16, 24, G),
    M(281, ctVesa, 1280, 1024, 160, 64, cc8x16, 15, G),
    M(282, ctVesa, 1280, 1024, 160, 64, cc8x16, 16, G),
    M(283, ctVesa, 1280, 1024, 160, 64, cc8x16, 24, G),
    M(304, ctVesa, 320, 200, 40, 25, cc8x8, 8, G),
    M(305, ctVesa, 320, 400, 40, 25, cc8x16, 8, G),
    M(306, ctVesa, 320, 400, 40, 25, cc8x16, 16, G),
    M(307, ctVesa, 320, 400, 40, 25, cc8x16, 32, G),
    M(308, ctVesa, 320, 240, 40, 30, cc8x8, 8, G),
    M(309, ctVesa, 320, 240, 40, 30, cc8x8, 16, G),
    M(310, ctVesa, 320, 240, 40, 30, cc8x8, 32, G),
    M(317, ctVesa, 640, 400, 80, 25, cc8x16, 16, G),
    M(318, ctVesa, 640, 400, 80, 25, cc8x16, 32, G),
    M(325, ctVesa, 1600, 1200, 200, 75, cc8x16, 8, G),
    M(326, ctVesa, 1600, 1200, 200, 75, cc8x16, 16, G),
    M(330, ctVesa, 1600, 1200, 200, 75, cc8x16, 32, G),
}};
} // namespace

// The span views the static table directly, in table order with mode -1 first.
std::span<const TGraphicsMode> GraphicsModes() { return kModes; }

// Scans all entries linearly and returns the first row with the number, as a pointer into the
// static table.
const TGraphicsMode* FindGraphicsMode(int mode)
{
    for (const auto& m : kModes)
        if (m.Mode == mode)
            return &m;
    return nullptr;
}

const TGraphicsMode& GraphicsModeOrDefault(int mode)
{
    const TGraphicsMode* m = FindGraphicsMode(mode);
    // The fallback dereference relies on mode 3 being in the table. For example,
    // GraphicsModeOrDefault(99) returns the mode 3 entry: 640 x 400, 80 x 25, 8 x 16 cell, 4 bits,
    // text.
    return m ? *m : *FindGraphicsMode(3);
}

std::string GetCardTypeStr(int card)
{
    static const char* const names[] = {"CGA", "PCJR", "EGA", "VGA", "Vesa"};
    // The names follow the TCardType order ctCGA to ctVesa, so 2 gives "EGA". A new card type
    // needs both a new name and a larger bound.
    return card >= 0 && card <= 4 ? names[card] : "Unknown";
}

std::string GetCharCellStr(int cell)
{
    static const char* const names[] = {"Variable", "8 X 8", "8 X 14", "8 X 16", "9 X 16"};
    // The names follow the TCharCell order ccVariable to cc9x16, so cc8x16 (3) gives "8 X 16".
    return cell >= 0 && cell <= 4 ? names[cell] : "Unknown";
}

// Any value other than mtText, out-of-range values included, is reported as "Graphics".
std::string GetModeTypeStr(int type) { return type == mtText ? "Text" : "Graphics"; }

std::string GetFontTypeStr(int type)
{
    static const char* const names[] = {"Normal", "CGAFont", "EGAFont", "VGAFont"};
    // Values 0 to 3 give the four names in order; any other value gives "Unknown".
    return type >= 0 && type <= 3 ? names[type] : "Unknown";
}

std::string GetWindowModeStr(int mode)
{
    static const char* const names[] = {"Scroll", "Wrap", "Clip"};
    // The names follow TWindowMode: wmScroll is 0, wmWrap is 1 and wmClip is 2.
    return mode >= 0 && mode <= 2 ? names[mode] : "Unknown";
}

} // namespace atov
