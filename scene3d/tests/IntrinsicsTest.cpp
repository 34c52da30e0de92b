/*
 * Tests the 3D intrinsics that a running program calls. Each call pushes its arguments on the
 * machine stack in order, calls the intrinsic by number and pops any result back. The fixture
 * registers the 3D intrinsics before starting a run, and helpers place strings and reals in
 * program data so intrinsics can read them by address. The checks cover object handles, exact
 * error texts, bulk vertex data, scaling, blending, colour conversion, saving and loading files,
 * and textures and fonts taken from the console.
 */
#include "library/tests/IntrinsicFixture.h"
#include "scene3d/intrinsics/Intrinsics3D.h"

#include <cmath>
#include <fstream>

using namespace atov;
using namespace atov::scene3d;

namespace {

// An argument as the compiler pushes it: one item, or two for a real.
struct Arg {
    // Integer literals pick the int32 constructor. Reals must therefore be written with a decimal
    // point (1.0, not 1), or they are pushed as one item instead of two.
    Arg(std::int32_t v) : real(false), i(v) {}
    Arg(double v) : real(true), d(v) {}
    bool real;
    std::int32_t i = 0;
    double d = 0;
};

class Intrinsics3D : public test::IntrinsicFixture {
protected:
    void SetUp() override
    {
        // Register3DIntrinsics runs before Start, so the run begins with the 3D intrinsics already
        // known.
        IntrinsicFixture::SetUp();
        Register3DIntrinsics();
        Start();
    }
    void Do(const char* name, std::initializer_list<Arg> args)
    {
        for (const Arg& a : args)
            if (a.real)
                m.PushDouble(a.d);
            else
                m.Push(a.i);
        CallIntrinsic(m, Num(name));
    }
    std::int32_t DoI(const char* name, std::initializer_list<Arg> args)
    {
        Do(name, args);
        return m.Pop();
    }
    std::string Error(const char* name, std::initializer_list<Arg> args)
    {
        // A failing intrinsic leaves its arguments on the stack, so the stack pointer is put back
        // before the text is returned. An empty result means the call succeeded.
        const std::int32_t sp = m.StackPtr;
        try {
            Do(name, args);
        } catch (const FatalRunError& e) {
            m.StackPtr = sp;
            return e.what();
        }
        return "";
    }
    // In these tests type 0 makes a frame, 1 a mesh, 2 a line set and 3 a 3D string. Parent -1
    // puts the object at the top level.
    std::int32_t Add(std::int32_t parent, std::int32_t type, const std::string& name)
    {
        return DoI("Add3DObject", {parent, type, Str(name)});
    }
    // Room for n reals, filled with values; returns the address.
    std::int32_t Reals(std::initializer_list<double> values)
    {
        // Each real takes 8 bytes and is stored at at, at+8, at+16 and so on.
        const std::int32_t at = Block(static_cast<std::int32_t>(values.size() * 8 + 8));
        int i = 0;
        for (double v : values)
            m.Program->SetDataDouble(at + 8 * i++, v);
        return at;
    }
    TGLViewer& V() { return ConsoleViewer(m); }
};

} // namespace

TEST_F(Intrinsics3D, HandlesAndObjectInfo)
{
    EXPECT_EQ(Add(-1, 1, "M"), 0);
    EXPECT_EQ(Add(-1, 2, "L"), 1);
    // Deleting handle 0 moves the line set down to handle 0, as the name and info read back
    // afterwards show.
    Do("Delete3DObject", {0});
    const std::int32_t name = Block(16), parent = Block(4), type = Block(4);
    Do("Get3DObjectName", {0, name, 10});
    EXPECT_EQ(m.Program->GetDataString(name, true), "L");
    Do("Get3DObjectInfo", {0, parent, type});
    EXPECT_EQ(m.Program->GetDataWord(parent), -1);
    EXPECT_EQ(m.Program->GetDataWord(type), 2);

    // A frame's children: their parent handle, and tombstones once it goes.
    const std::int32_t f = Add(-1, 0, "F");
    // inner is made right after f, so inner - 1 is f's handle, which is refused once f has been
    // deleted.
    const std::int32_t inner = Add(f, 1, "In");
    Do("Get3DObjectInfo", {inner, parent, type});
    EXPECT_EQ(m.Program->GetDataWord(parent), f);
    // List type 1, index 0, of frame f gives back inner.
    EXPECT_EQ(DoI("Get3DListHandle", {f, 1, 0}), inner);
    EXPECT_EQ(DoI("Get3DCount", {-1, 0}), 1);
    Do("Delete3DObject", {f});
    EXPECT_EQ(Error("Position3DObject", {inner - 1, 1.0, 2.0, 3.0}), "Invalid Handle.");
    Do("Delete3DObject", {-1}); // nothing
    EXPECT_EQ(Error("Delete3DObject", {99}), "Invalid Handle.");

    // A second run starts at handle 0 with the viewer hidden.
    Do("Enable3DViewer", {1});
    EXPECT_TRUE(V().FVisible);
    Finish();
    Start();
    EXPECT_FALSE(V().FVisible);
    EXPECT_EQ(Add(-1, 1, "again"), 0);
}

