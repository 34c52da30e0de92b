// Binary .x files to their text form, which the text reader then reads.
#include "scene3d/XFile.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace atov::scene3d {

namespace {

// The token codes of the binary .x stream. U16 also returns kEnd when fewer than two bytes remain,
// so running out of data reads as the end of the stream.
enum : std::uint16_t {
    kName = 1, kString = 2, kInteger = 3, kGuid = 5, kIntegerList = 6, kFloatList = 7,
    kOBrace = 10, kCBrace = 11, kOParen = 12, kCParen = 13, kOBracket = 14, kCBracket = 15,
    kOAngle = 16, kCAngle = 17, kDot = 18, kComma = 19, kSemicolon = 20, kTemplate = 31,
    kWord = 40, kDword = 41, kFloat = 42, kDouble = 43, kChar = 44, kUChar = 45, kSWord = 46,
    kSDword = 47, kVoid = 48, kLpStr = 49, kUnicode = 50, kCString = 51, kArray = 52, kEnd = 0xFFFF
};

// Frames nest at most this deep; real files stay far below.
constexpr int kMaxFrameDepth = 256;

// Reads tokens from d_ at p_ and appends their text form to out_. Numbers from integer and float
// tokens are queued in ints_ and reals_ and taken one at a time by Int and Float, so an object's
// values may span several list tokens. Every error throws Scene3DError with the byte position.
class BinToText {
public:
    // The float width comes from the header: 8 bytes for ntDouble, otherwise 4. The progress
    // callback is held by reference, so it must outlive the converter.
    BinToText(std::string_view d, TXNumberType numbers, const TProgressProc& progress)
        : d_(d), floatSize_(numbers == ntDouble ? 8 : 4), progress_(progress)
    {
    }

    std::string Convert()
    {
        // Reading starts past the 16-byte header, and the text form gets its own header line.
        p_ = 16;
        out_ = "xof 0302txt 0064\n";
        // At the top level only templates and named objects may appear. A kEnd token or the end of
        // the data stops the loop, and any other token fails.
        while (More()) {
            const std::uint16_t t = Token();
            if (t == kEnd)
                break;
            if (t == kTemplate) {
                Template();
            } else if (t == kName) {
                Object(name_, 0);
            } else {
                Fail("Syntax Error: Object name missing");
            }
        }
        return out_;
    }

private:
    // The error text with the byte position it was found at.
    [[noreturn]] void Fail(const std::string& text) const
    {
        throw Scene3DError(text + " (at byte " + std::to_string(std::min(p_, d_.size())) + ")");
    }

    bool More()
    {
        // Progress is reported on every 100th call, scaled to 0..50: p_ at half the data gives 25.
        // The empty-data check keeps the division from dividing by zero.
        if (++count_ % 100 == 0 && progress_ && !d_.empty())
            progress_(static_cast<int>(50LL * static_cast<long long>(p_) / static_cast<long long>(d_.size())));
        return p_ < d_.size();
    }
    // The test subtracts from the size instead of adding to p_, so a huge n cannot overflow. The
    // min keeps the subtraction from wrapping.
    bool Has(std::size_t n) const { return n <= d_.size() - std::min(p_, d_.size()); }
    std::uint32_t U32()
    {
        if (!Has(4))
            Fail("Syntax Error: } missing");
        std::uint32_t v;
        std::memcpy(&v, d_.data() + p_, 4);
        p_ += 4;
        return v;
    }
    std::uint16_t U16()
    {
        if (!Has(2))
            return kEnd;
        std::uint16_t v;
        std::memcpy(&v, d_.data() + p_, 2);
        p_ += 2;
        return v;
    }
    double Real()
    {
        if (!Has(static_cast<std::size_t>(floatSize_)))
            Fail("Syntax Error: Real List missing");
        double v;
        // Four-byte floats are widened to double, so callers always receive doubles.
        if (floatSize_ == 8) {
            std::memcpy(&v, d_.data() + p_, 8);
        } else {
            float f;
            std::memcpy(&f, d_.data() + p_, 4);
            v = f;
        }
        p_ += static_cast<std::size_t>(floatSize_);
        return v;
    }
    std::string Chars(std::uint32_t n)
    {
        if (!Has(n))
            Fail("Syntax Error: } missing");
        std::string s(d_.substr(p_, n));
        p_ += n;
        return s;
    }

