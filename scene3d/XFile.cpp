/*
 * Reads and writes DirectX-style model files that start with an "xof " header, moving their
 * contents into and out of a scene of frames and meshes. ReadXData checks the header, turns binary
 * input into text through BinToTextXStream and gives the text to XTextReader. That reader walks
 * the top-level blocks, nested Frames (multiplying their FrameTransformMatrix values together) and
 * Mesh blocks, and fills TGLMesh objects with triangles, normals and colours. Materials declared
 * at top level are kept so mesh material lists can refer to them by name. WriteXStream goes the
 * other way through XWriter, and WriteWholeFile stores the result through a temporary file; Z is
 * negated on both reading and writing, so a round trip restores it.
 */
#include "scene3d/XFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace atov::scene3d {

// ---------------------------------------------------------------- numbers and files

std::string FormatFixed(double v, int decimals)
{
    // Non-finite values are written as 0 so the output always reads back as a number.
    if (!std::isfinite(v))
        v = 0;
    // A fixed-format double near 1e308 needs over 300 digits before the point, so 400 bytes leave
    // room for the digits, the decimals and a sign; r.ptr marks the end of the written text.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s(buf, r.ptr);
    // "-0.000000" is written as "0.000000".
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

// Produces general notation with up to `digits` significant digits and is used in error texts; for
// example, FormatGeneral(2.5, 15) gives "2.5".
std::string FormatGeneral(double v, int digits)
{
    if (!std::isfinite(v))
        v = 0;
    // Both 0 and -0 give "0", so error texts never show "-0".
    if (v == 0)
        return "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    return std::string(buf, r.ptr);
}

// Trims bytes up to 32 at both ends, then requires from_chars to consume the whole rest and give a
// finite value. For example, " +1.5 " gives 1.5 and true, while "1.5x" and "inf" give false.
bool ParseNumber(std::string_view t, double& out)
{
    while (!t.empty() && static_cast<unsigned char>(t.front()) <= 32)
        t.remove_prefix(1);
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= 32)
        t.remove_suffix(1);
    // std::from_chars does not accept a leading '+', so it is removed here.
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    if (t.empty())
        return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
}

// Reads in binary mode, so the bytes, including any CR before LF, reach the parser unchanged; a
// file that cannot be opened throws Scene3DError.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Scene3DError("Cannot open file \"" + path + "\".");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes to path + ".tmp" first and then renames it to `path`, so the data reaches `path` only
// after the whole write and flush succeeded; after any failure the temporary file is removed and
// the error names `path`.
void WriteWholeFile(const std::string& path, const std::string& data)
{
    const std::string tmp = path + ".tmp";
    {
        // The stream lives in its own block so that it is closed before the rename below.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(data.data(), static_cast<std::streamsize>(data.size())) || !out.flush()) {
            std::remove(tmp.c_str());
            throw Scene3DError("Cannot create file \"" + path + "\".");
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw Scene3DError("Cannot create file \"" + path + "\".");
    }
}

// ---------------------------------------------------------------- header

const char* XFileTypeName(TXFileType t)
{
    // Gives the name used in the "File Type Unsupported" error text.
    switch (t) {
    case ffText: return "Text";
    case ffBinary: return "Binary";
    case ffCompress: return "Compressed";
    case ffBZip: return "BZip";
    case ffTZip: return "BTip";
    default: return "Unknown";
    }
}

// Reads the 16-byte header: "xof ", a 4-character version, a 4-character format and a 4-character
// float size. For example, "xof 0302txt 0064" gives Version "0302", ffText and ntDouble; data that
// does not start with "xof " throws "Invalid File".
TXFileInfo ReadXHeader(std::string_view d)
{
    if (d.size() < 4 || d.substr(0, 4) != "xof ")
        throw Scene3DError("Invalid File");
    TXFileInfo info;
    // The min keeps short data in range; "xof 03" gives Version "03".
    info.Version = std::string(d.substr(4, std::min<std::size_t>(4, d.size() - 4)));
    // Data shorter than 12 bytes has no format field, so the type becomes ffUnknown.
    const std::string_view fmt = d.size() >= 12 ? d.substr(8, 4) : std::string_view();
    info.FileType = fmt == "txt " ? ffText
                    : fmt == "bin " ? ffBinary
                    : fmt == "com " ? ffCompress
                    : fmt == "bzip" ? ffBZip
                    : fmt == "tzip" ? ffTZip
                                    : ffUnknown;
    // Only "0064" changes NumberType; any other size field leaves it as TXFileInfo sets it.
    const std::string_view size = d.size() >= 16 ? d.substr(12, 4) : std::string_view();
    if (size == "0064")
        info.NumberType = ntDouble;
    return info;
}

// ---------------------------------------------------------------- text reader

