/*
 * Tests the scene XML format through LoadGLXMLString and SaveGLXMLString. A full scene must save,
 * load and save again to identical bytes. Malformed or out-of-range input must throw Scene3DError
 * with a fixed text and leave the target frame as it was. The helpers place scene fragments
 * between kHead and kTail, so each fragment is read as children of the base frame's element. The
 * round trip is then repeated under the decimal-comma locale from CommaLocale, which shows that
 * numbers are written and read the same way whatever the C locale is.
 */
#include "CommaLocale.h"
#include "scene3d/GLXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>

using namespace atov::scene3d;

namespace {

// A scene with something of everything the format holds.
void FullScene(TGLBaseFrame& base)
{
    // Puts every kind of child the base frame can hold into the scene: a mesh, and a frame holding
    // a line set and a 3D string. Each gets non-default values, so the byte-for-byte round trip in
    // FullSceneRoundTrip passes only when each of these fields is both written and read.
    base.Position = {1, 2, 3};
    TGLMesh* m = base.MeshList.Add();
    m->FName = "M\x81"; // code page 437 "u umlaut"
    // Twelve triangles give 36 vertices and 12 face colours. That is more than one output line of
    // Vector3DArray or ColorArray holds, which the comma counts further down rely on.
    for (int i = 0; i < 12; ++i)
        m->AddTriangle({{double(i), 0, 0}, {double(i) + 1, 0, 0.5}, {double(i), 1, -0.25}}, 0xFF0000FF);
    m->SetFaceColors(1, 1, 2, 3);
    m->SetAllNormals(true, 89);
    m->SetRotation(10, 20, 30);
    m->RotationCenter = {0.5, 0.25, 0};
    m->LightShininess = 33;
    m->LightEmission = {0.1f, 0.2f, 0.3f, 0.4f};
    m->DoAlphaBlend = true;
    m->FTransparency = 12.5;
    m->Animator.Keys = {{{1, 2, 3}, {4, 5, 6}}, {{-1, 0.5, 0}, {0, 90, 0}}};
    m->Texture.SetImage(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    m->Texture.FEnabled = true;
    m->Texture.TextureMode = tmCubeMap;
    m->Texture.CubeMap.FrontMap.SetImage(1, 1, {9, 8, 7, 6});
    m->Texture.CubeMap.FMapMode = cmReflection;
    TGLFrame* f = base.FrameList.Add();
    f->SetRotation(0, 45, 0);
    f->FScale3D = {2, 2, 2};
    TGLLines* l = f->LineList.Add();
    // Seventeen lines give an IntegerArray of 17 colours, more than the 15 per line checked below,
    // so the array has to wrap.
    for (int i = 0; i < 17; ++i)
        l->AddLine({{0, double(i), 0}, {1, double(i), 0}}, static_cast<TGLColor>(i), 1);
    TGL3DString* s = f->StringList3D.Add();
    s->FText = "Hello <&> \"3D\"";
    s->GL3DFont.SetFont("Default", 20, fsBold | fsItalic, 0x00FF00);
    s->GL3DFont.SetFontDepth(0.5);
    s->FJustify = tjCenter;
}

// Returns the Scene3DError text of a failed load, or an empty string when the load succeeds, so
// tests can compare the exact message. base is filled in place and can be inspected afterwards.
std::string Error(const std::string& xml, TGLBaseFrame& base)
{
    try {
        LoadGLXMLString(base, xml);
    } catch (const Scene3DError& e) {
        return e.what();
    }
    return "";
}

// Test bodies go between kHead and kTail, so they are parsed as children of the base frame
// element.
const std::string kHead = "<?xml version=\"1.0\"?><OpenGLXML Version=\"1.0\"><GLFrame ID=\"BaseFrame\" Index=\"0\">";
const std::string kTail = "</GLFrame></OpenGLXML>";

} // namespace

TEST(GLXml, FullSceneRoundTrip)
{
    TGLBaseFrame a;
    FullScene(a);
    const std::string first = SaveGLXMLString(a);
    // rfind with start position 0 can only match at the beginning, so this checks that the file
    // opens with exactly this header.
    EXPECT_EQ(first.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpenGLXML Version=\"1.0\">\n", 0), 0u);
    TGLBaseFrame b;
    std::vector<TGLObject*> created;
    // created collects each object the load makes: the mesh, the frame, the line set and the
    // string, which makes four.
    LoadGLXMLString(b, first, {}, &created);
    EXPECT_EQ(created.size(), 4u);
    // Saved again: the same bytes, so every field came back.
    const std::string second = SaveGLXMLString(b);
    // mismatch finds the first differing byte, so a failure prints 200 characters from that point
    // in each text instead of two whole files.
    const auto diff = std::mismatch(first.begin(), first.end(), second.begin(), second.end());
    EXPECT_EQ(second, first) << "first difference at: " << std::string(diff.first, std::min(diff.first + 200, first.end()))
                             << "\n---\n" << std::string(diff.second, std::min(diff.second + 200, second.end()));
    const TGLMesh* m = b.MeshList[0];
    EXPECT_EQ(m->FName, "M\x81");
    EXPECT_EQ(m->FaceColor[1], (TGLFaceColor{1, 2, 3}));
    EXPECT_EQ(m->VertexNormals, a.MeshList[0]->VertexNormals);
    EXPECT_EQ(m->Animator.Keys, a.MeshList[0]->Animator.Keys);
    EXPECT_EQ(m->Texture.CubeMap.FrontMap.FByteArray, (std::vector<std::uint8_t>{9, 8, 7, 6}));
    EXPECT_EQ(b.FrameList[0]->StringList3D[0]->FText, "Hello <&> \"3D\"");
    EXPECT_EQ(b.FrameList[0]->StringList3D[0]->GL3DFont.Style, fsBold | fsItalic);
    EXPECT_EQ(b.FrameList[0]->LineList[0]->Properties[0], (TLineProperty{1, false, 0, 1}));

