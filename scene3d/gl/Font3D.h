#pragma once
// Extruded glyphs of a TrueType face: front cap at z = 0, back cap at
// z = -depth, walls between them with outward normals, 1 em high. Faces
// resolve through fontconfig; caps are tessellated with the non-zero rule.
#include "scene3d/Math3D.h"

#include <memory>
#include <string>
#include <vector>

namespace atov::scene3d {

struct TGlyphVertex {
    T3DVector P, N;
};

struct TGlyphGeometry {
    std::vector<TGlyphVertex> Triangles; // three per triangle
    double Advance = 0;                  // em units
    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0; // outline box, em units
};

// The face file fontconfig picks for a family name and style ("Default"
// stands for the system's sans-serif face); empty when none is found.
std::string ResolveFontFile(const std::string& family, bool bold, bool italic, int* index = nullptr);

class TOutlineFont {
public:
    TOutlineFont();
    // Open the face for a family; false when no scalable face could be found.
    bool Open(const std::string& family, bool bold, bool italic);
    ~TOutlineFont();
    // Geometry of the glyph for a byte (code page 437); empty for bytes without one.
    TGlyphGeometry Glyph(unsigned char byte, double depth) const;
    double Ascent() const { return ascent_; }
    double Descent() const { return descent_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    double ascent_ = 0, descent_ = 0;
};

} // namespace atov::scene3d
