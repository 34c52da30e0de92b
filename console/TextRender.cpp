/*
 * Measures and draws single-byte text into a PixelBuffer, using either a compiled-in raster face
 * or a TrueType face that fontconfig finds and FreeType renders in monochrome. Each public
 * function first tries FindRasterFace on the font name. Raster text is scaled by a whole-number
 * factor and takes no lock. The TrueType path holds TrueTypeLock while FindFace resolves family
 * and style, OpenFace opens the face at a pixel size and GetGlyph renders each glyph, all three
 * cached in process-wide maps. Glyph pixels take the font colour through the clipping PutPixel,
 * and underline and strike-out are horizontal rules over the drawn width.
 */
#include "console/TextRender.h"

#include "console/RasterFont.h"
#include "platform/CodePage.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace atov {

namespace {

// Sizes are held to 1..500 before any scale or pixel size is derived, so a size of zero or below
// acts as 1 point.
int ClampPoints(int points) { return std::clamp(points, 1, 500); }

// ---- raster faces ---------------------------------------------------------------

struct RasterMetrics {
    const TRasterFont* face;
    int scale, advance, height;
};

// The scale is how many whole times the face's own size fits the request, at least 1. A 24-point
// FixedSys (9 points) gives 24 / 9 = 2, so cells of 16 x 32, with one more advance pixel when
// bold.
RasterMetrics Raster(const TRasterFont& f, const TFont& font)
{
    const int scale = std::max(1, ClampPoints(font.Size) / f.Points);
    const int bold = (font.Style & fsBold) ? 1 : 0;
    return {&f, scale, f.Width * scale + bold, f.Height * scale};
}

bool RasterBit(const TRasterFont& f, std::uint8_t c, int gx, int gy)
{
    // The extra bold column maps to gx equal to Width, or to 9 on nine-column faces, and so reads
    // as unset instead of indexing past the glyph's row byte.
    if (gx < 0 || gy < 0 || gx >= std::min(f.Width, 9) || gy >= f.Height)
        return false;
    return f.Bit(c, gx, gy);
}

// Called per pixel of every glyph: kept inside the drawing loops.
[[gnu::always_inline]] inline void PutPixel(PixelBuffer& buf, long long x, long long y, Pixel p)
{
    // The bounds test is done on long long before narrowing, so far-off pen positions cannot wrap
    // into the buffer.
    if (x >= 0 && y >= 0 && x < buf.width() && y < buf.height())
        buf.row(static_cast<int>(y))[x] = p;
}

int DrawRaster(PixelBuffer& buf, const RasterMetrics& m, const TFont& font, int x, int y, std::string_view s)
{
    const TRasterFont& f = *m.face;
    const Pixel fore = ColorToQuad(font.Color);
    const bool bold = font.Style & fsBold, italic = font.Style & fsItalic;
    long long pen = x;
    for (char ch : s) {
        const auto c = static_cast<std::uint8_t>(ch);
        // Only the rows inside the buffer are visited.
        const long long rowFrom = std::max<long long>(0, -static_cast<long long>(y));
        // When y is at or below the bottom edge, rowTo is at most rowFrom and no rows are visited.
        const long long rowTo = std::min<long long>(m.height, static_cast<long long>(buf.height()) - y);
        // Glyphs wholly off the left or right edge skip their pixel loops but still move the pen.
        // The m.height margin covers the italic shift, which is always less than the height.
        if (pen < buf.width() + m.height && pen + m.advance + m.height > 0) {
            for (long long py = rowFrom; py < rowTo; ++py) {
                const int gy = static_cast<int>(py / m.scale);
                // Italic slants one pixel per four rows, counted from the bottom. Row 0 of a
                // 16-row glyph moves (16 - 1 - 0) / 4 = 3 pixels right, and the bottom row does
                // not move.
                const long long shift = italic ? (m.height - 1 - py) / 4 : 0;
                for (int px = 0; px < m.advance; ++px) {
                    bool on = RasterBit(f, c, px / m.scale, gy);
                    // Bold also sets a pixel when its left neighbour is set, thickening each
                    // stroke one pixel to the right.
                    if (bold && !on && px > 0)
                        on = RasterBit(f, c, (px - 1) / m.scale, gy);
                    if (on)
                        PutPixel(buf, pen + px + shift, y + py, fore);
                }
            }
        }
        pen += m.advance;
    }
    const long long width = pen - x;
    // Each rule is scale rows thick, spans x up to the final pen position, and is clipped to the
    // buffer's width.
    auto rule = [&](int row) {
        for (int t = 0; t < m.scale; ++t)
            for (long long px = std::max<long long>(x, 0); px < std::min<long long>(pen, buf.width()); ++px)
                PutPixel(buf, px, static_cast<long long>(y) + row + t, fore);
    };
    if (font.Style & fsUnderline)
        rule((f.Height - 2) * m.scale);
    if (font.Style & fsStrikeOut)
        rule((f.Height / 2) * m.scale);
    return static_cast<int>(std::min<long long>(width, INT_MAX));
}

// ---- TrueType faces -----------------------------------------------------------------

// The FreeType library, its faces and the caches below are shared by every
// console of the process, and programs on several machines draw text from
// their own threads: each use of them, from the face look-up to the last
// glyph drawn, holds this lock. Raster faces need none.
std::mutex& TrueTypeLock()
{
    static std::mutex m;
    return m;
}

struct FtLibrary {
    FT_Library lib = nullptr;
    FtLibrary()
    {
        // If FreeType fails to start, lib stays null. OpenFace then opens nothing, so TrueType
        // text measures zero width and draws nothing.
        if (FT_Init_FreeType(&lib) != 0)
            lib = nullptr;
    }
    ~FtLibrary()
    {
        if (lib)
            FT_Done_FreeType(lib);
    }
};


// The file and index select the face for FreeType. The synth flags ask GetGlyph to embolden or
// slant when the matched font lacks the requested style.
struct Match {
    std::string family, file;
    int index = 0;
    bool synthBold = false, synthItalic = false;
};

// fontconfig's best match for a family and style, cached.
const Match& FindFace(const std::string& name, bool bold, bool italic)
{
    // Entries are never removed, and std::map nodes do not move, so OpenTrueType can keep a
    // pointer to a cached Match.
    static std::map<std::tuple<std::string, bool, bool>, Match> cache;
    auto key = std::make_tuple(name, bold, italic);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    Match m;
    // If FcInit fails or nothing matches, an empty Match is cached. Its empty file makes OpenFace
    // return nullptr for it.
    if (FcInit()) {
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
        // Configuration and default substitutions must be applied to the pattern before
        // FcFontMatch.
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result;
        if (FcPattern* found = FcFontMatch(nullptr, pat, &result)) {
            FcChar8* file = nullptr;
            FcChar8* family = nullptr;
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch)
                m.file = reinterpret_cast<const char*>(file);
            if (FcPatternGetString(found, FC_FAMILY, 0, &family) == FcResultMatch)
                m.family = reinterpret_cast<const char*>(family);
            FcPatternGetInteger(found, FC_INDEX, 0, &m.index);
            FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(found, FC_SLANT, 0, &slant);
            // Synthesis is asked for only when the match is lighter than demibold, or is roman
            // when italic was wanted. An oblique match counts as slanted.
            m.synthBold = bold && weight < FC_WEIGHT_DEMIBOLD;
            m.synthItalic = italic && slant == FC_SLANT_ROMAN;
            FcPatternDestroy(found);
        }
        FcPatternDestroy(pat);
    }
    return cache.emplace(key, m).first->second;
}