    // Texts of the format.
    EXPECT_NE(first.find("<Integer>-16776961</Integer>"), std::string::npos); // 0xFF0000FF
    EXPECT_NE(first.find("<String>M\xC3\xBC</String>"), std::string::npos);
    EXPECT_NE(first.find("<Style>\n"), std::string::npos);
    // The style set is written as a comma-joined list of flag names.
    EXPECT_NE(first.find("fsBold,fsItalic"), std::string::npos);
    // Ten vectors, ten colour groups, 25 bytes and 15 integers to a line.
    const auto afterTag = [&](const std::string& tag) {
        // afterTag returns the text between the end of the first occurrence of tag and the next
        // '<', which is the array's body.
        const std::size_t at = first.find(tag);
        return first.substr(at + tag.size(), first.find('<', at + tag.size()) - at - tag.size());
    };
    // Strips leading newlines and spaces, then counts the commas on the first line. Each value on
    // a full line is followed by a comma, so 30 commas means 30 numbers: ten vectors of three, or
    // ten three-value colour groups.
    auto commasOnFirstLine = [](std::string text) {
        while (!text.empty() && (text.front() == '\n' || text.front() == ' '))
            text.erase(0, 1);
        const std::string line = text.substr(0, text.find('\n'));
        return std::count(line.begin(), line.end(), ',');
    };
    // Count 36 comes from 12 triangles of 3 vertices each.
    EXPECT_EQ(commasOnFirstLine(afterTag("<Vector3DArray Count=\"36\">")), 30);
    EXPECT_EQ(commasOnFirstLine(afterTag("<ColorArray Count=\"12\">")), 30);
    EXPECT_EQ(commasOnFirstLine(afterTag("<IntegerArray Count=\"17\">")), 15);

    // Numbers do not follow the locale.
    CommaLocale de;
    // On a machine where no comma locale can be built, the locale part is skipped instead of
    // failing.
    if (!de.Active())
        GTEST_SKIP() << "no comma locale";
    // Saving under the comma locale must give the same bytes as under the C locale. A locale-aware
    // formatter would write 1.5 as 1,5 and change the file.
    EXPECT_EQ(SaveGLXMLString(a), first);
    TGLBaseFrame c;
    LoadGLXMLString(c, first);
    EXPECT_EQ(SaveGLXMLString(c), first);
}

