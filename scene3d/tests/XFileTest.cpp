/*
 * Tests the .x mesh reader and writer. ReadXData parses text or binary data into the MeshList of a
 * TGLBaseFrame, WriteXStream writes that list back as text, and BinToTextXStream turns binary data
 * into text. Reading negates z and reverses the winding, so a write followed by a read gives back
 * the same vertices. Errors are Scene3DError texts naming a line, or a byte offset for binary
 * data; the tests compare them through Error. Binary input is built with BinEncoder, token by
 * token, so each binary file can be checked against a text file with the same content.
 */
#include "CommaLocale.h"
#include "scene3d/XFile.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>

using namespace atov::scene3d;

namespace {

// One quad at z = 1: four vertices and one face with four corners. The "0064" field asks for
// double-size numbers; "0032" reads as single.
const char* kQuad = "xof 0302txt 0064\n"
                    "Mesh Quad {\n"
                    " 4;\n"
                    " 0.0;0.0;1.0;,\n"
                    " 1.0;0.0;1.0;,\n"
                    " 1.0;1.0;1.0;,\n"
                    " 0.0;1.0;1.0;;\n"
                    " 1;\n"
                    " 4;0,1,2,3;;\n"
                    "}\n";

// Returns the Scene3DError text, or "" on success; any other exception escapes and fails the test.
std::string Error(TGLBaseFrame& base, const std::string& data, bool newMeshes = false)
{
    try {
        ReadXData(base, data, newMeshes);
    } catch (const Scene3DError& e) {
        return e.what();
    }
    return "";
}

// Reads in binary mode, so line endings are compared byte for byte. A missing file gives "", which
// makes the comparison fail.
std::string Fixture(const std::string& name)
{
    std::ifstream in(std::string(SCENE3D_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(XFile, QuadReadsReversedAndWritesBack)
{
    TGLBaseFrame base;
    ReadXData(base, kQuad, false);
    ASSERT_EQ(base.MeshList.Count(), 1);
    TGLMesh* m = base.MeshList[0];
    EXPECT_EQ(m->FName, "Quad");
    ASSERT_EQ(m->TriangleCount(), 2);
    // z comes back negated, from 1 to -1. The quad 0,1,2,3 becomes the triangles (3,2,0) and
    // (2,1,0), with the winding reversed.
    const T3DVector v[4] = {{0, 0, -1}, {1, 0, -1}, {1, 1, -1}, {0, 1, -1}};
    const int corners[2][3] = {{3, 2, 0}, {2, 1, 0}};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(m->Vertices[static_cast<std::size_t>(3 * t + k)], v[corners[t][k]]) << t << "," << k;
    // A mesh without a material reads as white.
    EXPECT_EQ(m->GetColor(), 0xFFFFFFu);

    const std::string text = WriteXStream(base);
    // The writer emits all 6 triangle corners unshared. Faces are separated by "," and the last
    // one ends with ";;".
    EXPECT_NE(text.find("\n  6;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  3;2,1,0;,\n"), std::string::npos);
    EXPECT_NE(text.find("  3;5,4,3;;\n"), std::string::npos);
    // What was written reads back the same.
    TGLBaseFrame again;
    ReadXData(again, text, true);
    ASSERT_EQ(again.MeshList.Count(), 1);
    // Equal vertices after writing and reading again show that the writer undoes both the z flip
    // and the reversal that the reader applies.
    EXPECT_EQ(again.MeshList[0]->Vertices, m->Vertices);
    EXPECT_EQ(again.MeshList[0]->FaceColor, m->FaceColor);
}

TEST(XFile, GoldenTriangle)
{
    TGLBaseFrame base;
    TGLMesh* m = base.MeshList.Add();
    // The name contains characters of the file's own syntax, so the fixture fixes exactly how the
    // writer emits it.
    m->FName = "Tri {1};\"x\"";
    m->AddTriangle({{0, 0, 0}, {1, 0, 0}, {0, 0.5, -0.25}}, 0x0000FF);
    m->SetFaceColors(0, 0x0000FF, 0x00FF00, 0xFF0000);
    m->SetAllNormals(true);
    const std::string text = WriteXStream(base);
    EXPECT_EQ(text, Fixture("triangle.x"));
    // Numbers do not follow the locale.
    CommaLocale de;
    // The test is skipped when no comma locale is installed; the text written before still had to
    // match the fixture.
    if (!de.Active())
        GTEST_SKIP() << "no comma locale";
    EXPECT_EQ(WriteXStream(base), text);
    TGLBaseFrame read;
    ReadXData(read, text, true);
    EXPECT_EQ(read.MeshList[0]->Vertices, m->Vertices);
}

TEST(XFile, HeaderTexts)
{
    TGLBaseFrame base;
    // The first four bytes must be "xof", and empty input fails the same way. The format field is
    // bytes 8 to 11.
    EXPECT_EQ(Error(base, "xyz 0302txt 0064"), "Invalid File");
    EXPECT_EQ(Error(base, ""), "Invalid File");
    EXPECT_EQ(Error(base, "xof 0302bzip0064"), "File Type Unsupported: BZip");
    EXPECT_EQ(Error(base, "xof 0302tzip0064"), "File Type Unsupported: BTip");
    EXPECT_EQ(Error(base, "xof 0302com 0064"), "File Type Unsupported: Compressed");
    EXPECT_EQ(Error(base, "xof 0302abcd0064"), "File Type Unsupported: Unknown");
    // The last four header bytes give the number size and the four after "xof " give the version.
    EXPECT_EQ(ReadXHeader("xof 0303txt 0032").NumberType, ntSingle);
    EXPECT_EQ(ReadXHeader("xof 0303txt 0064").Version, "0303");
}

TEST(XFile, ErrorsNameTheLineAndWhatWasExpected)
{
    const std::string head = "xof 0302txt 0064\n";
    const std::string tri = "Mesh {\n 3;\n 0;0;0;,\n 1;0;0;,\n 0;1;0;;\n";
    struct Case {
        std::string body, text;
    } cases[] = {
        {"Mesh { 1; 1.0;x;2.0;; }", "'x' is not a valid floating point value (line 2)"},
        {"Mesh ; 1; }", "Syntax Error: \"{\" expected after Mesh, found \";\" (line 2)"},
        {"\n\n;", "Syntax Error: a block name expected, found \";\" (line 4)"},
        {"Frame F\n Mesh {}", "Syntax Error: \"{\" expected after Frame, found \"M\" (line 3)"},
        {"Frame {\n FrameTransformMatrix 1;", "Syntax Error: \"{\" expected after FrameTransformMatrix, found \"1\" (line 3)"},
        {tri + " 1;\n 3;0,1,\n 7;;\n}", "Syntax Error: vertex number from 0 to 2 expected, found 7 (line 9)"},
        {tri + " -1;", "Syntax Error: face count expected, found -1 (line 7)"},
        {"Mesh {\n 99999999999; 0;0;0;; }", "Syntax Error: vertex count 99999999999 is more than the file holds (line 3)"},
        {tri + " 1;\n 3;0,1,2;;\n MeshNormals 1;", "Syntax Error: \"{\" expected after MeshNormals, found \";\" (line 9)"},
        {tri + " 1;\n 3;0,1,2;;\n MeshMaterialList {\n 1; 1; 3;; }", "Syntax Error: material number from 0 to 0 expected, found 3 (line 10)"},
        {"Mesh {\n 2;\n 0;0;", "Syntax Error: a number expected, found the end of the file (line 4)"},
    };
    // Each case gets a fresh base, so no error depends on an earlier case.
    for (const Case& c : cases) {
        TGLBaseFrame base;
        EXPECT_EQ(Error(base, head + c.body), c.text) << c.body;
    }
}

TEST(XFile, ExistingMeshesAreReplacedThenAppended)
{
    // Two meshes already exist: a holds one triangle and b is empty.
    TGLBaseFrame base;
    TGLMesh* a = base.MeshList.Add();
    TGLMesh* b = base.MeshList.Add();
    a->AddTriangle({{9, 9, 9}, {8, 8, 8}, {7, 7, 8}}, 1);
    const std::string three = std::string("xof 0302txt 0064\n") +
                              "Mesh A { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n"
                              "Mesh B { 3; 0;0;0;, 2;0;0;, 0;2;0;; 1; 3;0,1,2;; }\n"
                              "Mesh { 3; 0;0;0;, 3;0;0;, 0;3;0;; 1; 3;0,1,2;; }\n";
    std::vector<TGLObject*> created;
    // With newMeshes false, the meshes in the file refill the existing ones in order, replacing
    // their names and triangles; the rest are appended. Only appended objects go into created.
    ReadXData(base, three, false, {}, &created);
    ASSERT_EQ(base.MeshList.Count(), 3);
    EXPECT_EQ(base.MeshList[0], a);
    EXPECT_EQ(base.MeshList[1], b);
    EXPECT_EQ(a->FName, "A");
    EXPECT_EQ(a->TriangleCount(), 1);
    // a's old triangle is gone; X is unaffected by the z flip, so vertex 1 keeps its 1.
    EXPECT_EQ(a->Vertices[1].X, 1);
    // The unnamed third mesh, at index 2, is named "Mesh2".
    EXPECT_EQ(base.MeshList[2]->FName, "Mesh2");
    EXPECT_EQ(created, (std::vector<TGLObject*>{base.MeshList[2]}));
}

TEST(XFile, Materials)
{
    // Triangles take their materials; a reference to an undeclared name is the default (white).
    const std::string head = "xof 0302txt 0064\n"
                             "Material Red { 1.0;0.0;0.0;1.0;; 20.0; 0.1;0.2;0.3;; 0.0;0.0;0.5;; }\n";
    // The material list holds 2 materials and 2 face entries. Face 0 uses Red and face 1 uses
    // "Nothing", which is undeclared and therefore white.
    const std::string tris = "Mesh { 4; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;; 2; 3;0,1,2;, 3;1,3,2;;\n"
                             " MeshMaterialList { 2; 2; 0, 1;; {Red} {Nothing} } }\n";
    TGLBaseFrame base;
    ReadXData(base, head + tris, true);
    TGLMesh* m = base.MeshList[0];
    EXPECT_EQ(m->FaceColor[0].C1, 0x0000FFu);
    EXPECT_EQ(m->FaceColor[1].C2, 0xFFFFFFu);
    // Power 20 becomes LightShininess, the third specular value 0.3 becomes LightSpecular[2], and
    // the third emissive value 0.5 becomes LightEmission[2].
    EXPECT_FLOAT_EQ(m->LightShininess, 20);
    EXPECT_FLOAT_EQ(m->LightSpecular[2], 0.3f);
    EXPECT_FLOAT_EQ(m->LightEmission[2], 0.5f);
    // One quad among the faces: the material list names fewer faces than there are triangles.
    const std::string quad = "Mesh { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 1; 4;0,1,2,3;;\n"
                             " MeshMaterialList { 1; 1; 0;; {Red} } }\n";
    TGLBaseFrame q;
    ReadXData(q, head + quad, true);
    ASSERT_EQ(q.MeshList[0]->TriangleCount(), 2);
    EXPECT_EQ(q.MeshList[0]->FaceColor[1].C1 & 0xFFFFFFu, 0x0000FFu);
    // Vertex colours win over materials.
    const std::string colored = "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
                                " MeshVertexColors { 3; 0;1.0;0.0;0.0;1.0;;, 1;0.0;1.0;0.0;1.0;;, 2;0.0;0.0;1.0;1.0;;; }\n"
                                " MeshMaterialList { 1; 1; 0;; {Red} } }\n";
    TGLBaseFrame c;
    ReadXData(c, head + colored, true);
    // Per-corner colours from MeshVertexColors take precedence over the Red material.
    EXPECT_EQ(c.MeshList[0]->FaceColor[0], (TGLFaceColor{0xFF0000, 0x00FF00, 0x0000FF}));
}

TEST(XFile, NestedFramesKeepTheOuterTransform)
{
    // Matrices keep their translation in the last row: Outer moves by 10 on x and Inner by 5 on y.
    const std::string text = "xof 0302txt 0064\n"
                             "Frame Outer {\n"
                             " FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; }\n"
                             " Frame Inner {\n"
                             "  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,5,0,1;; }\n"
                             "  Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n"
                             " }\n"
                             " Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n"
                             "}\n"
                             "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";
    TGLBaseFrame base;
    ReadXData(base, text, true);
    ASSERT_EQ(base.MeshList.Count(), 3);
    // Vertices[2] holds the file's vertex 0 at the origin, because the reversed winding puts it
    // last. It therefore shows the translation alone: 10 from Outer plus 5 from Inner.
    EXPECT_EQ(base.MeshList[0]->Vertices[2], (T3DVector{10, 5, 0})); // both transforms
    EXPECT_EQ(base.MeshList[1]->Vertices[2], (T3DVector{10, 0, 0})); // the outer one again
    EXPECT_EQ(base.MeshList[2]->Vertices[2], (T3DVector{0, 0, 0}));  // none
}

TEST(XFile, EveryTruncatedPrefixLoadsPartlyOrFailsCleanly)
{
    TGLBaseFrame base;
    TGLMesh* m = base.MeshList.Add();
    // The written text includes normals, so the prefixes also cut through the normal data.
    m->AddRectangle({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, 0x123456);
    m->SetAllNormals(true);
    const std::string text = WriteXStream(base);
    // Every length from 0 to the full text is tried, the full text included.
    for (std::size_t n = 0; n <= text.size(); ++n) {
        TGLBaseFrame target;
        const std::string e = Error(target, text.substr(0, n), true);
        EXPECT_TRUE(e.empty() || e == "Invalid File" || e.rfind("Syntax Error: ", 0) == 0 ||
                    e == "File Type Unsupported: Unknown" || e.find("is not a valid floating point value") != std::string::npos)
            << n << ": " << e;
        for (const auto& item : target.MeshList.Items) {
            auto* mesh = static_cast<TGLMesh*>(item.get());
            // Whatever was loaded before a failure stays consistent: three vertices per face
            // colour and one normal per vertex.
            EXPECT_EQ(mesh->Vertices.size(), mesh->FaceColor.size() * 3);
            EXPECT_EQ(mesh->VertexNormals.size(), mesh->Vertices.size());
        }
    }
}

TEST(XFile, HostileCountsDoNotAllocate)
{
    TGLBaseFrame base;
    // A count larger than the data can hold is refused with an error and is never allocated.
    EXPECT_EQ(Error(base, "xof 0302txt 0064\nMesh { 99999999999; 0;0;0;; }"),
              "Syntax Error: vertex count 99999999999 is more than the file holds (line 2)");
    EXPECT_EQ(Error(base, "xof 0302txt 0064\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }"),
              "Syntax Error: vertex number from 0 to 2 expected, found 7 (line 2)");
    // A face over a mesh without vertices has nothing to index.
    EXPECT_EQ(Error(base, "xof 0302txt 0064\nMesh { 0; 1; 3;0,0,0;; }"),
              "Syntax Error: vertex number 0 given, but there are none (line 2)");
    // A face of many corners is a fan.
    TGLBaseFrame fan;
    ReadXData(fan, "xof 0302txt 0064\nMesh { 5; 0;0;0;, 1;0;0;, 2;1;0;, 1;2;0;, 0;1;0;; 1; 5;0,1,2,3,4;; }", true);
    // A face with 5 corners splits into 5 - 2 = 3 triangles.
    EXPECT_EQ(fan.MeshList[0]->TriangleCount(), 3);
}

namespace {

// Writes binary .x tokens the way exporters do.
class BinEncoder {
public:
    // Writes the binary header; "0064" or "0032" has to agree with the float size that Floats
    // writes.
    explicit BinEncoder(bool doubles) : doubles_(doubles) { out = std::string("xof 0302bin ") + (doubles ? "0064" : "0032"); }
    // W and D copy 16-bit and 32-bit values in host byte order.
    BinEncoder& W(std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); return *this; }
    BinEncoder& D(std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); return *this; }
    // A name is token 1, a 32-bit length and then the characters, with no terminator.
    BinEncoder& Name(const std::string& s) { W(1).D(static_cast<std::uint32_t>(s.size())); out += s; return *this; }
    BinEncoder& Open() { return W(10); }
    BinEncoder& Close() { return W(11); }
    // An integer list is token 6, a 32-bit count and then each value as 32 bits.
    BinEncoder& Ints(std::initializer_list<std::uint32_t> v)
    {
        W(6).D(static_cast<std::uint32_t>(v.size()));
        for (auto x : v)
            D(x);
        return *this;
    }
    // A float list is token 7 and a count, followed by 8-byte or 4-byte values, depending on
    // doubles_.
    BinEncoder& Floats(std::initializer_list<double> v)
    {
        W(7).D(static_cast<std::uint32_t>(v.size()));
        for (double x : v) {
            if (doubles_)
                out.append(reinterpret_cast<const char*>(&x), 8);
            else {
                const float f = static_cast<float>(x);
                out.append(reinterpret_cast<const char*>(&f), 4);
            }
        }
        return *this;
    }
    // A string is token 2, a length and the characters, followed by a W(20).
    BinEncoder& Str(const std::string& s) { W(2).D(static_cast<std::uint32_t>(s.size())); out += s; return W(20); }
    std::string out;

private:
    // Fixed at construction, so every float list matches the header.
    bool doubles_;
};

// A quad with a material, normals and a skipped object, as binary tokens;
// `merged` puts all integers of the geometry into one list.
std::string BinaryQuad(bool doubles, bool merged)
{
    BinEncoder e(doubles);
    // The opening token sequence is not geometry, and the reader has to step over it.
    e.W(31).Name("Unused").Open().W(5).D(0).D(0).D(0).D(0).Name("DWORD").Close();
    e.Name("Frame").Name("F").Open();
    // The z translation of 2 in the last row matches the one in kQuadTwin.
    e.Name("FrameTransformMatrix").Open().Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1}).Close();
    e.Name("Mesh").Name("Quad").Open();
    // Unmerged geometry is split across several lists at arbitrary points; for example the faces
    // 1,4,0,1,2,3 become {1},{4,0},{1,2},{3}. The reader has to treat consecutive lists as one
    // stream.
    if (merged) {
        e.Ints({4});
        e.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
        e.Ints({1, 4, 0, 1, 2, 3});
    } else {
        e.Ints({4});
        e.Floats({0, 0, 0, 1, 0, 0});
        e.Floats({1, 1, 0, 0, 1, 0});
        e.Ints({1}).Ints({4, 0}).Ints({1, 2}).Ints({3});
    }
    // One material and one face entry, and that face uses material 0.
    e.Name("MeshMaterialList").Open().Ints({1, 1, 0});
    // 11 floats: a colour of 4, power 20, specular 3 and emissive 3.
    e.Name("Material").Name("Red").Open().Floats({1, 0, 0, 1, 20, 0.5, 0.5, 0.5, 0, 0, 0});
    e.Name("TextureFilename").Open().Str("tex.bmp").Close();
    e.Close().Close();
    // One normal (0,0,1), and one face of 4 corners that all use normal 0.
    e.Name("MeshNormals").Open().Ints({1}).Floats({0, 0, 1}).Ints({1, 4, 0, 0, 0, 0}).Close();
    // An unknown block inside the mesh; the converter marks it as skipped.
    e.Name("AnimationSet").Open().Ints({7}).Close();
    e.Close(); // Mesh
    e.Close(); // Frame
    return e.out;
}

const char* kQuadTwin = "xof 0302txt 0064\n"
                        "Frame F { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,2,1;; }\n"
                        "Mesh Quad { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 1; 4;0,1,2,3;;\n"
                        " MeshMaterialList { 1; 1; 0;; Material Red { 1;0;0;1;; 20; 0.5;0.5;0.5;; 0;0;0;; } }\n"
                        " MeshNormals { 1; 0;0;1;; 1; 4;0,0,0,0;; } } }\n";

} // namespace

TEST(XFile, BinaryFilesLoadLikeTheirTextTwins)
{
    TGLBaseFrame twin;
    ReadXData(twin, kQuadTwin, true);
    ASSERT_EQ(twin.MeshList.Count(), 1);
    // All four combinations of number size and list splitting must load the same as the text twin.
    for (bool doubles : {false, true})
        for (bool merged : {false, true}) {
            SCOPED_TRACE(std::to_string(doubles) + std::to_string(merged));
            TGLBaseFrame base;
            ReadXData(base, BinaryQuad(doubles, merged), true);
            ASSERT_EQ(base.MeshList.Count(), 1);
            const TGLMesh& a = *base.MeshList[0];
            const TGLMesh& b = *twin.MeshList[0];
            EXPECT_EQ(a.FName, "Quad");
            EXPECT_EQ(a.Vertices, b.Vertices);
            EXPECT_EQ(a.VertexNormals, b.VertexNormals);
            EXPECT_EQ(a.FaceColor, b.FaceColor);
            EXPECT_FLOAT_EQ(a.LightShininess, 20);
        }
    EXPECT_NE(BinToTextXStream(BinaryQuad(false, true)).find("//Skipping: AnimationSet"), std::string::npos);
    try {
        // The converter accepts only binary input, so the text twin throws.
        BinToTextXStream(kQuadTwin);
        FAIL();
    } catch (const Scene3DError& e) {
        EXPECT_STREQ(e.what(), "Only Binary Files Support");
    }
    // Every truncated prefix converts partly or fails with a converter text.
    const std::string bin = BinaryQuad(true, false);
    // Lengths start at 16, the size of "xof 0302bin 0064", so every prefix keeps a complete
    // header.
    for (std::size_t n = 16; n < bin.size(); ++n) {
        TGLBaseFrame t;
        const std::string e = Error(t, bin.substr(0, n), true);
        EXPECT_TRUE(e.empty() || e.rfind("Syntax Error", 0) == 0 || e.rfind("Missing Open Brace (at byte ", 0) == 0 ||
                    e.rfind("Error: Insufficient Reals in material (at byte ", 0) == 0)
            << n << ": " << e;
    }
}

namespace {
const char* kTexturedTriangle = "xof 0302txt 0064\n"
                                "Mesh Tex {\n"
                                " 3;\n"
                                " 0.0;0.0;0.0;,\n"
                                " 1.0;0.0;0.0;,\n"
                                " 0.0;1.0;0.0;;\n"
                                " 1;\n"
                                " 3;0,1,2;;\n"
                                " MeshTextureCoords {\n"
                                "  3;\n"
                                "  0.0;0.0;,\n"
                                "  1.0;0.0;,\n"
                                "  0.0;1.0;;\n"
                                " }\n"
                                " MeshMaterialList { 1; 1; 0;;\n"
                                "  Material { 1.0;0.0;0.0;1.0;; 10.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;\n"
                                "   TextureFilename { \"tex.bmp\"; } } }\n"
                                "}\n";
} // namespace

TEST(XFile, TexturedMeshesLoadTextAndBinary)
{
    TGLBaseFrame text;
    ReadXData(text, kTexturedTriangle, true);
    ASSERT_EQ(text.MeshList.Count(), 1);
    // The material after the coordinates was read: they were passed over whole.
    EXPECT_EQ(text.MeshList[0]->FaceColor[0].C1, 0x0000FFu);

    for (bool doubles : {false, true}) {
        BinEncoder e(doubles);
        // After the vertex floats, {1, 3, 0, 1, 2} means one face with the 3 corners 0, 1 and 2.
        e.Name("Mesh").Name("Tex").Open().Ints({3}).Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).Ints({1, 3, 0, 1, 2});
        e.Name("MeshTextureCoords").Open().Ints({3}).Floats({0, 0, 1, 0, 0, 1}).Close();
        e.Name("MeshMaterialList").Open().Ints({1, 1, 0});
        e.Name("Material").Open().Floats({1, 0, 0, 1, 10, 0, 0, 0, 0, 0, 0}).Close();
        e.Close().Close();
        TGLBaseFrame bin;
        ReadXData(bin, e.out, true);
        ASSERT_EQ(bin.MeshList.Count(), 1) << doubles;
        EXPECT_EQ(bin.MeshList[0]->Vertices, text.MeshList[0]->Vertices);
        EXPECT_EQ(bin.MeshList[0]->FaceColor, text.MeshList[0]->FaceColor);
    }
}

