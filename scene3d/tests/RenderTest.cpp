// Drawing with Mesa's software renderer through a headless EGL context.
#include "GoldenCompare.h"
#include "scene3d/gl/EglHeadlessHost.h"
#include "scene3d/gl/Font3D.h"
#include "scene3d/gl/GLRenderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace atov;
using namespace atov::scene3d;
using namespace atov::scene3d::golden;

namespace {

const TTriangle kTriangle{{0, 0, 0}, {1, 0, 0}, {0, 0.5, 0}};
// TGLColor keeps red in the low byte, so 0x0000FF is red and 0xFF0000 blue.
constexpr TGLColor kRed = 0x0000FF, kBlue = 0xFF0000;

struct RGB {
    int r, g, b;
};
RGB At(const PixelBuffer& p, int x, int y)
{
    // Pixels put red in bits 16..23, green in 8..15 and blue in 0..7.
    const Pixel v = p.pixel(x, y);
    return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
}
::testing::AssertionResult Near(const PixelBuffer& p, int x, int y, RGB want, int tol = 3)
{
    // Each channel may differ by tol, 3 by default, to absorb rounding. A failure names the pixel
    // with both colours.
    const RGB got = At(p, x, y);
    if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is (" << got.r << "," << got.g << ","
                                         << got.b << "), expected (" << want.r << "," << want.g << "," << want.b
                                         << ")";
}
bool IsBlue(const PixelBuffer& p, int x, int y) { return static_cast<bool>(Near(p, x, y, {0, 0, 255})); }

// One headless EGL host is shared by every test in the suite, while each test builds a fresh
// viewer.
class Render : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Always Mesa's software renderer, and never a display: the same
        // pixels on every machine.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        host = std::make_unique<EglHeadlessHost>(200, 100);
        ASSERT_TRUE(host->Valid()) << host->Error();
    }
    static void TearDownTestSuite() { host.reset(); }
    void SetUp() override
    {
        // An ASSERT inside SetUpTestSuite only leaves that function, so each test checks the host
        // again before using it.
        ASSERT_TRUE(host && host->Valid());
        // Some tests resize the shared host, so every test starts again from 200 x 100.
        host->Resize(200, 100);
        viewer = std::make_unique<TGLViewer>();
        // With a blue background, any pixel that is not blue was drawn by the scene.
        viewer->FScreenColor = kBlue;
    }
    TGLMesh* Triangle(const TTriangle& t = kTriangle)
    {
        TGLMesh* m = viewer->BaseFrame.MeshList.Add();
        m->AddTriangle(t, kRed);
        return m;
    }
    PixelBuffer Draw() { return host->Render(*viewer); }
    static std::string Golden() { return SCENE3D_GOLDEN_DIR; }

    static std::unique_ptr<EglHeadlessHost> host;
    std::unique_ptr<TGLViewer> viewer;
};
// Definition of the static host shared across the suite.
std::unique_ptr<EglHeadlessHost> Render::host;

} // namespace

TEST_F(Render, EmptySceneIsTheBackColour)
{
    const PixelBuffer p = Draw();
    // Sampled on a sparse grid with zero tolerance: the clear colour must be exact.
    for (int y = 0; y < 100; y += 9)
        for (int x = 0; x < 200; x += 13)
            ASSERT_TRUE(Near(p, x, y, {0, 0, 255}, 0));
}

