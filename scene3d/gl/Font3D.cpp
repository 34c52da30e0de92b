/*
 * Turns a face name into 3D glyph geometry. ResolveFontFile maps old Windows face names to generic
 * families and asks fontconfig for the best scalable file; Open loads that file with FreeType and
 * keeps the library and face in Impl. Glyph loads an unscaled outline, turns its curves into
 * polylines in em units through Flattener, fills the front and back caps with the GLU tessellator
 * through TessState, and adds two triangles of wall for each contour edge. Glyph returns empty
 * geometry until an Open has succeeded.
 */
#include "scene3d/gl/Font3D.h"

#include "platform/CodePage.h"

#include <GL/glu.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cctype>
#include <deque>

namespace atov::scene3d {

namespace {
// Windows-era face names and the families that stand for them here.
struct Alias {
    const char* name;
    const char* family;
};
// Compared with the lowercased name, so "MS Sans Serif" also matches; names not listed go to
// fontconfig as given.
constexpr Alias kAliases[] = {
    {"default", "sans-serif"},         {"ms sans serif", "sans-serif"}, {"system", "sans-serif"},
    {"ms serif", "serif"},             {"courier", "monospace"},        {"fixedsys", "monospace"},
    {"terminal", "monospace"},
};

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

std::string ResolveFontFile(const std::string& family, bool bold, bool italic, int* index)
{
    // An empty family is asked for as sans-serif.
    std::string name = family.empty() ? "sans-serif" : family;
    for (const Alias& a : kAliases)
        if (Lower(name) == a.name)
            name = a.family;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return {};
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    // Weight and slant are requests: fontconfig can still return a face lacking them when the
    // family has none.
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Outline and scalable are only asked for; Open checks the face it gets with FT_IS_SCALABLE.
    FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // fontconfig needs both substitution steps on the pattern before FcFontMatch fills in the
    // missing properties.
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pat, &result);
    std::string file;
    if (match) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        int idx = 0;
        // FC_INDEX picks the face inside a collection file; idx stays 0 when the match has none.
        FcPatternGetInteger(match, FC_INDEX, 0, &idx);
        if (index)
            *index = idx;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    FcConfigDestroy(config);
    return file;
}

struct TOutlineFont::Impl {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~Impl()
    {
        if (face)
            FT_Done_Face(face);
        if (lib)
            FT_Done_FreeType(lib);
    }
};

TOutlineFont::TOutlineFont() = default;
TOutlineFont::~TOutlineFont() = default;

bool TOutlineFont::Open(const std::string& family, bool bold, bool italic)
{
    // The old face is dropped first, so after a failed Open the font is empty and Glyph returns
    // nothing.
    impl_.reset();
    int index = 0;
    const std::string file = ResolveFontFile(family, bold, italic, &index);
    if (file.empty())
        return false;
    auto impl = std::make_unique<Impl>();
    // On any failure the local impl's destructor frees what was made; a zero units_per_EM would
    // divide by zero below.
    if (FT_Init_FreeType(&impl->lib) || FT_New_Face(impl->lib, file.c_str(), index, &impl->face) ||
        !FT_IS_SCALABLE(impl->face) || impl->face->units_per_EM == 0)
        return false;
    const double em = impl->face->units_per_EM;
    // In em units; the descender is normally negative, so ascender 1854 and descender -434 in a
    // 2048-unit face give 0.905 and -0.212.
    ascent_ = impl->face->ascender / em;
    descent_ = impl->face->descender / em;
    impl_ = std::move(impl);
    return true;
}

namespace {
using Contour = std::vector<T2DVector>;

// Receives FreeType's outline walk through the static callbacks: each MoveTo opens a new contour,
// lines add their end point, curves add kSteps points, and every point is multiplied by scale
// (1/em).
struct Flattener {
    std::vector<Contour> contours;
    T2DVector pen;
    double scale;
    // Six segments per curve: points at t = 1/6 up to 6/6, the last being the curve's end point;
    // the start is the pen and is not added again.
    static constexpr int kSteps = 6;
    T2DVector P(const FT_Vector* v) const { return {v->x * scale, v->y * scale}; }
    static int MoveTo(const FT_Vector* to, void* user)
    {
        auto* f = static_cast<Flattener*>(user);
        f->contours.emplace_back();
        f->pen = f->P(to);
        f->contours.back().push_back(f->pen);
        return 0;
    }
    static int LineTo(const FT_Vector* to, void* user)
    {
        auto* f = static_cast<Flattener*>(user);
        f->pen = f->P(to);
        f->contours.back().push_back(f->pen);
        return 0;
    }
    static int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user)
    {
        auto* f = static_cast<Flattener*>(user);
        const T2DVector a = f->pen, b = f->P(c), e = f->P(to);
        for (int i = 1; i <= kSteps; ++i) {
            // Quadratic Bezier from the pen a through control b to end e; at t = 0.5 it gives a/4
            // + b/2 + e/4.
            const double t = static_cast<double>(i) / kSteps, u = 1 - t;
            f->contours.back().push_back({u * u * a.X + 2 * u * t * b.X + t * t * e.X,
                                          u * u * a.Y + 2 * u * t * b.Y + t * t * e.Y});
        }
        f->pen = e;
        return 0;
    }
    static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        auto* f = static_cast<Flattener*>(user);
        const T2DVector a = f->pen, b = f->P(c1), c = f->P(c2), e = f->P(to);
        for (int i = 1; i <= kSteps; ++i) {
            const double t = static_cast<double>(i) / kSteps, u = 1 - t;
            f->contours.back().push_back(
                {u * u * u * a.X + 3 * u * u * t * b.X + 3 * u * t * t * c.X + t * t * t * e.X,
                 u * u * u * a.Y + 3 * u * u * t * b.Y + 3 * u * t * t * c.Y + t * t * t * e.Y});
        }
        f->pen = e;
        return 0;
    }
};