    // The next token; names, strings, numbers and lists are read with it.
    std::uint16_t Token()
    {
        const std::uint16_t t = U16();
        switch (t) {
        // A name is a 32-bit length followed by that many bytes.
        case kName: name_ = Chars(U32()); break;
        case kString:
            string_ = Chars(U32());
            // The string's closing token is read and dropped, so it never reaches the callers.
            U16(); // the string's closing token (";" or ",")
            break;
        // Single integers are queued like list items, so Int consumes them the same way.
        case kInteger: ints_.push_back(U32()); break;
        case kGuid:
            if (!Has(16))
                Fail("Syntax Error: GUID Missing");
            // The GUID's 16 bytes are skipped and never written out.
            p_ += 16;
            break;
        case kIntegerList: {
            const std::uint32_t n = U32();
            // The whole list is checked against the bytes left before any value is queued, so an
            // oversized count fails at once.
            if (!Has(static_cast<std::size_t>(n) * 4))
                Fail("Syntax Error: Integer List missing");
            for (std::uint32_t i = 0; i < n; ++i)
                ints_.push_back(U32());
            break;
        }
        case kFloatList: {
            const std::uint32_t n = U32();
            if (!Has(static_cast<std::size_t>(n) * static_cast<std::size_t>(floatSize_)))
                Fail("Syntax Error: Real List missing");
            for (std::uint32_t i = 0; i < n; ++i)
                reals_.push_back(Real());
            break;
        }
        // Punctuation and type keywords carry no payload and are returned as they are.
        default: break;
        }
        return t;
    }

    // Numbers of an object, taken across list boundaries.
    std::uint32_t Int()
    {
        // Int reads tokens until an integer is queued. Any token other than an integer or integer
        // list in between fails, so an object's integers must follow on directly.
        while (ints_.empty()) {
            if (!More())
                Fail("Syntax Error: Integer List missing");
            const std::uint16_t t = Token();
            if (t != kInteger && t != kIntegerList)
                Fail("Syntax Error: Integer List missing");
        }
        const std::uint32_t v = ints_.front();
        ints_.pop_front();
        return v;
    }
    double Float()
    {
        // Float refills only from float lists. Any other token fails.
        while (reals_.empty()) {
            if (!More())
                Fail("Syntax Error: Real List missing");
            const std::uint16_t t = Token();
            if (t != kFloatList)
                Fail("Syntax Error: Real List missing");
        }
        const double v = reals_.front();
        reals_.pop_front();
        return v;
    }
    std::string F(double v) { return FormatFixed(v, 6); }
    std::string Indent(int depth) { return std::string(static_cast<std::size_t>(depth), ' '); }
    // Counts cannot outgrow the bytes left.
    std::uint32_t CountInt()
    {
        // Each counted item takes at least one byte, so a count above the total data size fails
        // before any loop runs on it.
        const std::uint32_t n = Int();
        if (n > d_.size())
            Fail("Syntax Error: Integer List missing");
        return n;
    }

