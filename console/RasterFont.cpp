/*
 * Holds the six compiled-in raster faces, built over three shared glyph tables, and the look-ups
 * that map a name, a name with a point size, a resource name or a font type to one of them. Every
 * name comparison goes through EqualNoCase, so all look-ups ignore case. FindRasterFace,
 * FindFontResource and TFontResource::Face return nullptr on a miss, while ResolveRasterFont
 * always returns a face and falls back to Terminal.
 */
#include "console/RasterFont.h"
#include "platform/NoCase.h"

#include <cctype>

namespace atov {

namespace fontdata {
extern const unsigned char kFont8x8[256 * 8];
extern const unsigned char kFont8x14[256 * 14];
extern const unsigned char kFont8x16[256 * 16];
} // namespace fontdata

namespace {
// PC8X8 and EGA share the 8x8 table, and VGA, Terminal and FixedSys share the 8x16 one. Faces with
// Width 9 set NinthColumn so that Bit can repeat column 7. The last field is the point size at
// which the face draws unscaled.
const TRasterFont kPC8X8{"PC8X8", 8, 8, fontdata::kFont8x8, false, 10};
const TRasterFont kEGA{"ASCII EGA", 9, 8, fontdata::kFont8x8, true, 12};
const TRasterFont kVGA{"ASCII VGA", 9, 16, fontdata::kFont8x16, true, 12};
const TRasterFont kVGA14{"ASCII VGA 14", 9, 14, fontdata::kFont8x14, true, 11};
const TRasterFont kTerminal{"Terminal", 8, 16, fontdata::kFont8x16, false, 9};
const TRasterFont kFixedSys{"FixedSys", 8, 16, fontdata::kFont8x16, false, 9};

// The trailing nullptr ends each face list, and TFontResource::Face stops its walk there.
const TRasterFont* const kCGAFaces[] = {&kPC8X8, nullptr};
const TRasterFont* const kEGAVGAFaces[] = {&kVGA, &kEGA, nullptr};
const TFontResource kResources[] = {
    {"CGAFont", kCGAFaces},
    {"EGA-VGAFONT", kEGAVGAFaces},
};

} // namespace

const TRasterFont& FontPC8X8() { return kPC8X8; }
const TRasterFont& FontEGA() { return kEGA; }
const TRasterFont& FontVGA() { return kVGA; }
const TRasterFont& FontVGA14() { return kVGA14; }
const TRasterFont& FontTerminal() { return kTerminal; }
const TRasterFont& FontFixedSys() { return kFixedSys; }

const TRasterFont* FindRasterFace(std::string_view name)
{
    for (const TRasterFont* f : {&kPC8X8, &kEGA, &kVGA, &kVGA14, &kTerminal, &kFixedSys})
        if (EqualNoCase(f->Name, name))
            return f;
    return nullptr;
}

const TRasterFont& ResolveRasterFont(std::string_view name, int points)
{
    if (EqualNoCase(name, "PC8X8"))
        return kPC8X8;
    if (EqualNoCase(name, "ASCII EGA"))
        return kEGA;
    // For example, "ascii vga" at 10 points gives the 14-row face, while 12 points and up, or a
    // size of 0 or below, gives the 16-row face.
    if (EqualNoCase(name, "ASCII VGA"))
        return points > 0 && points < 12 ? kVGA14 : kVGA;
    if (EqualNoCase(name, "ASCII VGA 14"))
        return kVGA14;
    if (EqualNoCase(name, "FixedSys"))
        return kFixedSys;
    // Any other name gets Terminal, so this function never fails.
    return kTerminal;
}

const TRasterFont* TFontResource::Face(std::string_view name) const
{
    for (const TRasterFont* const* f = Faces; *f; ++f)
        if (EqualNoCase((*f)->Name, name))
            return *f;
    return nullptr;
}

const TFontResource* FindFontResource(std::string_view name)
{
    for (const TFontResource& r : kResources)
        if (EqualNoCase(r.Name, name))
            return &r;
    return nullptr;
}

const TRasterFont* FontForType(TFontType type)
{
    // ftNormal, like any value outside the enum, reaches the nullptr return, which leaves the
    // control on its own font.
    switch (type) {
    case ftCGAFont:
        return &kPC8X8;
    case ftEGAFont:
        return &kEGA;
    case ftVGAFont:
        return &kVGA;
    case ftNormal:
        break;
    }
    return nullptr;
}

} // namespace atov