namespace {

// The token kinds that Next returns. xfError marks a character that cannot start an identifier,
// xfUnknown an identifier not in BlockIDList, and xfEnd the end of the data.
enum TXObjectToken {
    xfWhiteSpace, xfComment, xfOpenBrace, xfCloseBrace, xfError, xfUnknown, xfTemplate, xfFrameTransFormMatrix,
    xfFrame, xfSkinMeshHeader, xfMeshTextureCoords, xfMeshMaterialList, xfMeshNormals, xfMesh, xfMeshVertexColors,
    xfMaterial, xfSkinWeights, xfTextureFilename, xfAnimationSet, xfAnimationKey, xfAnimation, xfHeader, xfEnd
};

struct TBlockID {
    const char* Name;
    TXObjectToken Token;
};
// Searched in order with SameNoCase, which compares whole names, so "MeshNormals" never matches
// the entry "Mesh".
constexpr TBlockID BlockIDList[16] = {
    {"template", xfTemplate}, {"FrameTransformMatrix", xfFrameTransFormMatrix}, {"Frame", xfFrame},
    {"XSkinMeshHeader", xfSkinMeshHeader}, {"MeshTextureCoords", xfMeshTextureCoords},
    {"MeshMaterialList", xfMeshMaterialList}, {"MeshNormals", xfMeshNormals}, {"Mesh", xfMesh},
    {"MeshVertexColors", xfMeshVertexColors}, {"Material", xfMaterial}, {"SkinWeights", xfSkinWeights},
    {"TextureFilename", xfTextureFilename}, {"AnimationSet", xfAnimationSet}, {"AnimationKey", xfAnimationKey},
    {"Animation", xfAnimation}, {"Header", xfHeader}};

// Compares two strings for equality while ignoring ASCII case; "frame" matches "Frame", but
// "Frames" does not because the lengths differ.
bool SameNoCase(std::string_view a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The defaults (white face colour, power 10) apply when a material list names a material that is
// not among the global ones, and to faces whose material entry is missing.
struct TMaterial {
    std::string Name;
    std::array<float, 4> FaceColor{1, 1, 1, 1};
    double Power = 10;
    std::array<float, 4> SpecularColor{0.5f, 0.5f, 0.5f, 1};
    std::array<float, 4> EmissiveColor{0, 0, 0, 0};
    std::string TextureFile;
};

using Matrix = std::array<double, 16>; // file order, row vectors
// Entries 12 to 14 of a matrix hold the translation; ReadVertexList multiplies positions as v·M.
constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Row-major product. With row vectors, v·a·b applies a first and then b, which is how Frame puts a
// child's own matrix before its parent's.
Matrix Multiply(const Matrix& a, const Matrix& b) // a then b, for row vectors
{
    Matrix m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[static_cast<std::size_t>(r * 4 + k)] * b[static_cast<std::size_t>(k * 4 + c)];
            m[static_cast<std::size_t>(r * 4 + c)] = s;
        }
    return m;
}

// Frames nest at most this deep; real files stay far below.
constexpr int kMaxFrameDepth = 256;

// All parsing methods share one cursor, p_, over d_. Each method starts where the previous one
// stopped, so the order of calls must follow the order of the file.
class XTextReader {
public:
    // `lines`: errors name the line (off for the text made from a binary file,
    // whose lines the user never saw).
    XTextReader(TGLBaseFrame& base, std::string_view data, bool newMeshes, const TProgressProc& progress,
                int multiplier, int offset, std::vector<TGLObject*>* created, bool lines)
        : base_(base), d_(data), newMeshes_(newMeshes), progress_(progress), mul_(multiplier), off_(offset),
          created_(created), lines_(lines)
    {
    }