    void Template()
    {
        if (Token() != kName)
            Fail("Syntax Error: Name Missing");
        const std::string name = name_;
        if (Token() != kOBrace)
            Fail("Missing Open Brace");
        if (Token() != kGuid)
            Fail("Syntax Error: GUID Missing");
        // A template becomes its name and a <GUID> placeholder, and its body is skipped by
        // counting braces.
        out_ += "template " + name + " {\n <GUID>\n";
        int depth = 1;
        while (More() && depth > 0) {
            const std::uint16_t t = Token();
            if (t == kOBrace)
                ++depth;
            else if (t == kCBrace)
                --depth;
            else if (t == kEnd)
                break;
        }
        // Data that ends before the template's closing brace fails.
        if (depth > 0)
            Fail("Syntax Error: } missing");
        out_ += "}\n";
        // Numbers queued inside the template are dropped, so they cannot feed the next object.
        ints_.clear();
        reals_.clear();
    }

    // After the type name: an optional object name, an optional GUID, "{".
    std::string OpenObject()
    {
        std::string name;
        // Both the object name and the GUID are optional. An unnamed object returns an empty name.
        std::uint16_t t = Token();
        if (t == kName) {
            name = name_;
            t = Token();
        }
        if (t == kGuid)
            t = Token();
        if (t != kOBrace)
            Fail("Missing Open Brace");
        return name;
    }

    void SkipObject(const std::string& type, int depth)
    {
        const std::string name = OpenObject();
        // A skipped object leaves a comment line with its type and name. Its body is then passed
        // over by brace counting, like a template.
        out_ += Indent(depth) + "//Skipping: " + type + " " + name + "\n";
        int level = 1;
        while (More() && level > 0) {
            const std::uint16_t t = Token();
            if (t == kOBrace)
                ++level;
            else if (t == kCBrace)
                --level;
            else if (t == kEnd)
                break;
        }
        if (level > 0)
            Fail("Syntax Error: } missing");
        ints_.clear();
        reals_.clear();
    }

    // Nested objects up to "}": the known ones by `handle`, others skipped.
    template <class F>
    void Children(int depth, F&& handle)
    {
        // Each named child goes to `handle`, and a false return skips it. Numbers and separators
        // between children are accepted, and their queued values are dropped when the closing
        // brace is reached.
        for (;;) {
            if (!More())
                Fail("Syntax Error: } missing");
            const std::uint16_t t = Token();
            if (t == kCBrace)
                break;
            if (t == kName) {
                if (!handle(name_))
                    SkipObject(name_, depth);
            } else if (t == kOBrace) {
                // A reference: { name }
                if (Token() != kName)
                    Fail("Syntax Error: String missing");
                const std::string ref = name_;
                if (Token() != kCBrace)
                    Fail("Syntax Error: } missing");
                // A reference is written as "{name}" on its own line.
                out_ += Indent(depth) + "{" + ref + "}\n";
            } else if (t == kEnd) {
                Fail("Syntax Error: } missing");
            } else if (t != kInteger && t != kIntegerList && t != kFloatList && t != kSemicolon && t != kComma) {
                Fail("Syntax Error: Name or \"}\" expected");
            }
        }
        ints_.clear();
        reals_.clear();
    }

    void Object(const std::string& type, int depth)
    {
        if (type == "Frame")
            Frame(depth);
        else if (type == "Mesh")
            Mesh(depth);
        else if (type == "Material")
            Material(depth);
        else if (type == "Header") {
            // A Header writes its first three integers on separate lines and skips any children.
            OpenObject();
            out_ += Indent(depth) + "Header {\n";
            const std::uint32_t a = Int(), b = Int(), c = Int();
            out_ += Indent(depth + 1) + std::to_string(a) + ";\n" + Indent(depth + 1) + std::to_string(b) + ";\n" +
                    Indent(depth + 1) + std::to_string(c) + ";\n";
            Children(depth + 1, [](const std::string&) { return false; });
            out_ += Indent(depth) + "}\n";
        } else
            SkipObject(type, depth);
    }