TEST(XFile, DeeplyNestedFramesAreRefusedNotACrash)
{
    auto textFrames = [](int levels) {
        std::string t = "xof 0302txt 0064\n";
        for (int i = 0; i < levels; ++i)
            t += "Frame{";
        t += "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }";
        return t + std::string(static_cast<std::size_t>(levels), '}');
    };
    auto binaryFrames = [](int levels) {
        BinEncoder e(false);
        for (int i = 0; i < levels; ++i)
            e.Name("Frame").Open();
        e.Name("Mesh").Open().Ints({3}).Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).Ints({1, 3, 0, 1, 2}).Close();
        for (int i = 0; i < levels; ++i)
            e.Close();
        return e.out;
    };
    // A few hundred levels are read; the limit is an error with its place.
    for (const std::string& ok : {textFrames(256), binaryFrames(256)}) {
        TGLBaseFrame base;
        ReadXData(base, ok, true);
        EXPECT_EQ(base.MeshList.Count(), 1);
    }
    TGLBaseFrame base;
    EXPECT_EQ(Error(base, textFrames(20000), true), "Syntax Error: frames nested more than 256 levels deep (line 2)");
    EXPECT_EQ(Error(base, binaryFrames(10000), true).rfind("Syntax Error: frames nested more than 256 levels deep (at byte ", 0),
              0u);
    // Both refused loads added nothing to base.
    EXPECT_EQ(base.MeshList.Count(), 0);
}