    // Starts at the first byte after the header and handles only top-level blocks. Frames and
    // Meshes are parsed, top-level Materials go to globals_, other named blocks are skipped whole,
    // and a stray "{" is skipped together with its contents.
    void Parse()
    {
        const TXFileInfo info = ReadXHeader(d_);
        if (info.FileType != ffText)
            throw Scene3DError("Expected Text File");
        // If the data is no longer than the header, More returns false at once and nothing is
        // read.
        p_ = 16;
        meshIndex_ = 0;
        matrix_ = kIdentity;
        while (More()) {
            const TXObjectToken t = Next();
            switch (t) {
            case xfWhiteSpace: case xfComment: case xfCloseBrace: case xfEnd: break;
            case xfOpenBrace: SkipRestOfBlock(); break;
            // FailAt is [[noreturn]] and always throws, so this case needs no break.
            case xfError: Fail("Syntax Error: a block name expected, found " + Found(errorAt_));
            case xfFrame: Frame(); break;
            case xfMesh: Mesh(); break;
            case xfMaterial: globals_.push_back(Material()); break;
            default: SkipBlock(); break;
            }
        }
    }

private:
    // The error text with the line of the reading position.
    [[noreturn]] void Fail(const std::string& text) const { FailAt(text, p_); }
    [[noreturn]] void FailAt(const std::string& text, std::size_t at) const
    {
        if (!lines_)
            throw Scene3DError(text);
        at = std::min(at, d_.size());
        const auto line = std::count(d_.begin(), d_.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
        throw Scene3DError(text + " (line " + std::to_string(line) + ")");
    }
    // The character at `at` as an error text shows it.
    std::string Found(std::size_t at) const
    {
        // A '\0' counts as the end, because ReadXData appends one to text converted from binary.
        if (at >= d_.size() || d_[at] == '\0')
            return "the end of the file";
        const auto c = static_cast<unsigned char>(d_[at]);
        if (c < 32 || c > 126)
            return "character " + std::to_string(c);
        return "\"" + std::string(1, d_[at]) + "\"";
    }

    // Counts every step; reports progress now and then; false at the end of the data.
    bool More()
    {
        // Reports progress on every 100th call as mul_·p_/size + off_. For example, with 50, 50,
        // p_ = 500 and size 1000 it reports 75. The product is computed in long long so large
        // files do not overflow int.
        if (++count_ % 100 == 0 && progress_ && !d_.empty())
            progress_(static_cast<int>(static_cast<long long>(mul_) * static_cast<long long>(p_) /
                                       static_cast<long long>(d_.size())) + off_);
        // A '\0' ends the data just as the real end does.
        return p_ < d_.size() && d_[p_] != '\0';
    }
    char Peek() const { return p_ < d_.size() ? d_[p_] : '\0'; }
    void SkipSpace()
    {
        while (p_ < d_.size() && static_cast<unsigned char>(d_[p_]) <= 32 && d_[p_] != '\0')
            ++p_;
    }
    // Gives 0, not a wrapped value, when p_ has moved past the end.
    std::size_t Left() const { return d_.size() - std::min(p_, d_.size()); }

    // One token (ProcessBlock).
    TXObjectToken Next()
    {
        // Each call consumes one whitespace byte, one comment line, one brace or one identifier. A
        // single '/' is enough to start a comment.
        if (!More())
            return xfEnd;
        const auto c = static_cast<unsigned char>(d_[p_]);
        if (c <= 32) {
            ++p_;
            return xfWhiteSpace;
        }
        if (c == '#' || c == '/') {
            while (p_ < d_.size() && d_[p_] != '\n')
                ++p_;
            return xfComment;
        }
        if (c == '{') {
            ++p_;
            return xfOpenBrace;
        }
        if (c == '}') {
            ++p_;
            return xfCloseBrace;
        }
        // Identifier skips leading whitespace and stops at bytes outside 34..127 and at braces,
        // ',' and ';', so a lone ',' or ';' gives an empty identifier.
        ident_ = Identifier();
        if (ident_.empty()) {
            errorAt_ = p_;
            // Consuming the character keeps the calling loops moving. Parse fails on xfError,
            // while Frame, Mesh, Material and MaterialList ignore it as a stray ';' or ','.
            ++p_; // a character that cannot start anything
            return xfError;
        }
        for (const TBlockID& b : BlockIDList)
            if (SameNoCase(ident_, b.Name))
                return b.Token;
        return xfUnknown;
    }

    // Characters 34..127 up to the first other one, which is consumed unless it
    // is a brace or a separator.
    std::string Identifier()
    {
        SkipSpace();
        const std::size_t start = p_;
        while (p_ < d_.size()) {
            const auto c = static_cast<unsigned char>(d_[p_]);
            if (c < 34 || c > 127 || c == '{' || c == '}' || c == ',' || c == ';')
                break;
            ++p_;
        }
        std::string id(d_.substr(start, p_ - start));
        // Only one whitespace byte after the identifier is consumed here; callers call SkipSpace
        // for the rest.
        if (p_ < d_.size() && static_cast<unsigned char>(d_[p_]) <= 32 && d_[p_] != '\0')
            ++p_;
        return id;
    }

    // An optional name, then "{": required (else "Syntax Error") or, with
    // `braceRequired` false, taken when present.
    std::string NameAndBrace(const char* block, bool braceRequired = true)
    {
        SkipSpace();
        std::string name;
        // "Frame {" gives an empty name, because no identifier is read when the brace comes first.
        if (Peek() != '{')
            name = Identifier();
        SkipSpace();
        if (Peek() == '{')
            ++p_;
        else if (braceRequired)
            Fail(std::string("Syntax Error: \"{\" expected after ") + block + ", found " + Found(p_));
        return name;
    }

    // Expects the opening brace to be consumed already and counts braces until the matching one.
    // It stops quietly at the end of the data.
    void SkipRestOfBlock()
    {
        int depth = 1;
        while (More() && depth > 0) {
            const char c = d_[p_++];
            if (c == '{')
                ++depth;
            else if (c == '}')
                --depth;
        }
    }
    // Used for unknown blocks and templates: moves to the next '{' and skips that block. Without
    // any later brace it runs to the end of the data.
    void SkipBlock()
    {
        while (More() && d_[p_] != '{')
            ++p_;
        if (More()) {
            ++p_;
            SkipRestOfBlock();
        }
    }

    // Text up to "," or ";" (consumed), comments skipped.
    double Number()
    {
        // For example, "1.5;" gives 1.5 with the ';' consumed, and "2, 3" gives 2. Only "//"
        // comments are skipped inside a number, not "#".
        std::string text;
        SkipSpace();
        const std::size_t start = p_;
        while (More()) {
            const char c = d_[p_];
            if (c == ',' || c == ';') {
                ++p_;
                break;
            }
            if (c == '/' && p_ + 1 < d_.size() && d_[p_ + 1] == '/') {
                while (p_ < d_.size() && d_[p_] != '\n')
                    ++p_;
                continue;
            }
            text += c;
            ++p_;
        }
        double v = 0;
        if (!ParseNumber(text, v)) {
            // Reaching the end with nothing but whitespace read gives the end-of-file message; any
            // other bad text is quoted after trimming.
            if (!More() && text.find_first_not_of(" \t\r\n") == std::string::npos)
                FailAt("Syntax Error: a number expected, found the end of the file", start);
            while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
                text.pop_back();
            while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
                text.erase(0, 1);
            FailAt("'" + text + "' is not a valid floating point value", start);
        }
        return v;
    }
    // A count: a whole number that the rest of the data can hold (every
    // number takes at least two bytes).
    std::size_t Count(const char* what)
    {
        // Rejects negative and fractional values such as 2.5. It also rejects counts above half
        // the bytes left, so with 100 bytes left a count of 1000 fails before any reserve call.
        SkipSpace();
        const std::size_t start = p_;
        const double v = Number();
        if (v < 0 || v != std::floor(v))
            FailAt(std::string("Syntax Error: ") + what + " expected, found " + FormatGeneral(v, 15), start);
        // Left() is measured after Number has consumed the count itself.
        if (v > static_cast<double>(Left() / 2))
            FailAt(std::string("Syntax Error: ") + what + " " + FormatGeneral(v, 15) + " is more than the file holds",
                   start);
        return static_cast<std::size_t>(v);
    }
    // An index: a whole number from 0 to `count` - 1.
    std::size_t Index(const char* what, std::size_t count)
    {
        // With count 4, the values 0 to 3 pass and 4 fails with "from 0 to 3 expected". With count
        // 0 every value fails.
        SkipSpace();
        const std::size_t start = p_;
        const double v = Number();
        if (count == 0)
            FailAt(std::string("Syntax Error: ") + what + " " + FormatGeneral(v, 15) + " given, but there are none",
                   start);
        if (v < 0 || v != std::floor(v) || v >= static_cast<double>(count))
            FailAt(std::string("Syntax Error: ") + what + " from 0 to " + std::to_string(count - 1) +
                       " expected, found " + FormatGeneral(v, 15),
                   start);
        return static_cast<std::size_t>(v);
    }
    // Consumes the next character, whatever it is; in "1;2;3;," the three Number calls take
    // "1;2;3;" and this takes the ','.
    void SkipChar()
    {
        if (p_ < d_.size())
            ++p_;
    }
    // Reads "x;y;z;" followed by one separator character.
    T3DVector Vector()
    {
        T3DVector v;
        v.X = Number();
        v.Y = Number();
        v.Z = Number();
        SkipChar();
        return v;
    }
    // Reads "r;g;b;" or "r;g;b;a;" followed by one separator; without alpha the alpha is 1.
    std::array<float, 4> ColorRGBA(bool alpha)
    {
        std::array<float, 4> c{0, 0, 0, 1};
        for (int i = 0; i < (alpha ? 4 : 3); ++i)
            c[static_cast<std::size_t>(i)] = static_cast<float>(Number());
        SkipChar();
        return c;
    }

    // The vertex list of a mesh or of its normals: count, vectors, faces.
    struct VertexList {
        std::vector<T3DVector> Vertices;
        std::vector<std::vector<std::size_t>> Faces;
    };
    // Stops reading early at the end of the data and returns what it has. Face corners are checked
    // against the number of vectors actually read, and only mesh positions (transform true) go
    // through matrix_.
    VertexList ReadVertexList(bool transform)
    {
        VertexList l;
        const std::size_t n = Count(transform ? "vertex count" : "normal count");
        l.Vertices.reserve(n);
        for (std::size_t i = 0; i < n && More(); ++i) {
            T3DVector v = Vector();
            if (transform) {
                const Matrix& m = matrix_;
                v = {v.X * m[0] + v.Y * m[4] + v.Z * m[8] + m[12], v.X * m[1] + v.Y * m[5] + v.Z * m[9] + m[13],
                     v.X * m[2] + v.Y * m[6] + v.Z * m[10] + m[14]};
            }
            // Z is negated for both positions and normals; WriteVectors negates it back.
            v.Z = -v.Z;
            l.Vertices.push_back(v);
        }
        // If the data ends after the vectors, no face section is read.
        if (!More())
            return l;
        const std::size_t faces = Count("face count");
        l.Faces.reserve(faces);
        for (std::size_t f = 0; f < faces && More(); ++f) {
            const std::size_t corners = Count("corner count");
            std::vector<std::size_t> face;
            face.reserve(corners);
            for (std::size_t k = 0; k < corners && More(); ++k)
                face.push_back(Index(transform ? "vertex number" : "normal number", l.Vertices.size()));
            SkipChar();
            l.Faces.push_back(std::move(face));
        }
        return l;
    }

    // Corners of the triangles a face gives, in drawing order.
    static std::vector<std::array<std::size_t, 3>> Triangulate(const std::vector<std::size_t>& f)
    {
        std::vector<std::array<std::size_t, 3>> t;
        const std::size_t n = f.size();
        if (n == 3)
            t.push_back({f[2], f[1], f[0]});
        else if (n == 4) {
            t.push_back({f[3], f[2], f[0]});
            t.push_back({f[2], f[1], f[0]});
        } else if (n > 4)
            for (std::size_t k = 0; k + 2 < n; ++k)
                t.push_back({f[0], f[k + 2], f[k + 1]});
        return t;
    }

    // Reads the face RGBA, the power, the specular RGB and the emissive RGB in that order, then
    // the optional sub-blocks up to the closing brace.
    TMaterial Material()
    {
        TMaterial m;
        // The brace is optional here, so data that follows the name directly is still read.
        m.Name = NameAndBrace("Material", false);
        m.FaceColor = ColorRGBA(true);
        m.Power = Number();
        m.SpecularColor = ColorRGBA(false);
        m.EmissiveColor = ColorRGBA(false);
        while (More()) {
            const TXObjectToken t = Next();
            if (t == xfCloseBrace || t == xfEnd)
                break;
            if (t == xfTextureFilename) {
                SkipSpace();
                // Collects the characters of the first quoted string and ignores later quotes. For
                // example, TextureFilename { "tex.bmp"; } gives "tex.bmp", and the closing brace
                // at depth 1 ends the block.
                std::size_t depth = 0;
                std::string text;
                bool quoted = false, done = false;
                while (More()) {
                    const char c = d_[p_++];
                    if (c == '{')
                        ++depth;
                    else if (c == '}') {
                        if (depth <= 1)
                            break;
                        --depth;
                    } else if (c == '"' && !done) {
                        if (quoted)
                            done = true;
                        quoted = !quoted;
                    } else if (quoted)
                        text += c;
                }
                m.TextureFile = text;
            } else if (t == xfOpenBrace) {
                SkipRestOfBlock();
            } else if (t != xfWhiteSpace && t != xfComment && t != xfError) {
                SkipBlock();
            }
        }
        return m;
    }

    // Composes matrix_ as own·saved, so a child's own transform is applied before its parent's.
    // matrix_ is restored on exit, so sibling frames do not inherit each other's matrices.
    void Frame()
    {
        NameAndBrace("Frame");
        // The depth limit bounds the recursion through nested Frame calls.
        if (++frameDepth_ > kMaxFrameDepth)
            Fail("Syntax Error: frames nested more than " + std::to_string(kMaxFrameDepth) + " levels deep");
        const Matrix saved = matrix_;
        while (More()) {
            const TXObjectToken t = Next();
            if (t == xfCloseBrace || t == xfEnd)
                break;
            switch (t) {
            case xfFrameTransFormMatrix: {
                SkipSpace();
                if (Peek() != '{')
                    Fail("Syntax Error: \"{\" expected after FrameTransformMatrix, found " + Found(p_));
                ++p_;
                // Entries stay 0 if the data ends before all 16 numbers are read.
                Matrix own{};
                for (std::size_t i = 0; i < 16 && More(); ++i)
                    own[i] = Number();
                matrix_ = Multiply(own, saved);
                // Skips whatever follows the 16 numbers, including the closing brace.
                SkipRestOfBlock();
                break;
            }
            case xfFrame: Frame(); break;
            case xfMesh: Mesh(); break;
            case xfOpenBrace: SkipRestOfBlock(); break;
            case xfWhiteSpace: case xfComment: case xfError: break; // stray separators
            default: SkipBlock(); break;
            }
        }
        matrix_ = saved;
        --frameDepth_;
    }

    // meshIndex_ counts the meshes across the whole file. Unless newMeshes_ is set, the n-th mesh
    // of the file refills the existing n-th mesh of the frame, and new meshes are added only when
    // the frame has too few.
    void Mesh()
    {
        // The target: a new mesh, or the existing one of this number.
        TGLMesh* mesh;
        int index = static_cast<int>(meshIndex_);
        if (newMeshes_ || index >= base_.MeshList.Count()) {
            mesh = base_.MeshList.Add(&index);
            if (created_)
                created_->push_back(mesh);
        } else {
            mesh = base_.MeshList[index];
        }
        // The mesh is cleared before filling, so a reused mesh keeps none of its old geometry,
        // blending or materials.
        mesh->MeshClear();
        mesh->DoAlphaBlend = mesh->UserBlend = mesh->TransparentDepth = mesh->BlendBackground = false;
        mesh->FTransparency = 0;
        mesh->ResetMaterials();
        const std::string name = NameAndBrace("Mesh");
        // A mesh without a name in the file is named "Mesh" followed by the value of index.
        mesh->FName = name.empty() ? "Mesh" + std::to_string(index) : name;
        ++meshIndex_;

        // The triangles must be added before the sub-blocks are read, because Normals compares
        // against mesh.Vertices and VertexColors writes into mesh.FaceColor.
        const VertexList list = ReadVertexList(true);
        std::vector<std::size_t> trianglesPerFace;
        for (const auto& f : list.Faces) {
            const auto tris = Triangulate(f);
            trianglesPerFace.push_back(tris.size());
            // Each triangle gets its own three corner positions and the colour 0xFFFFFF until a
            // material or vertex colours change it.
            for (const auto& t : tris)
                mesh->AddTriangle({list.Vertices[t[0]], list.Vertices[t[1]], list.Vertices[t[2]]}, 0xFFFFFF);
        }
        mesh->ResetTransforms();
        mesh->SetAllNormals(false);

        std::vector<TMaterial> materials;
        std::vector<std::size_t> faceIndices;
        bool haveNormals = false, haveColors = false;
        while (More()) {
            const TXObjectToken t = Next();
            if (t == xfCloseBrace || t == xfEnd)
                break;
            switch (t) {
            // The coordinates are read only so that the cursor moves past them.
            case xfMeshTextureCoords: {
                // Read and dropped: pairs "u;v;" each followed by "," or ";".
                NameAndBrace("MeshTextureCoords", false);
                const std::size_t n = Count("texture coordinate count");
                for (std::size_t i = 0; i < n && More(); ++i) {
                    Number();
                    Number();
                    SkipSpace();
                    if (Peek() == ',' || Peek() == ';')
                        ++p_;
                }
                SkipRestOfBlock();
                break;
            }
            case xfMeshMaterialList: MaterialList(materials, faceIndices); break;
            case xfMeshNormals: haveNormals = Normals(*mesh, list); break;
            case xfMeshVertexColors: haveColors = VertexColors(*mesh, list, trianglesPerFace); break;
            case xfOpenBrace: SkipRestOfBlock(); break;
            case xfWhiteSpace: case xfComment: case xfError: break; // stray separators
            default: SkipBlock(); break;
            }
        }
        // The first material supplies the lighting values for the whole mesh; its power is
        // clamped, so 200 becomes 128. Material face colours are used only when the mesh has no
        // vertex colours.
        if (!materials.empty()) {
            const TMaterial& m0 = materials[0];
            mesh->LightEmission = m0.EmissiveColor;
            mesh->LightSpecular = m0.SpecularColor;
            mesh->LightShininess = static_cast<float>(std::clamp(m0.Power, 0.0, 128.0));
            if (!haveColors) {
                auto colorOf = [](const TMaterial& m) {
                    auto byte = [](float f) {
                        // Clamps to 0..1, scales by 255 and rounds, with red in the low byte; (1,
                        // 0.5, 0) packs to 0x0080FF.
                        return static_cast<std::uint32_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255));
                    };
                    return byte(m.FaceColor[0]) | (byte(m.FaceColor[1]) << 8) | (byte(m.FaceColor[2]) << 16);
                };
                const int n = mesh->TriangleCount();
                // The number of entries is compared with the triangle count. For example, two
                // quads make 4 triangles, so a list of 2 entries gives the whole mesh the first
                // material's colour, and otherwise entry i colours triangle i.
                if (faceIndices.size() < static_cast<std::size_t>(n)) {
                    mesh->SetColor(colorOf(m0));
                } else {
                    for (int i = 0; i < n; ++i) {
                        const std::size_t k = faceIndices[static_cast<std::size_t>(i)];
                        // The index can exceed the materials actually listed when the list has
                        // fewer entries than its declared count; such triangles are white.
                        const TGLColor c = colorOf(k < materials.size() ? materials[k] : TMaterial{});
                        mesh->FaceColor[static_cast<std::size_t>(i)] = {c, c, c};
                    }
                }
            }
        }
        mesh->SetAllNormals(!haveNormals);
        mesh->CalculateMinMax();
        mesh->Change();
    }

