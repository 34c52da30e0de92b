#pragma once
// The table of video modes the console knows.
#include "console/RasterFont.h"

#include <span>
#include <string>

namespace atov {

enum TCardType { ctCGA, ctPCJR, ctEGA, ctVGA, ctVesa };
enum TCharCell { ccVariable, cc8x8, cc8x14, cc8x16, cc9x16 };
enum TModeType { mtText, mtGraphics };

struct TModePoint {
    int X = 0, Y = 0;
};

struct TGraphicsMode {
    int Mode;
    TCardType Card;
    TModePoint Res;      // nominal pixel resolution
    TModePoint TextRes;  // columns and rows
    TCharCell CharCell;
    int Bits;            // colour depth
    TModeType ModeType;
};

// All modes, mode -1 first.
std::span<const TGraphicsMode> GraphicsModes();
// The entry of `mode`, or nullptr.
const TGraphicsMode* FindGraphicsMode(int mode);
// The entry of `mode`; unknown numbers give mode 3.
const TGraphicsMode& GraphicsModeOrDefault(int mode);

std::string GetCardTypeStr(int card);
std::string GetCharCellStr(int cell);
std::string GetModeTypeStr(int type);
std::string GetFontTypeStr(int type);
std::string GetWindowModeStr(int mode);

} // namespace atov