TEST_F(Render, LitTriangleAndCulling)
{
    Triangle();
    PixelBuffer p = Draw();
    // At 100 pixels per unit with the origin at (100, 50), pixel (120, 40) is near (0.2, 0.1),
    // inside the triangle, and (120, 60) is near (0.2, -0.1), below its base.
    EXPECT_TRUE(Near(p, 120, 40, {255, 104, 104}));
    EXPECT_TRUE(IsBlue(p, 120, 60));
    // An empty string means the picture matches the stored golden image.
    EXPECT_EQ(CompareWithGolden(p, Golden(), "triangle"), "");

    // Its clockwise twin faces away: culled, drawn once culling is off.
    viewer->BaseFrame.Clear();
    // Swapping P2 and P3 reverses the winding.
    Triangle({kTriangle.P1, kTriangle.P3, kTriangle.P2});
    p = Draw();
    EXPECT_TRUE(IsBlue(p, 120, 40));
    viewer->FBackCulling = false;
    p = Draw();
    EXPECT_FALSE(IsBlue(p, 120, 40));
    // Some red proves the back face was drawn once culling is off.
    EXPECT_GT(At(p, 120, 40).r, 20);
}

TEST_F(Render, ThePictureFollowsTheConsoleZoom)
{
    Triangle();
    // Zoomed to 2 the triangle covers twice the pixels: the point 0.7 units
    // right of its corner, just above the base, is on it.
    host->Resize(400, 200);
    viewer->FScaleFactor = 2;
    PixelBuffer p = Draw();
    EXPECT_FALSE(IsBlue(p, 340, 90));
    EXPECT_TRUE(IsBlue(p, 380, 20));
    // Zoomed to 0.5 it covers half: the point 0.8 units right and 0.4 up is off it.
    host->Resize(100, 50);
    // At zoom 0.5 there are 50 pixels per unit, centred at (50, 25). Pixel (60, 20) is (0.2, 0.1),
    // inside, and (90, 5) is (0.8, 0.4), outside.
    viewer->FScaleFactor = 0.5;
    p = Draw();
    EXPECT_FALSE(IsBlue(p, 60, 20));
    EXPECT_TRUE(IsBlue(p, 90, 5));
}

TEST_F(Render, LightsAndAmbient)
{
    Triangle();
    // With the only light off, only the ambient term is left. A white global ambient of 1 then
    // brings the face to full red.
    viewer->Lights[0].FEnabled = false;
    EXPECT_TRUE(Near(Draw(), 120, 40, {26, 0, 0}));
    viewer->GlobalAmbientLight = {1, 1, 1, 1};
    EXPECT_TRUE(Near(Draw(), 120, 40, {255, 0, 0}));
}

TEST_F(Render, Blending)
{
    TGLMesh* m = Triangle();
    m->DoAlphaBlend = true;
    m->BlendBackground = true;
    m->SetTransparency(50);
    // BlendBackground only changes the blue channel here, 179 with it and 255 without, while red
    // stays at 128.
    EXPECT_TRUE(Near(Draw(), 120, 40, {128, 52, 179}));
    m->BlendBackground = false;
    EXPECT_TRUE(Near(Draw(), 120, 40, {128, 52, 255}));
}

TEST_F(Render, LinearFog)
{
    Triangle();
    viewer->Fog.FEnabled = true;
    viewer->Fog.FFogMode = fmLinear;
    // The triangle lies 10 units from the default camera, since the scene hit test gives depth 9
    // at z = 1. That is halfway between start and stop.
    viewer->Fog.FStart = 5;
    viewer->Fog.FStop = 15;
    EXPECT_TRUE(Near(Draw(), 120, 40, {255, 180, 180}));
}

TEST_F(Render, WireFrameDrawsEdgesOnly)
{
    TGLMesh* m = Triangle();
    m->SetRenderMode(rmWireFrame);
    viewer->FWireFrameLight = true;
    const PixelBuffer p = Draw();
    EXPECT_TRUE(IsBlue(p, 130, 35)); // inside
    // The bottom edge along y = 0 (row 50, or 49 by rounding).
    const RGB a = At(p, 150, 49), b = At(p, 150, 50);
    EXPECT_TRUE((a.r > 200 && a.b < 200) || (b.r > 200 && b.b < 200))
        << a.r << "," << a.g << "," << a.b << " / " << b.r << "," << b.g << "," << b.b;
}

