/*
 * Turns stroked-font .CHR data into per-character stroke lists and widths, and caches one parsed
 * font per embedded font index. TStrokeFont turns text into line segments from these fonts.
 * SetFontIndex goes through StrokeFontByIndex, which fetches the bytes with StrokeFontFile and
 * parses them once with ParseChrFont. DrawStr walks the characters, and DrawChar scales each
 * stroke, rotates it by FontQuat, places it at WorkPos and passes it to FLineDrawProc, which must
 * be set before drawing.
 */
#include "scene3d/StrokeFont.h"

#include "scene3d/Scene.h"

#include <array>
#include <memory>
#include <mutex>

namespace atov::scene3d {

std::span<const std::uint8_t> EmbeddedStrokeFont(int index); // generated

namespace {
// Reads a little-endian 16-bit value; the caller must have checked that at + 1 lies inside d.
int u16(std::span<const std::uint8_t> d, std::size_t at) { return d[at] | (d[at + 1] << 8); }
// Sign-extends a 7-bit coordinate whose bit 7 belongs to the opcode: 0x7E gives 126 - 128 = -2,
// while 0x05 gives 5.
int s7(std::uint8_t b) { return (b & 0x40) ? static_cast<int>(b & 0x7F) - 128 : (b & 0x7F); }
} // namespace

bool ParseChrFont(std::span<const std::uint8_t> d, TChrFont& out, std::string& error)
{
    // Both this reset and fail() leave out empty, so a caller never sees a half-parsed font.
    out = {};
    auto fail = [&](const char* why) {
        error = why;
        out = {};
        return false;
    };
    if (d.size() < 8 || d[0] != 'P' || d[1] != 'K' || d[2] != 8 || d[3] != 8)
        return fail("not a stroked font file");
    std::size_t p = 4;
    // The description text may be at most 0x80 bytes and must end with the byte 0x1A.
    while (p < d.size() && p < 0x80 && d[p] != 0x1A)
        ++p;
    if (p >= d.size() || d[p] != 0x1A)
        return fail("no end of the description");
    ++p;
    // Eight bytes follow the terminator: the 16-bit header size, a 4-character name at +2 and the
    // 16-bit data size at +6.
    if (p + 8 > d.size())
        return fail("header truncated");
    const std::size_t headerSize = static_cast<std::size_t>(u16(d, p));
    out.Name.assign(reinterpret_cast<const char*>(&d[p + 2]), 4);
    const std::size_t dataSize = static_cast<std::size_t>(u16(d, p + 6));
    // The header must end past the bytes already read and leave room for the 16-byte font data
    // header.
    if (headerSize < p + 8 || headerSize + 16 > d.size())
        return fail("header size out of range");
    // A stored data size larger than the file is cut to the file's end.
    const std::span<const std::uint8_t> b = d.subspan(headerSize, std::min(dataSize, d.size() - headerSize));
    if (b.size() < 16 || b[0] != '+')
        return fail("no font data");
    const int count = u16(b, 1);
    out.FirstChar = b[4];
    const std::size_t strokes = static_cast<std::size_t>(u16(b, 5));
    out.CapTop = static_cast<std::int8_t>(b[8]);
    out.Descender = static_cast<std::int8_t>(b[10]);
    // Rejects glyphs past byte 255; first char 32 with count 224 ends exactly at 256 and passes.
    if (count <= 0 || out.FirstChar + count > 256)
        return fail("character count out of range");
    // After the 16-byte header come count 16-bit stroke offsets and then count 8-bit widths, so 3
    // bytes per character, and the stroke area must start after them.
    const std::size_t tables = 16 + 3 * static_cast<std::size_t>(count);
    if (tables > b.size() || strokes < tables || strokes > b.size())
        return fail("tables out of range");
    // CapTop becomes a divisor in TStrokeFont::SetFont.
    if (out.CapTop <= 0)
        return fail("font height out of range");
    out.Widths.resize(static_cast<std::size_t>(count));
    out.Glyphs.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.Widths[i] = b[16 + 2 * static_cast<std::size_t>(count) + i];
        std::size_t at = strokes + static_cast<std::size_t>(u16(b, 16 + 2 * static_cast<std::size_t>(i)));
        auto& g = out.Glyphs[i];
        for (;;) {
            // A glyph without an end opcode fails here instead of reading past the data.
            if (at + 2 > b.size())
                return fail("character strokes run past the end");
            const std::uint8_t bx = b[at], by = b[at + 1];
            at += 2;
            // The top bits of the two bytes form the opcode, with 0 for end, 1 for scan, 2 for
            // move and 3 for draw; bx 0x85 with by 0x7E gives op 2, a move to (5, -2).
            const int op = ((bx >> 7) << 1) | (by >> 7);
            if (op == 0)
                break;
            if (op == 1)
                continue; // scan command: not used for drawing
            g.push_back({op == 2 ? TStrokeCommand::Move : TStrokeCommand::Draw, s7(bx), s7(by)});
        }
    }
    error.clear();
    return true;
}