    void Frame(int depth)
    {
        // Frames nest through Children, Object and Frame again, so the depth cap stops deep
        // nesting from exhausting the stack.
        if (depth >= kMaxFrameDepth)
            Fail("Syntax Error: frames nested more than " + std::to_string(kMaxFrameDepth) + " levels deep");
        const std::string name = OpenObject();
        out_ += Indent(depth) + "Frame " + name + " {\n";
        Children(depth + 1, [&](const std::string& child) {
            if (child == "FrameTransformMatrix") {
                OpenObject();
                // The 16 matrix values go on one line, comma-separated and ended by ";;".
                std::string line = Indent(depth + 1) + "FrameTransformMatrix {\n" + Indent(depth + 2);
                for (int i = 0; i < 16; ++i)
                    line += F(Float()) + (i < 15 ? "," : ";;\n");
                out_ += line;
                Children(depth + 2, [](const std::string&) { return false; });
                out_ += Indent(depth + 1) + "}\n";
                return true;
            }
            // Only Frame and Mesh children are converted here. Other children, Material included,
            // are skipped.
            if (child == "Frame" || child == "Mesh") {
                Object(child, depth + 1);
                return true;
            }
            return false;
        });
        out_ += Indent(depth) + "}\n";
    }

    // Count; that many vectors; face count; faces.
    void VertexList(int depth, bool withFaces = true)
    {
        const std::uint32_t n = CountInt();
        // The text layout for three vertices is "3;", then "x;y;z;," for each vertex, with the
        // last one ending in ";" instead of ",".
        out_ += Indent(depth) + std::to_string(n) + ";\n";
        for (std::uint32_t i = 0; i < n; ++i) {
            const double x = Float(), y = Float(), z = Float();
            out_ += Indent(depth) + F(x) + ";" + F(y) + ";" + F(z) + ";" + (i + 1 < n ? "," : ";") + "\n";
        }
        if (!withFaces)
            return;
        const std::uint32_t faces = CountInt();
        out_ += Indent(depth) + std::to_string(faces) + ";\n";
        for (std::uint32_t f = 0; f < faces; ++f) {
            // Each face is its corner count followed by the indices: a triangle on vertices 0, 1,
            // 2 becomes "3;0,1,2;", then "," or ";".
            const std::uint32_t corners = CountInt();
            std::string line = Indent(depth) + std::to_string(corners) + ";";
            for (std::uint32_t k = 0; k < corners; ++k)
                line += std::to_string(Int()) + (k + 1 < corners ? "," : "");
            out_ += line + ";" + (f + 1 < faces ? "," : ";") + "\n";
        }
    }

    void Mesh(int depth)
    {
        const std::string name = OpenObject();
        out_ += Indent(depth) + "Mesh " + name + " {\n";
        VertexList(depth + 1);
        Children(depth + 1, [&](const std::string& child) {
            const int d = depth + 1;
            if (child == "MeshMaterialList") {
                OpenObject();
                out_ += Indent(d) + "MeshMaterialList {\n";
                // A material count, a face count, then one material index per face. The index line
                // is omitted when there are no faces.
                const std::uint32_t materials = CountInt(), faces = CountInt();
                out_ += Indent(d + 1) + std::to_string(materials) + ";\n" + Indent(d + 1) + std::to_string(faces) + ";\n";
                std::string line = Indent(d + 1);
                for (std::uint32_t i = 0; i < faces; ++i)
                    line += std::to_string(Int()) + (i + 1 < faces ? "," : ";;\n");
                if (faces > 0)
                    out_ += line;
                Children(d + 1, [&](const std::string& m) {
                    if (m != "Material")
                        return false;
                    Material(d + 1);
                    return true;
                });
                out_ += Indent(d) + "}\n";
                return true;
            }
            if (child == "MeshNormals") {
                OpenObject();
                out_ += Indent(d) + "MeshNormals {\n";
                // Normals share the mesh layout of vectors followed by faces.
                VertexList(d + 1);
                Children(d + 1, [](const std::string&) { return false; });
                out_ += Indent(d) + "}\n";
                return true;
            }
            if (child == "MeshTextureCoords") {
                OpenObject();
                out_ += Indent(d) + "MeshTextureCoords {\n";
                const std::uint32_t n = CountInt();
                out_ += Indent(d + 1) + std::to_string(n) + ";\n";
                for (std::uint32_t i = 0; i < n; ++i) {
                    const double u = Float(), v = Float();
                    out_ += Indent(d + 1) + F(u) + ";" + F(v) + ";" + (i + 1 < n ? "," : ";") + "\n";
                }
                Children(d + 1, [](const std::string&) { return false; });
                out_ += Indent(d) + "}\n";
                return true;
            }
            if (child == "MeshVertexColors") {
                OpenObject();
                out_ += Indent(d) + "MeshVertexColors {\n";
                const std::uint32_t n = CountInt();
                out_ += Indent(d + 1) + std::to_string(n) + ";\n";
                for (std::uint32_t i = 0; i < n; ++i) {
                    // Each entry is a vertex index followed by red, green, blue and alpha.
                    const std::uint32_t v = Int();
                    const double r = Float(), g = Float(), b = Float(), a = Float();
                    out_ += Indent(d + 1) + std::to_string(v) + ";" + F(r) + ";" + F(g) + ";" + F(b) + ";" + F(a) +
                            ";;" + (i + 1 < n ? "," : ";") + "\n";
                }
                Children(d + 1, [](const std::string&) { return false; });
                out_ += Indent(d) + "}\n";
                return true;
            }
            return false;
        });
        out_ += Indent(depth) + "}\n";
    }