    // Reads the material count, the face count and one index per face, then the entries. An entry
    // is either "{name}", looked up by exact name among globals_ and given the defaults if not
    // found, or an inline Material block. The indices are checked against the declared count, not
    // against the entries that follow.
    void MaterialList(std::vector<TMaterial>& materials, std::vector<std::size_t>& faceIndices)
    {
        NameAndBrace("MeshMaterialList", false);
        const std::size_t count = Count("material count");
        const std::size_t faces = Count("face count");
        faceIndices.clear();
        faceIndices.reserve(faces);
        for (std::size_t i = 0; i < faces && More(); ++i)
            faceIndices.push_back(Index("material number", count));
        // In "0,1,0;;" the last Index takes "0;" and this takes the second ';'.
        SkipChar();
        while (More()) {
            const TXObjectToken t = Next();
            if (t == xfCloseBrace || t == xfEnd)
                break;
            if (t == xfOpenBrace) {
                // A reference: a material name between braces.
                SkipSpace();
                std::string name;
                // The name ends at whitespace or '}', so "{ Red }" and "{Red}" both give "Red".
                while (More() && static_cast<unsigned char>(d_[p_]) > 32 && d_[p_] != '}')
                    name += d_[p_++];
                while (More() && d_[p_] != '}')
                    ++p_;
                SkipChar();
                TMaterial m;
                for (const TMaterial& g : globals_)
                    if (g.Name == name) {
                        m = g;
                        break;
                    }
                materials.push_back(m);
            } else if (t == xfMaterial) {
                materials.push_back(Material());
            } else if (t != xfWhiteSpace && t != xfComment && t != xfError) {
                SkipBlock();
            }
        }
    }