const std::vector<std::string>& StrokeFontNames()
{
    // The list order is the index order of StrokeFontFile and StrokeFontByIndex, and its 8 entries
    // match the 8 cache slots.
    static const std::vector<std::string> names{"Roman", "Roman Bold", "Roman Italic", "Sans-Serif",
                                                "Sans-Serif Bold", "Small", "Script", "Gothic"};
    return names;
}

std::span<const std::uint8_t> StrokeFontFile(int index)
{
    if (index < 0 || index >= static_cast<int>(StrokeFontNames().size()))
        throw Scene3DError("Invalid Font Index");
    return EmbeddedStrokeFont(index);
}

const TChrFont& StrokeFontByIndex(int index)
{
    // Parsed on first use; programs in several threads may ask at once.
    static std::array<std::unique_ptr<TChrFont>, 8> cache;
    static std::mutex lock;
    // Out-of-range indexes throw here, before the cache array is indexed.
    const auto file = StrokeFontFile(index);
    const std::lock_guard<std::mutex> guard(lock);
    auto& slot = cache[static_cast<std::size_t>(index)];
    if (!slot) {
        auto f = std::make_unique<TChrFont>();
        std::string err;
        // A parse failure throws without filling the slot, so a later call parses again.
        if (!ParseChrFont(file, *f, err))
            throw Scene3DError("Invalid Font Index");
        slot = std::move(f);
    }
    // The slots are static and never reset, so the returned reference stays valid.
    return *slot;
}

// A new pen gets font 0; this can throw.
TStrokeFont::TStrokeFont() { SetFontIndex(0); }

void TStrokeFont::SetFontIndex(int index) { SetFont(&StrokeFontByIndex(index)); }

void TStrokeFont::SetFont(const TChrFont* font)
{
    FontInfo = font;
    // With a null font, Height is 0 and FBaseScale 1, and DrawStr then throws.
    Height = font ? font->CapTop : 0;
    // One Scale unit covers CapTop font units; CapTop 40 gives 1/40, so capitals come out Scale
    // tall.
    FBaseScale = Height > 0 ? 1.0 / Height : 1;
}

void TStrokeFont::DrawStr(T3DVector pos, const std::string& s)
{
    // StartPos is kept so that '\r' can return X to it.
    StartPos = pos;
    WorkPos = pos;
    FTabCount = 0;
    DrawStr(s);
}

void TStrokeFont::DrawStr(const std::string& s)
{
    if (!FontInfo)
        throw Scene3DError("No font loaded.");
    if (!FLineDrawProc)
        throw Scene3DError("LineDrawProc not set");
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            // A newline only moves down by Scale; only '\r' returns to the left edge.
            WorkPos.Y -= Scale;
        } else if (c == '\r') {
            WorkPos.X = StartPos.X;
            FTabCount = 0;
        } else if (c == '\t') {
            // Spaces are drawn until FTabCount reaches a multiple of 8: from 3 that is 5 spaces,
            // from 0 it is 8. FTabCount counts only tab spaces and is reset by '\r' and by
            // DrawStr(pos, s).
            do {
                DrawChar(' ');
                ++FTabCount;
            } while (FTabCount % 8 != 0);
        } else {
            DrawChar(c);
        }
    }
}

void TStrokeFont::DrawChar(unsigned char c)
{
    // Characters the font lacks are skipped with no advance.
    if (!FontInfo->Has(c))
        return;
    const std::size_t i = static_cast<std::size_t>(c - FontInfo->FirstChar);
    const double k = Scale * FBaseScale;
    // A font point is scaled by k, rotated by FontQuat and offset from this character's origin.
    auto place = [&](int x, int y) { return WorkPos + QuatRotate(FontQuat, T3DVector{x * k, y * k, 0}); };
    T3DVector pen = WorkPos;
    for (const TStrokeCommand& cmd : FontInfo->Glyphs[i]) {
        const T3DVector p = place(cmd.x, cmd.y);
        if (cmd.op == TStrokeCommand::Draw)
            FLineDrawProc({pen, p});
        // Move commands only shift the pen; a Draw emits the segment from the previous pen
        // position.
        pen = p;
    }
    // The advance is added to world X without the FontQuat rotation.
    WorkPos.X += FontInfo->Widths[i] * k;
}

} // namespace atov::scene3d
