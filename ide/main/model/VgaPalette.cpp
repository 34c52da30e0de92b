/*
 * Computes every cell of the mode table and the palette grid on request from the shared mode
 * table, the current depth and at most 256 stored colours. `ShowModePalette` or `ShowPalette` sets
 * the depth, and the palette getters then derive row counts, indexes and colours from it. Up to 8
 * bits, colours come from the stored palette. Deeper modes convert the entry index itself, so a
 * 24-bit depth stores nothing per entry.
 */
#include "ide/main/model/VgaPalette.h"

#include <algorithm>
#include <cstdio>

namespace atov::ide {

namespace {
std::string Hex(std::uint32_t v, int digits)
{
    char buf[16];
    // Pads with zeros to at least `digits` but never cuts, so 0x10000 with 4 digits gives "10000".
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

std::string XbyY(int x, int y) { return std::to_string(x) + " X " + std::to_string(y); }

// The table without mode -1.
std::span<const TGraphicsMode> ListedModes() { return GraphicsModes().subspan(1); }
} // namespace

// Matches the default `FBits` of 8, so a fresh model shows 256 entries in 64 rows.
TVgaPaletteModel::TVgaPaletteModel() { ShowPalette(8, VGAPalette256); }

const char* TVgaPaletteModel::ModeHeader(int Col)
{
    static const char* const names[ModeColumns] = {"#", "Mode", "Card Type", "Base Res",
                                                   "Text Res", "Char Cell", "Bits", "Type"};
    return Col >= 0 && Col < ModeColumns ? names[Col] : "";
}

int TVgaPaletteModel::ModeRowCount() const { return static_cast<int>(ListedModes().size()); }

const TGraphicsMode& TVgaPaletteModel::ModeAt(int Row) const
{
    const auto modes = ListedModes();
    // The row is clamped into range rather than checked, so callers that can pass a bad row check
    // it first, as `ModeCell` does.
    return modes[static_cast<std::size_t>(std::clamp(Row, 0, static_cast<int>(modes.size()) - 1))];
}

std::string TVgaPaletteModel::ModeCell(int Row, int Col) const
{
    if (Row < 0 || Row >= ModeRowCount())
        return {};
    const TGraphicsMode& m = ModeAt(Row);
    switch (Col) {
    case 0: return std::to_string(Row + 1);
    case 1: return "$" + Hex(static_cast<std::uint32_t>(m.Mode), 4);
    case 2: return GetCardTypeStr(m.Card);
    case 3: return XbyY(m.Res.X, m.Res.Y);
    case 4: return XbyY(m.TextRes.X, m.TextRes.Y);
    case 5: return GetCharCellStr(m.CharCell);
    case 6: return std::to_string(m.Bits);
    case 7: return GetModeTypeStr(m.ModeType);
    default: return {};
    }
}

int TVgaPaletteModel::RowOfMode(int Mode) const
{
    const auto modes = ListedModes();
    for (std::size_t i = 0; i < modes.size(); ++i)
        if (modes[i].Mode == Mode)
            return static_cast<int>(i);
    return -1;
}

void TVgaPaletteModel::ShowModePalette(int Row)
{
    // Depths above 4 all take the 256-colour palette, which `ShowPalette` uses only up to 8 bits;
    // deeper modes store no palette.
    const int bits = ModeAt(Row).Bits;
    switch (bits) {
    case 1: ShowPalette(bits, VGAPalette1); break;
    case 2: ShowPalette(bits, std::span<const TColor>(VGAPalette4.data(), 4)); break;
    case 3: ShowPalette(bits, VGAPalette8); break;
    case 4: ShowPalette(bits, VGAPalette16); break;
    default: ShowPalette(bits, VGAPalette256); break;
    }
}

void TVgaPaletteModel::ShowPalette(int Bits, std::span<const TColor> Palette)
{
    // The shift below is safe because the depth is clamped to at most 32 and the vector is built
    // only up to 8 bits, so it holds 2..256 colours.
    FBits = std::clamp(Bits, 1, 32);
    FPalette.clear();
    if (FBits <= 8) {
        FPalette.resize(std::size_t{1} << FBits, clBlack);
        if (!Palette.empty())
            for (std::size_t i = 0; i < FPalette.size(); ++i)
                FPalette[i] = Palette[i % Palette.size()];
    }
}

// The cap at 24 keeps the shift within 32 bits; a 32-bit depth shows 16,777,216 entries.
std::uint32_t TVgaPaletteModel::EntryCount() const { return std::uint32_t{1} << std::min(FBits, 24); }

const char* TVgaPaletteModel::PaletteHeader(int Col)
{
    if (Col < 0 || Col >= PaletteColumns)
        return "";
    return Col % 2 == 0 ? "Inx" : "Color";
}

int TVgaPaletteModel::PaletteRowCount() const
{
    // Rounds up to whole rows: 1 bit gives 2 entries, so 1 row, and the minimum lifts it to 10.
    // Only pairs 0 and 1 of row 0 then hold an entry.
    const std::uint32_t rows = (EntryCount() + PairsPerRow - 1) / PairsPerRow;
    return static_cast<int>(std::max<std::uint32_t>(10, rows));
}

std::uint32_t TVgaPaletteModel::EntryIndex(int Row, int Pair) const
{
    return static_cast<std::uint32_t>(Row) * PairsPerRow + static_cast<std::uint32_t>(Pair);
}

bool TVgaPaletteModel::HasEntry(int Row, int Pair) const
{
    return Row >= 0 && Pair >= 0 && Pair < PairsPerRow && EntryIndex(Row, Pair) < EntryCount();
}

std::string TVgaPaletteModel::IndexText(int Row, int Pair) const
{
    return HasEntry(Row, Pair) ? Hex(EntryIndex(Row, Pair), 4) : std::string();
}

TColor TVgaPaletteModel::EntryColor(int Row, int Pair) const
{
    if (!HasEntry(Row, Pair))
        return clBlack;
    const std::uint32_t i = EntryIndex(Row, Pair);
    // `HasEntry` keeps `i` below 2^FBits, which is the palette's size at these depths.
    if (FBits <= 8)
        return FPalette[i];
    if (FBits == 15)
        return Color15ToColor(i);
    if (FBits == 16)
        return Color16ToColor(i);
    // Every depth above 8 other than 15 and 16 uses the 24-bit conversion.
    return Color24ToColor(i);
}

std::string TVgaPaletteModel::RgbText(TColor C) { return ColorRGBText(C); }

TColor TVgaPaletteModel::ContrastTextColor(TColor C) { return atov::ContrastTextColor(C); }

} // namespace atov::ide