    void Material(int depth)
    {
        const std::string name = OpenObject();
        out_ += Indent(depth) + "Material " + name + " {\n";
        // A material needs 11 floats: face colour RGBA, power, specular RGB and emissive RGB,
        // written back in that grouping.
        double v[11];
        for (double& x : v) {
            try {
                x = Float();
            } catch (const Scene3DError&) {
                Fail("Error: Insufficient Reals in material");
            }
        }
        const std::string in = Indent(depth + 1);
        out_ += in + F(v[0]) + ";" + F(v[1]) + ";" + F(v[2]) + ";" + F(v[3]) + ";;\n";
        out_ += in + F(v[4]) + ";\n";
        out_ += in + F(v[5]) + ";" + F(v[6]) + ";" + F(v[7]) + ";;\n";
        out_ += in + F(v[8]) + ";" + F(v[9]) + ";" + F(v[10]) + ";;\n";
        Children(depth + 1, [&](const std::string& child) {
            if (child != "TextureFilename")
                return false;
            OpenObject();
            if (Token() != kString)
                Fail("Syntax Error: String missing");
            std::string file = string_;
            // Double quotes become underscores, so the quoted filename in the text stays one
            // string.
            for (char& c : file)
                if (c == '"')
                    c = '_';
            out_ += in + "TextureFilename {\n" + in + " \"" + file + "\";\n" + in + "}\n";
            // The handler consumes TextureFilename's closing brace itself, so Children continues
            // with the next child.
            if (Token() != kCBrace)
                Fail("Syntax Error: } missing");
            return true;
        });
        out_ += Indent(depth) + "}\n";
    }

    // d_ is a view and is not owned, so the data must stay alive during conversion.
    std::string_view d_;
    int floatSize_;
    const TProgressProc& progress_;
    std::size_t p_ = 0;
    std::size_t count_ = 0;
    std::string out_;
    std::string name_, string_;
    std::deque<std::uint32_t> ints_;
    std::deque<double> reals_;
};

} // namespace

std::string BinToTextXStream(std::string_view data, const TProgressProc& progress)
{
    // The header decides whether the data is binary and which float width applies. Anything other
    // than binary fails.
    const TXFileInfo info = ReadXHeader(data);
    if (info.FileType != ffBinary)
        throw Scene3DError("Only Binary Files Support");
    return BinToText(data, info.NumberType, progress).Convert();
}

} // namespace atov::scene3d