    // Triangulates the normal faces with Triangulate, as Mesh does, so the i-th normal belongs to
    // the i-th triangle corner in mesh.Vertices. Anything else in the block is skipped.
    bool Normals(TGLMesh& mesh, const VertexList& geometry)
    {
        NameAndBrace("MeshNormals");
        const VertexList n = ReadVertexList(false);
        std::vector<T3DVector> normals;
        normals.reserve(mesh.Vertices.size());
        for (const auto& f : n.Faces)
            for (const auto& t : Triangulate(f))
                for (std::size_t k : t)
                    normals.push_back(k < n.Vertices.size() ? n.Vertices[k] : T3DVector{});
        SkipRestOfBlock();
        (void)geometry;
        if (normals.size() != mesh.Vertices.size())
            return false; // not fitting the geometry: computed instead
        mesh.VertexNormals = std::move(normals);
        return true;
    }

    // Takes the colours in file order and ignores the vertex number of each entry, so the entry at
    // position v colours geometry vertex v, and a vertex without an entry is white. Alpha is read
    // but dropped.
    bool VertexColors(TGLMesh& mesh, const VertexList& geometry, const std::vector<std::size_t>& perFace)
    {
        NameAndBrace("MeshVertexColors");
        const std::size_t n = Count("colour count");
        std::vector<TGLColor> colors;
        colors.reserve(n);
        for (std::size_t i = 0; i < n && More(); ++i) {
            Number(); // the vertex number: entries are taken in order
            const auto c = ColorRGBA(true);
            // In "0;1;0;0;1;;," ColorRGBA takes "1;0;0;1;;" and this call takes the ','.
            SkipChar();
            auto byte = [](float f) { return static_cast<std::uint32_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255)); };
            colors.push_back(byte(c[0]) | (byte(c[1]) << 8) | (byte(c[2]) << 16));
        }
        SkipRestOfBlock();
        if (colors.empty())
            return false;
        auto col = [&](std::size_t v) { return v < colors.size() ? colors[v] : 0xFFFFFFu; };
        std::size_t tri = 0;
        // Walks the geometry faces with the same Triangulate as Mesh, so tri numbers the triangles
        // in the order AddTriangle received them. For example, the quad (0,1,2,3) gives triangle 0
        // the colours of vertices 3, 2 and 0.
        for (std::size_t f = 0; f < geometry.Faces.size() && f < perFace.size(); ++f) {
            for (const auto& t : Triangulate(geometry.Faces[f])) {
                if (tri < mesh.FaceColor.size())
                    mesh.FaceColor[tri] = {col(t[0]), col(t[1]), col(t[2])};
                ++tri;
            }
        }
        return true;
    }

    // The mesh list of base_ receives the meshes.
    TGLBaseFrame& base_;
    // A view whose data must outlive the reader; ReadXData keeps the converted text alive for the
    // whole Parse call.
    std::string_view d_;
    bool newMeshes_;
    const TProgressProc& progress_;
    // The scale and offset of the progress values that More reports.
    int mul_, off_;
    // When not null, it receives each newly added mesh.
    std::vector<TGLObject*>* created_;
    bool lines_;
    // The reading position shared by every method.
    std::size_t p_ = 0;
    std::size_t errorAt_ = 0;
    int frameDepth_ = 0;
    std::size_t count_ = 0;
    std::size_t meshIndex_ = 0;
    // The product of the FrameTransformMatrix values of the enclosing frames, applied to mesh
    // positions.
    Matrix matrix_ = kIdentity;
    // Top-level materials, which MaterialList finds by name.
    std::vector<TMaterial> globals_;
    std::string ident_;
};

} // namespace