TEST_F(Render, WideLineCoversThreeRows)
{
    TGLLines* l = viewer->BaseFrame.LineList.Add();
    // y = 0.4 is row 50 - 40 = 10, so a 3-pixel line covers rows 9..11. 0x00FFFF is red plus
    // green, which reads back as yellow.
    l->AddLine({{-1, 0.4, 0}, {1, 0.4, 0}}, 0x00FFFF, 3);
    const PixelBuffer p = Draw();
    for (int y = 6; y <= 14; ++y) {
        const bool coloured = !IsBlue(p, 100, y);
        EXPECT_EQ(coloured, y >= 9 && y <= 11) << "row " << y;
    }
    EXPECT_TRUE(Near(p, 100, 10, {255, 255, 0}));
}

TEST_F(Render, BackgroundBitmap)
{
    std::vector<std::uint8_t> green;
    // 16 RGBA pixels, all opaque green.
    for (int i = 0; i < 16; ++i)
        green.insert(green.end(), {0, 255, 0, 255});
    viewer->BackTexture.Bitmap.SetImage(4, 4, green);
    viewer->BackTexture.Bitmap.FEnabled = true;
    viewer->BackTexture.Position = {0, 0, -2};
    viewer->BackTexture.Zoom = {2, 2};
    // Zoom 2 draws the 4 x 4 bitmap as 8 x 8 pixels, covering columns 100..107 and rows 42..49.
    const PixelBuffer p = Draw();
    // An 8 x 8 block whose lower-left corner is the centre (100, 50 from below).
    for (int y = 40; y <= 51; ++y)
        for (int x = 98; x <= 109; ++x) {
            const bool inside = x >= 100 && x <= 107 && y >= 42 && y <= 49;
            EXPECT_EQ(inside, static_cast<bool>(Near(p, x, y, {0, 255, 0}))) << x << "," << y;
        }
}