TEST(GLXml, ListsThatRunShortAddNothing)
{
    const std::string mesh = "<GLMesh><Vertices><Vector3DArray Count=\"3\">0,0,0,1,0,0,0,1,0</Vector3DArray></Vertices></GLMesh>";
    TGLBaseFrame base;
    // Count says 3 but only two meshes follow, so the load fails. The two meshes already read are
    // not added, and MeshList stays empty.
    EXPECT_EQ(Error(kHead + "<GLMeshList Count=\"3\">" + mesh + mesh + "</GLMeshList>" + kTail, base),
              "Expected 3Meshes. Found: 2");
    EXPECT_EQ(base.MeshList.Count(), 0);

    // Each case pairs a body with its exact message. The cases cover empty lists, short lists, a
    // wrong value element, and a wrong element name inside an animation key.
    struct Case {
        std::string body, text;
    } cases[] = {
        {"<GLMeshList Count=\"2\"/>", "Empty Mesh list. Expected: 2"},
        {"<GLLineList Count=\"1\"></GLLineList>", "Empty Line list. Expected: 1"},
        {"<GLFrameList Count=\"4\"/>", "Empty Frame list. Expected: 4"},
        {"<GLLineList Count=\"2\"><GLLines/></GLLineList>", "Expected 2Lines. Found: 1"},
        {"<GLObject><Position><Vector2D>1,2</Vector2D></Position></GLObject>", "Expected Vector3D. Found: Vector2D"},
        {"<GLMeshList Count=\"1\"><GLMesh><Vertices><Float>1</Float></Vertices></GLMesh></GLMeshList>",
         "Expected: Vector3DArray. Found: Float"},
        {"<GLObject><Animator><Array Count=\"1\"><Key/></Array></Animator></GLObject>", "Expected: AnimationKey. Found: Key"},
        {"<GLObject><Animator><Array Count=\"1\"><AnimationKey><Rotation/></AnimationKey></Array></Animator></GLObject>",
         "Expected: Position. Found: Rotation"},
    };
    for (const Case& c : cases) {
        // A fresh frame for each case, so a failure in one case cannot affect the next.
        TGLBaseFrame b;
        EXPECT_EQ(Error(kHead + c.body + kTail, b), c.text) << c.body;
    }
    TGLBaseFrame b;
    EXPECT_EQ(Error("<OpenGLXML/>", b), "Empty OpenGL File");
    EXPECT_EQ(Error("<OpenGLXML><GLFrame></OpenGLXML>", b).rfind("Invalid XML File: ", 0), 0u);
    EXPECT_NE(Error("<OpenGLXML>\n<GLFrame></OpenGLXML>", b).find("line 2"), std::string::npos);
}

TEST(GLXml, ChildrenInAnyOrderAndUnknownOnesPassedOver)
{
    const std::string a = kHead + "<GLObject><Position><Vector3D>1,2,3</Vector3D></Position>"
                                  "<Name><String>N</String></Name></GLObject>" + kTail;
    // Holds the same content as a, but adds an unknown top-level element and an unknown child,
    // swaps Name and Position, and puts spaces around the vector's numbers.
    const std::string b = kHead + "<Extra><Deep/></Extra><GLObject><Unknown>x</Unknown><Name><String>N</String></Name>"
                                  "<Position><Vector3D> 1 , 2 ,3 </Vector3D></Position></GLObject>" + kTail;
    TGLBaseFrame x, y;
    LoadGLXMLString(x, a);
    LoadGLXMLString(y, b);
    // Both scenes must save identically, so child order, unknown elements and the spaces made no
    // difference.
    EXPECT_EQ(SaveGLXMLString(x), SaveGLXMLString(y));
    EXPECT_EQ(y.Position, (T3DVector{1, 2, 3}));
    // Entities are not expanded and nothing is fetched.
    TGLBaseFrame z;
    const std::string evil = "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + kHead +
                             "<GLObject><Name><String>&e;</String></Name></GLObject>" + kTail;
    // The load may fail or succeed; only the resulting name is checked.
    Error(evil, z);
    // The entity refers to a system file, and the name must not have picked up that file's text.
    EXPECT_EQ(z.FName.find("root"), std::string::npos);
}

TEST(GLXml, ByteArraysHoldTwentyFiveValuesToALine)
{
    TGLBaseFrame base;
    TGLMesh* m = base.MeshList.Add();
    m->AddTriangle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0xFF0000FF);
    // An 8×1 image of 4 bytes per pixel gives 32 bytes, counting 0 to 31. The first line holds 25
    // values, each followed by a comma, so there are 25 commas and the line starts 0,1,2.
    std::vector<std::uint8_t> pixels(8 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i);
    m->Texture.SetImage(8, 1, pixels);
    const std::string xml = SaveGLXMLString(base);
    const std::string tag = "<ByteArray Count=\"32\">";
    const std::size_t at = xml.find(tag);
    ASSERT_NE(at, std::string::npos);
    std::string body = xml.substr(at + tag.size(), xml.find('<', at + tag.size()) - at - tag.size());
    while (!body.empty() && (body.front() == '\n' || body.front() == ' '))
        body.erase(0, 1);
    const std::string first = body.substr(0, body.find('\n'));
    EXPECT_EQ(std::count(first.begin(), first.end(), ','), 25) << first;
    EXPECT_EQ(first.substr(0, 6), "0,1,2,");
}