// Binary data is converted to text and gets a '\0' appended, which More treats as the end; errors
// then carry no line numbers and progress runs from 50 to 100. Text is parsed directly with
// progress from 0 to 100. Any other type throws.
void ReadXData(TGLBaseFrame& base, std::string_view data, bool newMeshes, const TProgressProc& progress,
               std::vector<TGLObject*>* created)
{
    const TXFileInfo info = ReadXHeader(data);
    if (info.FileType == ffBinary) {
        std::string text = BinToTextXStream(data, progress);
        text.push_back('\0');
        XTextReader(base, text, newMeshes, progress, 50, 50, created, false).Parse();
    } else if (info.FileType == ffText) {
        XTextReader(base, data, newMeshes, progress, 100, 0, created, true).Parse();
    } else {
        throw Scene3DError(std::string("File Type Unsupported: ") + XFileTypeName(info.FileType));
    }
    if (progress)
        progress(100);
}

// ---------------------------------------------------------------- writer

namespace {

// Builds the output text; each nesting level indents by one space, and Open puts a blank line
// before each block.
class XWriter {
public:
    void Line(const std::string& s) { out_ += std::string(static_cast<std::size_t>(depth_), ' ') + s + "\n"; }
    void Open(const std::string& name)
    {
        out_ += "\n";
        Line(name + " {");
        ++depth_;
    }
    void Close()
    {
        --depth_;
        Line("}");
    }
    std::string out_;
    int depth_ = 0;
};

// Replaces every character that Identifier would stop at, and also '"' and byte 127, with '_'. For
// example, "my mesh;1" becomes "my_mesh_1", which reads back as a single name.
std::string SafeName(const std::string& name)
{
    std::string s = name;
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 34 || u > 126 || c == '{' || c == '}' || c == ',' || c == ';' || c == '"')
            c = '_';
    }
    return s;
}