// A rendered monochrome glyph.
struct Glyph {
    bool ok = false;
    // ink is the bearing plus the bitmap width, at least the advance. pitch is stored as an
    // absolute byte count per bitmap row.
    int left = 0, top = 0, width = 0, rows = 0, pitch = 0, advance = 0, ink = 0;
    std::vector<unsigned char> bits;
};

struct FaceDeleter {
    void operator()(FT_Face f) const { FT_Done_Face(f); }
};

// The library, its open faces and their glyphs: destroyed in that reverse
// order at exit (faces before the library).
struct FtState {
    FtLibrary library;
    // Keyed by file, face index and pixel size. Faces that failed to open are cached as null, so
    // they are not retried on every call.
    std::map<std::tuple<std::string, int, int>, std::unique_ptr<FT_FaceRec_, FaceDeleter>> faces;
    // The key holds the synth flags because one open face can serve both a Match that needs
    // synthesis and one that does not.
    std::map<std::tuple<FT_Face, bool, bool, std::uint8_t>, Glyph> glyphs;
};

FtState& State()
{
    // A function-local static: its members are destroyed in reverse order of declaration, so
    // glyphs go first, then faces, then the library.
    static FtState state;
    return state;
}

FT_Library Library() { return State().library.lib; }
std::map<std::tuple<FT_Face, bool, bool, std::uint8_t>, Glyph>& GlyphCache() { return State().glyphs; }