TEST_F(Intrinsics3D, ErrorTexts)
{
    // The local m hides the fixture's machine, so the loop below reaches the machine as this->m.
    const std::int32_t m = Add(-1, 1, "M"), l = Add(-1, 2, "L"), s = Add(-1, 3, "S"), f = Add(-1, 0, "F");
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* text;
    };
    const Case cases[] = {
        {"Add3DObject", {m, 1, 0}, "Parent Must Be Frame"},
        {"Add3DObject", {-1, 7, 0}, "Object doesn't support this action."},
        {"Add3DTriangle", {l, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 255}, "Object doesn't support this action."},
        {"Add3DLine", {m, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1, 255}, "Object doesn't support this action."},
        {"Get3DListHandle", {m, 0, 0}, "Parent must be Frame."},
        {"Get3DListHandle", {-1, 1, 5}, "Index out of range."},
        {"Get3DListHandle", {-1, 4, 0}, "Unknown list type."},
        {"Set3DObjectData", {f, 0, 0, 0, 0, 1}, "Object must Mesh or Lines."},
        {"Set3DObjectData", {s, 0, 0, 0, 0, 1}, "Object must Mesh or Lines."},
        {"Show3DNormals", {l, 1}, "Operation Only Applies To Meshes."},
        {"FitTo3DWindow", {-2, 0}, "Cannot fit/scale. Window Size = 0."},
        {"Set3DItemColor", {m, 0, 1, 2, 3}, "Index out of range."},
        {"Copy3DObjects", {m, l}, "Object doesn't support this action."},
        {"Set3DRenderMode", {f, 0, 1}, "Object doesn't support this action."},
        {"Position3DObject", {12, 0.0, 0.0, 0.0}, "Invalid Handle."},
    };
    // A zero-sized window makes the FitTo3DWindow case fail.
    Do("Set3DWindow", {0, 0, 0, 0});
    for (const Case& c : cases) {
        const std::int32_t sp = this->m.StackPtr;
        for (const Arg& a : c.args)
            a.real ? this->m.PushDouble(a.d) : this->m.Push(a.i);
        std::string text;
        try {
            CallIntrinsic(this->m, Num(c.name));
        } catch (const FatalRunError& e) {
            text = e.what();
        }
        // The stack pointer is restored after every case, whether or not the call threw.
        this->m.StackPtr = sp;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST_F(Intrinsics3D, BulkDataScaleAndPosition)
{
    const std::int32_t l = Add(-1, 2, "L"), m = Add(-1, 1, "M");
    const std::int32_t nine = Reals({0, 0, 0, 1, 0, 0, 1, 1, 0});
    struct {
        std::int32_t handle, count, expected;
    } cases[] = {{l, 9, 2}, {l, 8, 1}};
    for (auto c : cases) {
        Do("Clear3DData", {c.handle});
        Do("Set3DObjectData", {c.handle, nine, 0, c.count, 0xFF, 2});
        EXPECT_EQ(DoI("Get3DCount", {c.handle, 0}), c.expected);
    }
    const std::int32_t eighteen = Reals({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    // Eighteen reals are six points, making two triangles. With 17 reals the second triangle is
    // incomplete and is dropped.
    for (auto [count, tris] : {std::pair{18, 2}, std::pair{17, 1}}) {
        Do("Clear3DData", {m});
        Do("Set3DObjectData", {m, eighteen, 0, count, 0xFF, 1});
        EXPECT_EQ(DoI("Get3DCount", {m, 0}), tris);
    }
    // A negative count must not fail; nothing is checked after it.
    Do("Set3DObjectData", {m, eighteen, 0, -5, 0xFF, 1}); // negative: nothing

    // Scaling a mesh is permanent and accumulates.
    Do("Clear3DData", {m});
    Do("Add3DTriangle", {m, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0xFF});
    // Two scalings by 2 take vertex X from 1 to 4, while FScale3D stays at 1. The scale is applied
    // to the vertices themselves.
    Do("Scale3DObject", {m, 2.0, 2.0, 2.0});
    Do("Scale3DObject", {m, 2.0, 2.0, 2.0});
    auto* mesh = static_cast<TGLMesh*>(V().Objects.Get(m));
    EXPECT_EQ(mesh->Vertices[0].X, 4);
    EXPECT_EQ(mesh->FScale3D, (T3DVector{1, 1, 1}));

    Do("Position3DObject", {m, 1.0, 2.0, 3.0});
    Do("Rotate3DObject", {m, 10.0, 20.0, 30.0});
    const std::int32_t out = Block(48);
    // Each output address is followed by a 0 argument; the six reals read back are position then
    // rotation.
    Do("Get3DObjPosRot", {m, out, 0, out + 8, 0, out + 16, 0, out + 24, 0, out + 32, 0, out + 40, 0});
    const double want[6] = {1, 2, 3, 10, 20, 30};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(this->m.Program->GetDataDouble(out + 8 * i), want[i], 1e-9) << i;
}

TEST_F(Intrinsics3D, BlendingAmbientColoursAndFitting)
{
    const std::int32_t m = Add(-1, 1, "M");
    Do("Add3DTriangle", {m, 0.0, 0.0, 0.0, 3.0, 0.0, 0.0, 0.0, 4.0, 0.0, 0x0000FF});
    Do("Set3DObjectAlpha", {m, 1, 0, 1, 0x01000504, 50.0});
    auto* mesh = static_cast<TGLMesh*>(V().Objects.Get(m));
    EXPECT_TRUE(mesh->UserBlend);
    EXPECT_EQ(mesh->BlendEquation, 0x8006u);
    EXPECT_EQ(mesh->SrcUserBlend, 0x0302u);
    EXPECT_EQ(mesh->DestUserBlend, 0x0303u);
    // The colour 0x0000FF keeps its low bytes, and alpha 50.0 puts 0x7F in the top byte.
    EXPECT_EQ(mesh->FaceColor[0].C2, 0x7F0000FFu);
    EXPECT_TRUE(mesh->DoAlphaBlend && mesh->BlendBackground && !mesh->TransparentDepth);

    Do("Set3DAmbient", {static_cast<std::int32_t>(0x00FE7F)}); // bytes 127, 254, 0
    // Each byte b becomes (b − 127) / 127: 127 gives 0, 254 gives 1 and 0 gives −1, with alpha 1.
    EXPECT_EQ(V().GlobalAmbientLight, (TRGBA{0, 1, -1, 1}));
    // The first argument goes into the lowest byte.
    EXPECT_EQ(DoI("RGBToColor", {1, 2, 3, 4}), 0x04030201);

    // A non-zero window lets the fitting below succeed.
    Do("Set3DWindow", {0, 0, 400, 300});
    Do("FitTo3DWindow", {-2, 0});
    EXPECT_NEAR(V().Camera.CameraPos.Z, 12.5, 1e-12);
    Do("FitTo3DWindow", {-2, 2});
    EXPECT_NEAR(mesh->FScale3D.X, 1.1313708, 1e-7);

    // Stroke text goes into a line set as lines of width 1.
    const std::int32_t l = Add(-1, 2, "T");
    Do("Set3DStrokeText", {l, 1, Str("Hi"), 0.0, 0.0, 0.0, 1.0, 0x00FF00});
    EXPECT_GT(DoI("Get3DCount", {l, 0}), 3);
}

TEST_F(Intrinsics3D, RelativeSceneFileNamesAreThePrograms)
{
    // A relative name is read against the program's folder when saving as
    // when loading, so a scene saved and loaded by one name comes back.
    m.Folder = dir.string();
    Do("Add3DTriangle", {Add(-1, 1, "M"), 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0xFF});
    Do("Save3DFile", {Str("saved.xml")});
    EXPECT_TRUE(std::filesystem::exists(dir / "saved.xml"));
    // Clear3DData with -1 empties the scene, so the count after loading comes only from the file.
    Do("Clear3DData", {-1});
    Do("Load3DFile", {Str("saved.xml")});
    EXPECT_EQ(DoI("Get3DCount", {-1, 1}), 1);
}

TEST_F(Intrinsics3D, FilesRegisterWhatTheyCreate)
{
    const std::int32_t m = Add(-1, 1, "Keep");
    Do("Add3DTriangle", {m, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0xFF});
    const std::int32_t f = Add(-1, 0, "F");
    Do("Add3DLine", {Add(f, 2, "L"), 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 2, 0xFF});
    std::vector<std::string> captions;
    // Records the progress captions reported by both saves.
    SetProgressSink(this->m, [&](const std::string& c, int) { captions.push_back(c); });
    Do("Save3DFile", {Str(Path("scene.xml"))});
    Do("Save3DFile", {Str(Path("scene.x"))});
    EXPECT_EQ(captions.front(), "Initializing");
    EXPECT_EQ(captions.back(), "Done");
    // The three objects are the mesh, the frame and the line set.
    ASSERT_EQ(V().Objects.Count(), 3);

    // XML appends: the new mesh, frame and line set get handles 3, 4, 5 in scene order.
    Do("Load3DFile", {Str(Path("scene.xml"))});
    ASSERT_EQ(V().Objects.Count(), 6);
    EXPECT_EQ(V().Objects.Get(3)->ObjType(), otMesh);
    EXPECT_EQ(V().Objects.Get(4)->ObjType(), otFrame);
    EXPECT_EQ(V().Objects.Get(5)->ObjType(), otLines);
    EXPECT_EQ(captions.back(), "Done");

    // ".X" reads DirectX: the two meshes of the file replace the two meshes there; nothing new.
    Do("Load3DFile", {Str(Path("scene.x").substr(0, Path("scene.x").size() - 1) + "X")});
    EXPECT_EQ(V().Objects.Count(), 6);
    EXPECT_EQ(DoI("Get3DCount", {-1, 1}), 2);
    SetProgressSink(this->m, nullptr);
    EXPECT_NE(Error("Load3DFile", {Str(Path("missing.x"))}).find("Cannot open file"), std::string::npos);

    // An XML file that fails half-way adds nothing and hands out no handle.
    {
        // The list promises two meshes but holds one, so loading fails after a mesh has been read.
        std::ofstream bad(Path("bad.xml"));
        bad << "<OpenGLXML><GLFrame><GLMeshList Count=\"2\"><GLMesh/></GLMeshList></GLFrame></OpenGLXML>";
    }
    EXPECT_EQ(Error("Load3DFile", {Str(Path("bad.xml"))}), "Expected 2Meshes. Found: 1");
    EXPECT_EQ(V().Objects.Count(), 6);
    EXPECT_EQ(DoI("Get3DCount", {-1, 1}), 2);
}

TEST_F(Intrinsics3D, TexturesAndFontsComeFromTheConsole)
{
    const std::int32_t m = Add(-1, 1, "M");
    const int bm = console.VGABox().BitmapManager.Allocate();
    TBitmap& b = console.VGABox().BitmapManager.GetBitmapByHandle(bm);
    b.Pixels = PixelBuffer(3, 2, 0xFF112233u);
    const std::int32_t handles = Block(8);
    // handles holds two bitmap handles: a valid one, then 99.
    this->m.Program->SetDataWord(handles, bm);
    this->m.Program->SetDataWord(handles + 4, 99);
    Do("Set3DTexture", {m, 1, 2, handles, 1});
    const TGLObjectTexture& t = static_cast<TGLMesh*>(V().Objects.Get(m))->Texture;
    EXPECT_EQ(t.TextureMode, tmManual);
    EXPECT_EQ(t.FManualTextureMap, mmSpherical);
    ASSERT_TRUE(t.ImageValid());
    EXPECT_EQ(t.FWidth, 3);
    EXPECT_EQ(t.FByteArray[0], 0x11); // red first
    // An invalid handle gives no bitmap: the cube map's first face stays empty.
    this->m.Program->SetDataWord(handles, 99);
    Do("Set3DTexture", {m, 2, 1, handles, 2});
    EXPECT_FALSE(t.CubeMap.LeftMap.ImageValid());
    EXPECT_EQ(t.CubeMap.FMapMode, cmReflection);

    // 3D text takes the screen bitmap's font.
    const std::int32_t s = Add(-1, 3, "S");
    // The depth argument 0.5 becomes the font depth.
    Do("Set3DText", {s, Str("Hi"), 0.5});
    const auto* str = static_cast<TGL3DString*>(V().Objects.Get(s));
    EXPECT_EQ(str->GL3DFont.Name, console.VGABox().BitmapManager.GetFont(-1).Name);
    EXPECT_EQ(str->GL3DFont.FFontDepth, 0.5);
    EXPECT_EQ(DoI("Get3DCount", {s, 0}), 2);
}