// Writes the count, then "x;y;z;" for each vector with ',' between vectors and ';' after the last
// one, which is the layout that ReadVertexList reads.
void WriteVectors(XWriter& w, const std::vector<T3DVector>& v)
{
    w.Line(std::to_string(v.size()) + ";");
    for (std::size_t i = 0; i < v.size(); ++i)
        w.Line(FormatFixed(v[i].X, 6) + ";" + FormatFixed(v[i].Y, 6) + ";" + FormatFixed(-v[i].Z, 6) + ";" +
               (i + 1 < v.size() ? "," : ";"));
}

// Triangle t uses vertices 3t to 3t+2 in reversed order; t = 1 gives "3;5,4,3;". The reader's
// Triangulate reverses the order again and restores 3,4,5.
void WriteFaces(XWriter& w, std::size_t triangles)
{
    w.Line(std::to_string(triangles) + ";");
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::size_t i = 3 * t;
        w.Line("3;" + std::to_string(i + 2) + "," + std::to_string(i + 1) + "," + std::to_string(i) + ";" +
               (t + 1 < triangles ? "," : ";"));
    }
}

// Converts one colour channel to a number from 0 to 1; 255 gives "1.000000" and 128 gives
// "0.501961".
std::string Byte(std::uint32_t c, int shift) { return FormatFixed(((c >> shift) & 255u) / 255.0, 6); }