// A FreeType face at a pixel size, cached (nullptr when it cannot be opened).
FT_Face OpenFace(const Match& m, int pixels)
{
    auto& cache = State().faces;
    auto key = std::make_tuple(m.file, m.index, pixels);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second.get();
    FT_Face face = nullptr;
    if (!m.file.empty() && Library() && FT_New_Face(Library(), m.file.c_str(), m.index, &face) == 0) {
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) {
            FT_Done_Face(face);
            face = nullptr;
        }
    }
    // Once more than 64 faces are cached, both maps are emptied before the new entry goes in. This
    // keeps the glyph cache from keying on a closed face, and makes any FT_Face or Glyph reference
    // taken earlier invalid.
    if (cache.size() > 64) {
        GlyphCache().clear();
        cache.clear();
    }
    return cache.emplace(key, std::unique_ptr<FT_FaceRec_, FaceDeleter>(face)).first->second.get();
}

struct TrueType {
    FT_Face face = nullptr;
    const Match* match = nullptr;
    int ascent = 0, height = 0;
};

TrueType OpenTrueType(const TFont& font)
{
    TrueType t;
    t.match = &FindFace(font.Name, font.Style & fsBold, font.Style & fsItalic);
    // Points become pixels at 96 per inch: 12 points gives lround(16.0) = 16 pixels.
    const int pixels = static_cast<int>(std::lround(ClampPoints(font.Size) * 96.0 / 72.0));
    t.face = OpenFace(*t.match, pixels);
    if (t.face) {
        // Size metrics are 26.6 fixed point. Adding 63 before the shift rounds up, and the
        // negative descender is negated first.
        t.ascent = static_cast<int>((t.face->size->metrics.ascender + 63) >> 6);
        t.height = t.ascent + static_cast<int>((-t.face->size->metrics.descender + 63) >> 6);
    } else {
        // With no face, the line height is still the pixel size, while widths are zero.
        t.height = pixels;
    }
    return t;
}

// One glyph rendered in monochrome (cached); `ok` false when the face lacks it.
const Glyph& GetGlyph(const TrueType& t, std::uint8_t c)
{
    auto key = std::make_tuple(t.face, t.match->synthBold, t.match->synthItalic, c);
    auto& cache = GlyphCache();
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    Glyph g;
    // The byte is a code page 437 character and is mapped to Unicode before its glyph index is
    // looked up.
    const FT_UInt gi = FT_Get_Char_Index(t.face, cp437ToUnicode(c));
    if (FT_Load_Glyph(t.face, gi, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0) {
        FT_GlyphSlot slot = t.face->glyph;
        // Emboldening and slanting change the loaded outline, so they must come before
        // FT_Render_Glyph.
        if (t.match->synthBold)
            FT_GlyphSlot_Embolden(slot);
        if (t.match->synthItalic)
            FT_GlyphSlot_Oblique(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0) {
            const FT_Bitmap& bm = slot->bitmap;
            g.ok = true;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = static_cast<int>(bm.width);
            g.rows = static_cast<int>(bm.rows);
            g.pitch = std::abs(bm.pitch);
            // The advance is rounded from 26.6 to the nearest pixel.
            g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
            const FT_Glyph_Metrics& gm = slot->metrics;
            g.ink = std::max(static_cast<int>((std::labs(gm.horiBearingX) + std::labs(gm.width) + 32) >> 6), g.advance);
            // bits holds rows x pitch bytes, one bitmap row after another, which is how
            // DrawTrueType indexes them.
            for (int row = 0; row < g.rows; ++row) {
                const unsigned char* src = bm.buffer + static_cast<long long>(row) * bm.pitch;
                g.bits.insert(g.bits.end(), src, src + g.pitch);
            }
        }
    }
    return cache.emplace(key, std::move(g)).first->second;
}

int TrueTypeWidth(const TrueType& t, std::string_view s)
{
    if (!t.face)
        return 0;
    long long w = 0;
    for (char ch : s)
        if (const Glyph& g = GetGlyph(t, static_cast<std::uint8_t>(ch)); g.ok)
            w += g.advance;
    return static_cast<int>(std::min<long long>(w, INT_MAX));
}

int DrawTrueType(PixelBuffer& buf, const TrueType& t, const TFont& font, int x, int y, std::string_view s)
{
    if (!t.face)
        return 0;
    const Pixel fore = ColorToQuad(font.Color);
    long long pen = x;
    const long long base = static_cast<long long>(y) + t.ascent;
    for (char ch : s) {
        // Drawing stops once the pen passes the right edge. Glyphs left of the buffer are still
        // visited and clipped by PutPixel.
        if (pen > buf.width())
            break;
        const Glyph& g = GetGlyph(t, static_cast<std::uint8_t>(ch));
        if (!g.ok)
            continue;
        for (int row = 0; row < g.rows; ++row) {
            // bitmap_top is measured upward from the baseline, so a glyph's first row sits g.top
            // rows above base.
            const long long py = base - g.top + row;
            if (py < 0 || py >= buf.height())
                continue;
            const unsigned char* bits = &g.bits[static_cast<std::size_t>(row) * g.pitch];
            for (int col = 0; col < g.width; ++col)
                if (bits[col >> 3] & (0x80 >> (col & 7)))
                    PutPixel(buf, pen + g.left + col, py, fore);
        }
        pen += g.advance;
    }
    // Underline and strike-out from the face's metrics.
    auto rule = [&](long long row, int thickness) {
        for (int k = 0; k < std::max(1, thickness); ++k)
            for (long long px = std::max<long long>(x, 0); px < std::min<long long>(pen, buf.width()); ++px)
                PutPixel(buf, px, row + k, fore);
    };
    // y_scale is 16.16 and turns font units into 26.6, so dividing by 65536 and then by 64 gives
    // pixels per font unit. underline_position is negative below the baseline, so subtracting it
    // moves the rule down.
    const double scale = t.face->size->metrics.y_scale / 65536.0 / 64.0;
    const int thick = static_cast<int>(std::lround(t.face->underline_thickness * scale));
    if (font.Style & fsUnderline)
        rule(base - static_cast<long long>(std::lround(t.face->underline_position * scale)), thick);
    if (font.Style & fsStrikeOut)
        rule(base - t.ascent / 3, thick);
    return static_cast<int>(std::min<long long>(pen - x, INT_MAX));
}

} // namespace