TEST_F(Render, CheckerTextureQuadrants)
{
    TGLMesh* m = viewer->BaseFrame.MeshList.Add();
    m->AddRectangle({-0.4, -0.4, 0}, {0.4, -0.4, 0}, {0.4, 0.4, 0}, {-0.4, 0.4, 0}, 0xFFFFFF);
    // Rows bottom-up: red, green / blue, white.
    m->Texture.SetImage(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    m->Texture.FEnabled = true;
    m->Texture.TextureMode = tmManual;
    m->Texture.FManualTextureMap = mmLinear;
    m->Texture.FScale = {1.25, 1.25};
    // Manual coordinates are position * scale - offset, so u = 1.25x + 0.5 runs from 0 at x = -0.4
    // to 1 at 0.4. The texture therefore covers the quad exactly.
    m->Texture.FOffset = {-0.5, -0.5};
    const PixelBuffer p = Draw();
    // Pixel (80, 70) is (-0.2, -0.2), the lower-left quadrant, which takes the first (bottom)
    // texture row's first texel.
    EXPECT_TRUE(Near(p, 80, 70, {255, 0, 0}, 6));
    EXPECT_TRUE(Near(p, 120, 70, {0, 255, 0}, 6));
    EXPECT_TRUE(Near(p, 80, 30, {0, 0, 255}, 6));
    EXPECT_TRUE(Near(p, 120, 30, {255, 255, 255}, 6));
    // An image that is not W * H * 4 bytes is not textured: the mesh stays lit white.
    m->Texture.SetImage(2, 2, {1, 2, 3});
    EXPECT_TRUE(Near(Draw(), 80, 70, {255, 255, 255}, 6));
}

TEST_F(Render, ExtrudedText)
{
    TOutlineFont font;
    ASSERT_TRUE(font.Open("Default", true, false));
    double zmin = 1, zmax = -1, ymin = 1, ymax = -1;
    for (unsigned char c : std::string("Hi")) {
        // An extrusion depth of 0.2 puts every vertex between z = -0.2 and z = 0.
        const TGlyphGeometry g = font.Glyph(c, 0.2);
        ASSERT_FALSE(g.Triangles.empty());
        for (const TGlyphVertex& v : g.Triangles) {
            zmin = std::min(zmin, v.P.Z);
            zmax = std::max(zmax, v.P.Z);
            ymin = std::min(ymin, v.P.Y);
            ymax = std::max(ymax, v.P.Y);
            // Walls point outwards, caps along the axis.
            EXPECT_NEAR(Length(v.N), 1, 1e-9);
        }
    }
    EXPECT_NEAR(zmin, -0.2, 1e-12);
    EXPECT_NEAR(zmax, 0, 1e-12);
    EXPECT_LT(ymax - ymin, 1);
    // Character 0 yields no geometry.
    EXPECT_TRUE(font.Glyph(0, 0.2).Triangles.empty());

    TGL3DString* s = viewer->BaseFrame.StringList3D.Add();
    s->GL3DFont.SetFont("Default", 16, fsBold, 0x00FFFF);
    s->FJustify = tjCenter;
    s->SetText("Hi");
    const PixelBuffer p = Draw();
    T3DVector mn, mx;
    // Centred justification makes the extents nearly symmetric in x.
    ASSERT_TRUE(StringExtents(host->Resources(), *s, mn, mx));
    EXPECT_NEAR(mn.X, -mx.X, 0.08);
    EXPECT_NEAR(mn.Z, -0.2, 1e-9);
    EXPECT_NEAR(mx.Z, 0, 1e-9);
    int left = 200, right = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (!IsBlue(p, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_LE(left, right);
    // A sum of 199 means the picture is centred between columns 99 and 100 of 200.
    EXPECT_NEAR(left + right, 199, 10); // balanced about the centre
}

TEST_F(Render, GoldenScenes)
{
    host->Resize(320, 240);
    viewer->FScreenColor = 0x402010;
    viewer->FDefaultScene = true;
    viewer->BuildDefaultScene();
    viewer->BaseFrame.SetRotation(20, 30, 0);
    EXPECT_EQ(CompareWithGolden(Draw(), Golden(), "demo"), "");

    // A fresh viewer per golden image, so no state leaks from the previous scene.
    viewer = std::make_unique<TGLViewer>();
    TGLLines* l = viewer->BaseFrame.LineList.Add();
    l->StrokeFont.Scale = 0.4;
    T3DVector at{-1.4, 0.3, 0};
    l->DrawStrokeText("Stroke\r\nText 3D", &at);
    EXPECT_EQ(CompareWithGolden(Draw(), Golden(), "stroke"), "");

    viewer = std::make_unique<TGLViewer>();
    viewer->FScreenColor = 0x303030;
    TGL3DString* s = viewer->BaseFrame.StringList3D.Add();
    s->GL3DFont.SetFont("Default", 16, fsBold, 0x00C0FF);
    s->FJustify = tjCenter;
    s->SetText("ATOV 3D");
    s->SetRotation(-20, 25, 0);
    s->SetScale(0.6);
    EXPECT_EQ(CompareWithGolden(Draw(), Golden(), "text3d"), "");
}

TEST_F(Render, NothingForAnEmptyTargetAndFreedObjectsAreReleased)
{
    TGLMesh* m = Triangle();
    Draw();
    // The host keeps per-mesh GL resources keyed by the mesh pointer. Drawing after the mesh is
    // freed must drop its entry.
    EXPECT_EQ(host->Resources().lists.count(m), 1u);
    viewer->BaseFrame.MeshList.Clear();
    Draw();
    EXPECT_EQ(host->Resources().lists.count(m), 0u);
    Triangle();
    const double before = viewer->FrameTime;
    // RenderAll is called directly, so the context must be made current first.
    ASSERT_TRUE(host->MakeCurrent());
    RenderAll(*viewer, host->Resources(), {0, 100, 0, 100});
    // With this target rectangle nothing is drawn, which the unchanged FrameTime shows.
    EXPECT_EQ(viewer->FrameTime, before);
}