// Writes the triangles with unshared vertices. Each distinct first-corner colour C1 becomes one
// material, numbered in the order it first appears, so triangle colours A, B, A give the materials
// [A, B] and the indices 0, 1, 0. The material lines follow the order that Material reads.
void WriteMesh(XWriter& w, TGLMesh& m)
{
    const std::string name = SafeName(m.FName);
    w.Open(name.empty() ? "Mesh" : "Mesh " + name);
    const std::size_t tris = static_cast<std::size_t>(m.TriangleCount());
    // This relies on Vertices holding at least three entries per triangle.
    std::vector<T3DVector> verts(m.Vertices.begin(), m.Vertices.begin() + static_cast<std::ptrdiff_t>(tris * 3));
    WriteVectors(w, verts);
    WriteFaces(w, tris);

    std::vector<std::uint32_t> colors;
    std::vector<std::size_t> index(tris);
    for (std::size_t t = 0; t < tris; ++t) {
        const std::uint32_t c = m.FaceColor[t].C1;
        auto it = std::find(colors.begin(), colors.end(), c);
        index[t] = static_cast<std::size_t>(it - colors.begin());
        if (it == colors.end())
            colors.push_back(c);
    }
    w.Open("MeshMaterialList");
    w.Line(std::to_string(colors.size()) + ";");
    w.Line(std::to_string(tris) + ";");
    for (std::size_t t = 0; t < tris; ++t)
        w.Line(std::to_string(index[t]) + ";");
    for (std::uint32_t c : colors) {
        w.Open("Material");
        w.Line(Byte(c, 0) + ";");
        w.Line(Byte(c, 8) + ";");
        w.Line(Byte(c, 16) + ";");
        // The alpha channel takes the mesh opacity, and ";;" ends the RGBA group.
        w.Line(FormatFixed(m.Opacity(), 6) + ";;");
        w.Line(FormatFixed(m.LightShininess, 6) + ";");
        w.Line(FormatFixed(m.LightSpecular[0], 6) + ";" + FormatFixed(m.LightSpecular[1], 6) + ";" +
               FormatFixed(m.LightSpecular[2], 6) + ";;");
        w.Line(FormatFixed(m.LightEmission[0], 6) + ";" + FormatFixed(m.LightEmission[1], 6) + ";" +
               FormatFixed(m.LightEmission[2], 6) + ";;");
        w.Close();
    }
    w.Close();

    w.Open("MeshNormals");
    std::vector<T3DVector> normals = m.VertexNormals;
    // The normals are padded with zero vectors or cut to the vertex count, so the reader's size
    // check accepts them.
    normals.resize(verts.size());
    WriteVectors(w, normals);
    WriteFaces(w, tris);
    w.Close();

    w.Open("MeshVertexColors");
    // One colour per vertex, numbered 0 to 3·tris − 1, with alpha 1; reading takes them in this
    // same order.
    w.Line(std::to_string(verts.size()) + ";");
    for (std::size_t t = 0; t < tris; ++t) {
        const TGLFaceColor& f = m.FaceColor[t];
        const std::uint32_t c[3] = {f.C1, f.C2, f.C3};
        for (std::size_t k = 0; k < 3; ++k)
            w.Line(std::to_string(3 * t + k) + "; " + Byte(c[k], 0) + ";" + Byte(c[k], 8) + ";" + Byte(c[k], 16) +
                   ";" + FormatFixed(1, 6) + ";;");
    }
    w.Close();
    w.Close();
}

// Writes each frame's meshes and then its child frames recursively, without Frame blocks or
// matrices, so the nesting is flattened.
void WriteFrame(XWriter& w, TGLFrame& f)
{
    for (const auto& m : f.MeshList.Items)
        WriteMesh(w, static_cast<TGLMesh&>(*m));
    for (const auto& c : f.FrameList.Items)
        WriteFrame(w, static_cast<TGLFrame&>(*c));
}

} // namespace

// The header announces text with 64-bit floats. The Header block carries "1;", "0;", "0;" and is
// skipped on reading like any other unknown block.
std::string WriteXStream(TGLBaseFrame& base)
{
    XWriter w;
    w.Line("xof 0302txt 0064");
    w.Open("Header");
    w.Line("1;");
    w.Line("0;");
    w.Line("0;");
    w.Close();
    WriteFrame(w, base);
    return w.out_;
}

// ---------------------------------------------------------------- files

namespace {
// Turns drawing off for the lifetime of the object and restores the previous state even when
// loading throws.
struct DrawingOff {
    explicit DrawingOff(TGLViewer& v) : v_(v), was_(v.FEnabled) { v.FEnabled = false; }
    ~DrawingOff() { v_.FEnabled = was_; }
    TGLViewer& v_;
    bool was_;
};
} // namespace

void LoadXFile(TGLViewer& viewer, const std::string& path, const TProgressProc& progress, bool newMeshes,
               std::vector<TGLObject*>* created)
{
    DrawingOff off(viewer);
    const std::string data = ReadWholeFile(path);
    ReadXData(viewer.BaseFrame, data, newMeshes, progress, created);
}

// Reports 0 before and 100 after the write, with no steps in between.
void SaveXFile(TGLViewer& viewer, const std::string& path, const TProgressProc& progress)
{
    if (progress)
        progress(0);
    WriteWholeFile(path, WriteXStream(viewer.BaseFrame));
    if (progress)
        progress(100);
}

} // namespace atov::scene3d