using TessFn = void (*)();

// Passed as the polygon data to every tessellator callback: out collects the triangles, and z and
// normal are given to each vertex.
struct TessState {
    std::vector<TGlyphVertex>* out;
    double z;
    T3DVector normal;
    // A deque keeps earlier entries in place as more are added, because the tessellator holds
    // pointers to them until the polygon ends.
    std::deque<std::array<GLdouble, 3>> extra; // combined vertices
    std::vector<T3DVector> pending;
};

// The primitive type can be ignored because the edge-flag callback makes GLU emit only
// GL_TRIANGLES, so every three vertices in out form one triangle.
void TessBegin(GLenum, void*) {}
void TessEdgeFlag(GLboolean, void*) {} // forces plain triangles
void TessEnd(void*) {}
void TessVertex(void* v, void* data)
{
    auto* s = static_cast<TessState*>(data);
    const auto* p = static_cast<const GLdouble*>(v);
    s->out->push_back({{p[0], p[1], s->z}, s->normal});
}
void TessCombine(GLdouble coords[3], void*[4], GLfloat[4], void** outData, void* data)
{
    auto* s = static_cast<TessState*>(data);
    // A new vertex where contours cross; only its position is kept, the neighbour weights are not
    // needed.
    s->extra.push_back({coords[0], coords[1], coords[2]});
    *outData = s->extra.back().data();
}

void Cap(const std::vector<Contour>& contours, double z, bool front, std::vector<TGlyphVertex>& out)
{
    GLUtesselator* tess = gluNewTess();
    if (!tess)
        return;
    // The front cap faces +z and the back cap -z.
    TessState st{&out, z, {0, 0, front ? 1.0 : -1.0}, {}, {}};
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<TessFn>(&TessBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<TessFn>(&TessVertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<TessFn>(&TessEnd));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<TessFn>(&TessCombine));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<TessFn>(&TessEdgeFlag));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    // GLU winds output triangles counterclockwise around the given normal, so the back cap's
    // triangles face away from the viewer in front of it.
    gluTessNormal(tess, 0, 0, front ? 1 : -1);
    // gluTessVertex keeps the pointer, so each point must stay at its address until
    // gluTessEndPolygon; the deque gives that.
    std::deque<std::array<GLdouble, 3>> coords;
    gluTessBeginPolygon(tess, &st);
    for (const Contour& c : contours) {
        gluTessBeginContour(tess);
        for (const T2DVector& p : c) {
            coords.push_back({p.X, p.Y, z});
            gluTessVertex(tess, coords.back().data(), coords.back().data());
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
}
} // namespace