TEST(GLXml, HostileNumbersAndFailedLoadsChangeNothing)
{
    // The mesh and lines fragments are left open so each case can append more children before
    // closing them.
    const std::string mesh = "<GLMesh><Vertices><Vector3DArray Count=\"3\">0,0,0,1,0,0,0,1,0</Vector3DArray></Vertices>";
    const std::string lines = "<GLLines><Vertices><Vector3DArray Count=\"2\">0,0,0,1,1,1</Vector3DArray></Vertices>";
    const std::string texture = "<GLRenderer><Texture><Width><Integer>1</Integer></Width><Height><Integer>1</Integer></Height>"
                                "<Image><ByteArray Count=\"4\">";
    struct Case {
        std::string body, text;
    } cases[] = {
        // Counts and integer lists beyond any integer.
        {"<GLMeshList Count=\"1.7E43\">" + mesh + "</GLMesh></GLMeshList>", "'1.7E43' is not a valid integer value"},
        {"<GLFrameList Count=\"-1e300\"/>", "'-1e300' is not a valid integer value"},
        {"<GLLineList Count=\"2.5\"/>", "'2.5' is not a valid integer value"},
        {"<GLMeshList Count=\"1\">" + mesh + "<FaceColor><ColorArray Count=\"1\">1,2,1.7E43</ColorArray></FaceColor>"
                                          "</GLMesh></GLMeshList>",
         "'1.7E43' is not a valid integer value"},
        {"<GLLineList Count=\"1\">" + lines + "<LineColor><IntegerArray Count=\"1\"> 4294967296 </IntegerArray>"
                                           "</LineColor></GLLines></GLLineList>",
         "'4294967296' is not a valid integer value"},
        {"<GLMeshList Count=\"1\">" + mesh + texture + "1,2,3,1e19</ByteArray></Image></Texture></GLRenderer>"
                                          "</GLMesh></GLMeshList>",
         "'1e19' is not a valid integer value"},
        // A failure half-way: the mesh before it, the frame's own settings
        // (extents with min above max) and the frame after it are all dropped.
        {"<GLObject><Name><String>Half</String></Name><ExtentMin><Vector3D>5,5,5</Vector3D></ExtentMin>"
         "<ExtentMax><Vector3D>-5,-5,-5</Vector3D></ExtentMax><Position><Vector3D>1,2,3</Vector3D></Position></GLObject>"
         "<GLMeshList Count=\"2\">" + mesh + "</GLMesh>" + mesh + "<FaceColor><Float>1</Float></FaceColor></GLMesh>"
         "</GLMeshList>",
         "Expected: ColorArray. Found: Float"},
    };
    for (const Case& c : cases) {
        // Each case starts from a frame holding one mesh with a set name, position and extents,
        // and records its saved text in before.
        TGLBaseFrame base;
        TGLMesh* kept = base.MeshList.Add();
        kept->AddTriangle({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, 0xFF);
        base.FName = "Base";
        base.Position = {7, 8, 9};
        base.FExtentMin = {-1, -1, -1};
        base.FExtentMax = {1, 1, 1};
        const std::string before = SaveGLXMLString(base);
        std::vector<TGLObject*> created;
        std::string error;
        try {
            // A failed load must add nothing, keep the same mesh pointer and leave the saved text
            // unchanged. This holds even for settings read before the failure: the last case sets
            // name, extents and position before the second mesh fails.
            LoadGLXMLString(base, kHead + c.body + kTail, {}, &created);
        } catch (const Scene3DError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.text) << c.body;
        EXPECT_TRUE(created.empty()) << c.body;
        ASSERT_EQ(base.MeshList.Count(), 1) << c.body;
        EXPECT_EQ(base.MeshList[0], kept);
        EXPECT_EQ(SaveGLXMLString(base), before) << c.body;
        EXPECT_EQ(base.FName, "Base");
        EXPECT_EQ(base.Position, (T3DVector{7, 8, 9}));
        EXPECT_EQ(base.FExtentMin, (T3DVector{-1, -1, -1}));
        EXPECT_EQ(base.FExtentMax, (T3DVector{1, 1, 1}));
    }
}
