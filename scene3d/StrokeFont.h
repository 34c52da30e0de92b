#pragma once
// Stroke fonts (.CHR stroked-font files) and the pen that draws text with them
// as line segments.
#include "scene3d/Math3D.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace atov::scene3d {

struct TStrokeCommand {
    enum Op : std::uint8_t { Move, Draw } op;
    int x, y; // font units, y upwards from the baseline
};

// A parsed stroked font.
struct TChrFont {
    std::string Name;
    int FirstChar = 0;
    int CapTop = 0;    // origin to the top of a capital
    int Descender = 0; // origin to the bottom of descenders (negative)
    std::vector<int> Widths;
    std::vector<std::vector<TStrokeCommand>> Glyphs;
    bool Has(unsigned char c) const { return c >= FirstChar && c < FirstChar + static_cast<int>(Glyphs.size()); }
};

// Parse a .CHR file; every count and offset is checked against the data.
// Returns false with a reason on malformed data.
bool ParseChrFont(std::span<const std::uint8_t> data, TChrFont& out, std::string& error);

// The fonts carried in the program, in list order.
const std::vector<std::string>& StrokeFontNames();
// Parsed font i; "Invalid Font Index" outside the list.
const TChrFont& StrokeFontByIndex(int index);
std::span<const std::uint8_t> StrokeFontFile(int index);

class TStrokeFont {
public:
    TStrokeFont();
    double FBaseScale = 1;
    T3DVector StartPos, WorkPos;
    std::function<void(const T3DLine&)> FLineDrawProc;
    TQuaternion FontQuat;
    const TChrFont* FontInfo = nullptr;
    double Scale = 1;
    std::uint32_t Color = 0x00FF00; // green
    int Height = 0;

    void SetFontIndex(int index);
    void SetFont(const TChrFont* font);
    // Start at pos and draw s; the second form goes on where the last text ended.
    void DrawStr(T3DVector pos, const std::string& s);
    void DrawStr(const std::string& s);

private:
    void DrawChar(unsigned char c);
    int FTabCount = 0;
};

} // namespace atov::scene3d