TGlyphGeometry TOutlineFont::Glyph(unsigned char byte, double depth) const
{
    TGlyphGeometry g;
    if (!impl_)
        return g;
    FT_Face face = impl_->face;
    // The byte goes through code page 437 to Unicode before the face's character map is searched.
    const FT_UInt index = FT_Get_Char_Index(face, cp437ToUnicode(byte));
    if (index == 0 && byte != ' ')
        return g;
    // FT_LOAD_NO_SCALE keeps font units, which is why every value below divides by units_per_EM;
    // faces that give a bitmap instead of an outline are rejected.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return g;
    const double em = face->units_per_EM;
    g.Advance = face->glyph->advance.x / em;
    FT_Outline& outline = face->glyph->outline;
    Flattener f{{}, {}, 1 / em};
    FT_Outline_Funcs funcs{&Flattener::MoveTo, &Flattener::LineTo, &Flattener::ConicTo, &Flattener::CubicTo, 0, 0};
    // A failed decomposition returns geometry with the advance already set but no triangles.
    if (FT_Outline_Decompose(&outline, &funcs, &f))
        return g;
    // Drop repeated closing points.
    for (Contour& c : f.contours) {
        // Consecutive equal points go, then trailing points equal to the first, because the wall
        // loop itself closes each contour from its last point back to the first.
        c.erase(std::unique(c.begin(), c.end(), [](T2DVector a, T2DVector b) { return a == b; }), c.end());
        while (c.size() > 1 && c.front() == c.back())
            c.pop_back();
    }
    // Fewer than three points enclose no area and would only give degenerate triangles.
    std::erase_if(f.contours, [](const Contour& c) { return c.size() < 3; });
    if (f.contours.empty())
        return g;
    // Start values any real point replaces, so the box becomes the outline's exact bounds.
    g.MinX = g.MinY = 1e300;
    g.MaxX = g.MaxY = -1e300;
    for (const Contour& c : f.contours)
        for (const T2DVector& p : c) {
            g.MinX = std::min(g.MinX, p.X);
            g.MaxX = std::max(g.MaxX, p.X);
            g.MinY = std::min(g.MinY, p.Y);
            g.MaxY = std::max(g.MaxY, p.Y);
        }
    Cap(f.contours, 0, true, g.Triangles);
    // With zero or negative depth only the front cap is made, with no back or walls.
    if (depth > 0) {
        Cap(f.contours, -depth, false, g.Triangles);
        // TrueType outlines fill to the right of their direction, PostScript ones to the left.
        const bool fillRight = FT_Outline_Get_Orientation(&outline) == FT_ORIENTATION_TRUETYPE;
        for (const Contour& c : f.contours)
            for (std::size_t i = 0; i < c.size(); ++i) {
                // The modulo closes the contour: the last point joins back to the first.
                const T2DVector a = c[i], b = c[(i + 1) % c.size()];
                const double dx = b.X - a.X, dy = b.Y - a.Y;
                // The edge turned a quarter turn away from the filled side: a TrueType edge along
                // +x (dx 1, dy 0) fills below it and gets the normal (0, 1, 0).
                T3DVector n = Normalize(fillRight ? T3DVector{-dy, dx, 0} : T3DVector{dy, -dx, 0});
                const T3DVector a0{a.X, a.Y, 0}, b0{b.X, b.Y, 0}, a1{a.X, a.Y, -depth}, b1{b.X, b.Y, -depth};
                // Vertex orders make each wall quad counterclockwise seen from its normal, as the
                // caps are: for the +x edge above, a0, b0, b1 gives a cross product along +y.
                if (fillRight) {
                    for (const T3DVector& p : {a0, b0, b1, a0, b1, a1})
                        g.Triangles.push_back({p, n});
                } else {
                    for (const T3DVector& p : {a0, b1, b0, a0, a1, b1})
                        g.Triangles.push_back({p, n});
                }
            }
    }
    return g;
}

} // namespace atov::scene3d