TPoint TextExtent(const TFont& font, std::string_view s)
{
    if (const TRasterFont* f = FindRasterFace(font.Name)) {
        const RasterMetrics m = Raster(*f, font);
        // Raster width is the advance times the byte count, clamped to INT_MAX. It leaves out the
        // italic overhang that CharInkWidth adds.
        return {static_cast<int>(std::min<long long>(static_cast<long long>(m.advance) * static_cast<long long>(s.size()), INT_MAX)), m.height};
    }
    const std::lock_guard<std::mutex> lock(TrueTypeLock());
    const TrueType t = OpenTrueType(font);
    return {TrueTypeWidth(t, s), t.height};
}

int CharInkWidth(const TFont& font, std::uint8_t c)
{
    if (const TRasterFont* f = FindRasterFace(font.Name)) {
        const RasterMetrics m = Raster(*f, font);
        // The italic overhang is the largest shift DrawRaster applies: (16 - 1) / 4 = 3 pixels for
        // 16 rows.
        return m.advance + ((font.Style & fsItalic) ? (m.height - 1) / 4 : 0);
    }
    const std::lock_guard<std::mutex> lock(TrueTypeLock());
    const TrueType t = OpenTrueType(font);
    if (!t.face)
        return 0;
    const Glyph& g = GetGlyph(t, c);
    return g.ok ? g.ink : 0;
}

// The empty string gives the height alone: the scaled rows for raster faces, or ascent plus
// descent for TrueType.
int TextHeight(const TFont& font) { return TextExtent(font, "").Y; }

int DrawText(PixelBuffer& buf, const TFont& font, int x, int y, std::string_view s, const Pixel* back)
{
    if (back) {
        // TextExtent runs before the lock below is taken, because it takes TrueTypeLock itself and
        // std::mutex is not recursive.
        const TPoint e = TextExtent(font, s);
        buf.fillRect({x, y, e.X, e.Y}, *back);
    }
    if (const TRasterFont* f = FindRasterFace(font.Name))
        return DrawRaster(buf, Raster(*f, font), font, x, y, s);
    const std::lock_guard<std::mutex> lock(TrueTypeLock());
    return DrawTrueType(buf, OpenTrueType(font), font, x, y, s);
}

TFontFace ResolveFontFace(const TFont& font)
{
    if (const TRasterFont* f = FindRasterFace(font.Name))
        return {f->Name, {}, true};
    const std::lock_guard<std::mutex> lock(TrueTypeLock());
    const Match& m = FindFace(font.Name, font.Style & fsBold, font.Style & fsItalic);
    // The family and file strings are copied into the result while the lock still guards the
    // cache.
    return {m.family, m.file, false};
}

} // namespace atov
