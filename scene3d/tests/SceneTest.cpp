/*
 * Unit tests of the scene model with no GL context. They cover meshes (colours, extents and
 * crease-angle vertex normals), object transforms and directions, and viewer mouse steering under
 * zoom. Further tests cover snapshots into a console buffer, hit testing, frame lists and deep
 * copies through Assign, the handle table with tombstones, manual texture coordinates, and lines.
 * The geometry expectations rely on the default camera, which puts a 200 x 100 window at 100
 * pixels per unit with the origin at its centre and z = 0 at depth 10.
 */
#include "scene3d/Scene.h"
#include "scene3d/Viewer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace atov;
using namespace atov::scene3d;

namespace {
// Componentwise check within eps.
void ExpectVec(T3DVector a, T3DVector b, double eps = 1e-9)
{
    EXPECT_NEAR(a.X, b.X, eps);
    EXPECT_NEAR(a.Y, b.Y, eps);
    EXPECT_NEAR(a.Z, b.Z, eps);
}
// Counter-clockwise triangle facing the default camera, shared by the hit and copy tests.
const TTriangle kRed{{0, 0, 0}, {1, 0, 0}, {0, 0.5, 0}};
} // namespace

TEST(Mesh, ColoursAndRectangles)
{
    TGLMesh m;
    // A mesh without faces reports white.
    EXPECT_EQ(m.GetColor(), 0xFFFFFFu); // empty
    EXPECT_EQ(m.FRenderMode, rmFlatFace);
    m.AddRectangle({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, 0x123456);
    ASSERT_EQ(m.TriangleCount(), 2);
    EXPECT_EQ(m.FaceColor[0], m.FaceColor[1]);
    EXPECT_EQ(m.GetColor(), 0x123456u);
    m.FTransparency = 50;
    m.SetColor(0xFF0000);
    // FTransparency 50 puts alpha 0x7F (127 of 255) into the top byte of every face colour that
    // SetColor writes.
    EXPECT_EQ(m.FaceColor[1].C3, 0x7FFF0000u);
    ExpectVec(m.FExtentMin, {0, 0, 0});
    ExpectVec(m.FExtentMax, {1, 1, 0});
    m.MeshClear();
    EXPECT_EQ(m.TriangleCount(), 0);
    // MeshClear also resets the extents to zero.
    ExpectVec(m.FExtentMax, {});
}

TEST(Mesh, VertexNormalsFollowTheCreaseAngle)
{
    // A flat square, and a square folded by 90 degrees along x = 0.
    TGLMesh flat, fold;
    flat.AddRectangle({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, 0);
    fold.AddTriangle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0);  // normal (0, 0, 1)
    fold.AddTriangle({{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0);  // normal (1, 0, 0)
    struct Case {
        TGLMesh* mesh;
        double crease;
        int vertex;
        T3DVector expected;
    } cases[] = {
        {&flat, 89, 0, {0, 0, 1}},       // shared corner: (n + n) / 2
        {&flat, 89, 2, {0, 0, 1}},       // corner of one triangle only
        {&flat, 0, 0, {0, 0, 0}},        // not even the own face is within 0 degrees
        {&fold, 89, 0, {0, 0, 0.5}},     // the fold keeps the own normal, divided by 2
        {&fold, 91, 0, {0.5, 0, 0.5}},   // both faces averaged
        {&fold, 91, 1, {0, 0, 1}},       // a corner no other face touches
    };
    // SetAllNormals is rerun for each case on the same mesh, so every case overwrites the last
    // one's normals.
    for (const Case& c : cases) {
        c.mesh->SetAllNormals(true, c.crease);
        SCOPED_TRACE(c.crease);
        ExpectVec(c.mesh->VertexNormals[static_cast<std::size_t>(c.vertex)], c.expected);
    }
    std::vector<std::string> texts;
    // The progress callback receives each stage's text; its two integer arguments are ignored
    // here.
    fold.FOnNormalProgress = [&](const std::string& t, int, int) { texts.push_back(t); };
    fold.SetAllNormals(true, 89);
    EXPECT_EQ(texts, (std::vector<std::string>{"Setting Face Normals", "Sorting Vertices", "Setting Vertices Normals", "Done"}));
}

TEST(Object, TransformsAndReset)
{
    TGLMesh m;
    m.ResetPos = {1, 2, 3};
    m.Position = {5, 5, 5};
    m.SetRotation(10, 20, 30);
    // Reset zeroes the position, ResetPos and the rotation.
    m.Reset();
    ExpectVec(m.Position, {0, 0, 0});
    ExpectVec(m.ResetPos, {0, 0, 0});
    EXPECT_EQ(m.Quaternion, TQuaternion{});

    // Position, then rotation about the centre, then scale.
    m.Position = {1, 0, 0};
    m.RotationCenter = {1, 0, 0};
    m.SetRotation(0, 0, 90);
    m.FScale3D = {2, 2, 2};
    // Scaling gives (2, 0, 0). Turning it 90 degrees about the centre (1, 0, 0) gives (1, 1, 0),
    // and the position adds 1 in x, giving (2, 1, 0).
    ExpectVec(m.LocalMatrix().TransformPoint({1, 0, 0}), {2, 1, 0});

    // Directions: a zero vector or an up along the direction change nothing.
    const TQuaternion before = m.Quaternion;
    m.SetDirection({0, 0, 0});
    // Two parallel vectors give no defined orientation, so the rotation is kept.
    m.SetDirection({0, 1, 0}, {0, 2, 0});
    EXPECT_EQ(m.Quaternion, before);
    // The local -Z axis now points along (1, 0, 0) and local +Y stays up.
    m.SetDirection({0, 1, 0}, {1, 0, 0});
    ExpectVec(QuatRotate(m.Quaternion, {0, 0, -1}), {1, 0, 0});
    ExpectVec(QuatRotate(m.Quaternion, {0, 1, 0}), {0, 1, 0});
    // Straight down with no second vector is still accepted.
    m.SetDirection({0, -1, 0});
    ExpectVec(QuatRotate(m.Quaternion, {0, 0, -1}), {0, -1, 0});
}

TEST(Viewer, BaseFrameSteeringWithTheDefaultCamera)
{
    TGLViewer v;
    v.SetPixelSize(200, 100);
    // With the left button, a 10-pixel horizontal drag turns the yaw by 10 degrees. YawInc keeps
    // that step, so RepeatLastRotation adds it once more, giving 20.
    v.MouseDown(50, 50);
    v.MouseMove(ssLeft, 60, 50);
    v.MouseUp();
    EXPECT_NEAR(v.BaseFrame.GetYaw(), 10, 1e-9);
    EXPECT_NEAR(v.BaseFrame.YawInc, 10, 1e-9);
    v.BaseFrame.RepeatLastRotation();
    EXPECT_NEAR(v.BaseFrame.GetYaw(), 20, 1e-9);

    TGLViewer r;
    r.MouseDown(0, 0);
    // With the right button, 50 pixels move the scene 0.5 units, at 100 pixels per unit.
    r.MouseMove(ssRight, 50, 0);
    ExpectVec(r.BaseFrame.Position, {0.5, 0, 0});
    r.MouseUp();
    r.MouseMove(ssRight, 500, 0); // button up: nothing
    ExpectVec(r.BaseFrame.Position, {0.5, 0, 0});

    TGLViewer m;
    m.MouseDown(0, 0);
    // With the middle button, 50 pixels down move the scene 1 unit away along z.
    m.MouseMove(ssMiddle, 0, 50);
    ExpectVec(m.BaseFrame.Position, {0, 0, -1.0});
    m.MouseMove(ssLeft | ssMiddle, 0, 100); // other combinations do nothing
    ExpectVec(m.BaseFrame.Position, {0, 0, -1.0});
}

TEST(Viewer, SteeringMovesAlongTheScreenWhateverTheTurn)
{
    // Turned 90 degrees about either axis: the right button still moves the
    // scene sideways or up on the screen, the middle button nearer.
    for (const bool yaw : {true, false}) {
        SCOPED_TRACE(yaw ? "yawed" : "pitched");
        TGLViewer v;
        v.SetPixelSize(200, 100);
        v.MouseDown(50, 50);
        // A 90-pixel drag gives 90 degrees: horizontal for yaw, vertical for pitch.
        v.MouseMove(ssLeft, yaw ? 140 : 50, yaw ? 50 : 140);
        v.MouseUp();
        ASSERT_NEAR(yaw ? v.BaseFrame.GetYaw() : v.BaseFrame.GetPitch(), 90, 1e-9);
        v.MouseDown(0, 0);
        v.MouseMove(ssMiddle, 0, -50); // up: nearer
        ExpectVec(v.BaseFrame.Position, {0, 0, 1});
        v.MouseUp();
        v.MouseDown(0, 0);
        v.MouseMove(ssRight, 50, -50); // right and up on the screen
        // The 50-pixel drag right and up adds (0.5, 0.5, 0) to the earlier (0, 0, 1). Screen up is
        // a negative pixel step.
        ExpectVec(v.BaseFrame.Position, {0.5, 0.5, 1});
    }

    // An object inside a turned frame moves on the screen too.
    TGLViewer v;
    TGLFrame* f = v.BaseFrame.FrameList.Add();
    // The frame is yawed 90 degrees and the mesh inside it pitched 30, yet a rightward drag must
    // still move its world translation 0.5 along screen x.
    f->SetRotation(0, 90, 0);
    TGLMesh* m = f->MeshList.Add();
    m->SetRotation(30, 0, 0);
    // LastMatrix is only refreshed by UpdateMatrices, so it runs before each read.
    v.UpdateMatrices();
    const T3DVector before = m->LastMatrix.TranslationPart();
    m->HandleMouseDown(0, 0);
    m->HandleMouseMove(ssRight, 50, 0);
    v.UpdateMatrices();
    ExpectVec(m->LastMatrix.TranslationPart() - before, {0.5, 0, 0});
}

TEST(Viewer, PictureAndSteeringFollowTheZoom)
{
    for (const double zoom : {0.25, 2.0, 5.0}) {
        SCOPED_TRACE(zoom);
        TGLViewer v;
        v.SetScaleFactor(zoom);
        // The window is given in console pixels, so 400 pixels wide is 4 units at any zoom.
        v.Set3DWindow(0, 0, 400, 200);
        EXPECT_NEAR(v.RealWidth(), 4, 1e-9);
        // A drag over the zoomed picture moves the scene as far as it looks.
        v.MouseDown(0, 0);
        // The drag is measured in zoomed pixels, so 100 * zoom pixels is one unit.
        v.MouseMove(ssRight, static_cast<int>(std::lround(100 * zoom)), 0);
        ExpectVec(v.BaseFrame.Position, {1, 0, 0});
        v.MouseUp();
        // A hit at the same console pixel whatever the zoom.
        v.BaseFrame.Position = {};
        v.BaseFrame.MeshList.Add()->AddTriangle({{0, 0, 0}, {1, 0, 0}, {0, 0.5, 0}}, 0xFF);
        TGLMesh* hit = nullptr;
        int triangle = -1;
        // The hit test takes console pixels: (220, 90) is (0.2, 0.1) from the centre (200, 100),
        // inside the triangle. (290, 60) is (0.9, 0.4), outside.
        EXPECT_TRUE(v.Test3DHit(220, 90, hit, triangle));
        EXPECT_FALSE(v.Test3DHit(290, 60, hit, triangle));
    }
}

TEST(Viewer, SnapshotsGoIntoTheScreenAtTheUnzoomedBounds)
{
    TGLViewer v;
    PixelBuffer screen(10, 8, 0xFF000000u);
    const PixelBuffer before = screen;
    v.SetScaleFactor(2);
    // With zoom 2 the snapshot is still asked for at 4 x 2, so asked is 4 * 100 + 2 = 402. It
    // fills columns 2..5 and rows 3..4 of the screen.
    v.Set3DWindow(2, 3, 4, 2);
    int asked = 0;
    v.OnSnapshot = [&](int w, int h) {
        asked = w * 100 + h;
        return PixelBuffer(w, h, 0x00123456u);
    };
    // A hidden viewer draws nothing but still succeeds.
    EXPECT_TRUE(v.DrawSnapshotInto(screen)); // hidden: nothing to draw
    EXPECT_TRUE(screen == before);
    v.FVisible = true;
    EXPECT_TRUE(v.DrawSnapshotInto(screen));
    EXPECT_EQ(asked, 402);
    // The snapshot's 0x00 alpha arrives in the screen as opaque 0xFF.
    EXPECT_EQ(screen.pixel(2, 3), 0xFF123456u);
    EXPECT_EQ(screen.pixel(5, 4), 0xFF123456u);
    EXPECT_EQ(screen.pixel(6, 4), 0xFF000000u);
    EXPECT_EQ(screen.pixel(2, 5), 0xFF000000u);
    v.OnSnapshot = nullptr; // no picture from the host
    // Without OnSnapshot there is no picture, so the call fails.
    EXPECT_FALSE(v.DrawSnapshotInto(screen));
}

TEST(Frame, ListsNameItemsAndFillTheObjectList)
{
    TGLBaseFrame base;
    TGLMesh* m1 = base.MeshList.Add();
    TGLLines* l1 = base.LineList.Add();
    TGL3DString* s1 = base.StringList3D.Add();
    TGLFrame* f1 = base.FrameList.Add();
    TGLMesh* m2 = f1->MeshList.Add();
    // Default names are the kind plus a counter.
    EXPECT_EQ(m1->FName, "Mesh-1");
    EXPECT_EQ(l1->FName, "Lines-1");
    EXPECT_EQ(s1->FName, "String3D-1");
    EXPECT_EQ(f1->FName, "Frame-1");
    EXPECT_EQ(m2->FParentObject, f1);
    // The base frame's own meshes, 3D strings, lines and frames come before the contents of its
    // child frame.
    EXPECT_EQ(base.MasterList(), (std::vector<TGLObject*>{m1, s1, l1, f1, m2}));
    f1->Clear();
    // Clear empties the frame but keeps the frame itself.
    EXPECT_EQ(base.MasterList(), (std::vector<TGLObject*>{m1, s1, l1, f1}));
}

TEST(Frame, HitTestFindsTheNearestTriangle)
{
    TGLViewer v;
    v.SetPixelSize(200, 100);
    TGLMesh* m = v.BaseFrame.MeshList.Add();
    m->AddTriangle(kRed, 0xFF);
    TTriangleIntersect hit;
    EXPECT_TRUE(v.FindNearestTriangle(120, 40, hit));
    EXPECT_EQ(hit.Mesh, m);
    EXPECT_EQ(hit.Index, 0);
    // Pixel (120, 40) is hit at its centre: x = (120.5 - 100) / 100 = 0.205 and y = (50 - 40.5) /
    // 100 = 0.095.
    ExpectVec(hit.Intercept, {0.2 + 0.005, 0.1 - 0.005, 0}, 1e-9);
    EXPECT_FALSE(v.FindNearestTriangle(120, 60, hit));

    TGLMesh* twin = v.BaseFrame.MeshList.Add();
    twin->AddTriangle(kRed, 0xFF);
    // At z = 1 the twin is nearer, at depth 9 against 10. Both triangles count in HitCount.
    twin->Position = {0, 0, 1};
    ASSERT_TRUE(v.FindNearestTriangle(120, 40, hit));
    EXPECT_EQ(hit.Mesh, twin);
    EXPECT_EQ(hit.HitCount, 2);
    EXPECT_NEAR(hit.Depth, 9, 1e-9);

    // A disabled mesh is skipped. FHitTestEnabled off on the mesh or on the base frame excludes it
    // as well.
    twin->FEnabled = false;
    ASSERT_TRUE(v.FindNearestTriangle(120, 40, hit));
    EXPECT_EQ(hit.Mesh, m);
    m->FHitTestEnabled = false;
    EXPECT_FALSE(v.FindNearestTriangle(120, 40, hit));
    m->FHitTestEnabled = true;
    v.BaseFrame.FHitTestEnabled = false;
    EXPECT_FALSE(v.FindNearestTriangle(120, 40, hit));
}

TEST(Object, AssignMakesIndependentCopies)
{
    TGLBaseFrame base;
    TGLFrame* a = base.FrameList.Add();
    TGLMesh* am = a->MeshList.Add();
    am->AddTriangle(kRed, 0x10);
    am->LightShininess = 42;
    am->Texture.SetImage(1, 1, {1, 2, 3, 4});
    am->Animator.Keys.push_back({{1, 2, 3}, {4, 5, 6}});
    a->Position = {1, 2, 3};
    a->LineList.Add()->AddLine({{0, 0, 0}, {1, 1, 1}}, 0x20, 3);

    TGLFrame* b = base.FrameList.Add();
    // Assign makes deep copies: new child objects parented to b, with the same names and data.
    b->Assign(*a);
    ASSERT_EQ(b->MeshList.Count(), 1);
    ASSERT_EQ(b->LineList.Count(), 1);
    TGLMesh* bm = b->MeshList[0];
    EXPECT_NE(bm, am);
    EXPECT_EQ(bm->FParentObject, b);
    EXPECT_EQ(bm->FName, am->FName);
    EXPECT_EQ(bm->LightShininess, 42);
    EXPECT_EQ(bm->Texture.FByteArray, am->Texture.FByteArray);
    EXPECT_EQ(bm->Animator.Keys, am->Animator.Keys);
    EXPECT_EQ(b->LineList[0]->Properties[0].Width, 3);
    ExpectVec(b->Position, {1, 2, 3});
    // Changing the source afterwards leaves the copy unchanged.
    am->AddTriangle(kRed, 0x10);
    EXPECT_EQ(bm->TriangleCount(), 1);

    a->Assign(*a); // itself: nothing
    EXPECT_EQ(a->MeshList.Count(), 1);

    // A frame copied from its descendant and into its descendant.
    TGLFrame* inner = a->FrameList.Add();
    inner->MeshList.Add()->AddTriangle(kRed, 0x30);
    // Copying from a descendant takes inner's contents before a's own children are cleared, so a
    // ends with inner's mesh and no frames.
    a->Assign(*inner);
    EXPECT_EQ(a->MeshList.Count(), 1);
    EXPECT_EQ(a->FrameList.Count(), 0);
    EXPECT_EQ(a->MeshList[0]->GetColor(), 0x30u);
    TGLFrame* child = a->FrameList.Add();
    // Copying into a descendant copies a as it was, with child still empty, so the copy does not
    // recurse.
    child->Assign(*a);
    EXPECT_EQ(child->MeshList.Count(), 1);
    ASSERT_EQ(child->FrameList.Count(), 1); // the child as it was, empty
    EXPECT_EQ(child->FrameList[0]->MeshList.Count(), 0);
}

TEST(Handles, TombstonesForFreedObjects)
{
    TGLBaseFrame base;
    TGLObjectTable table;
    TGLFrame* f = base.FrameList.Add();
    TGLMesh* inner = f->MeshList.Add();
    TGLMesh* other = base.MeshList.Add();
    // Handles are consecutive indices from 0.
    EXPECT_EQ(table.Add(f), 0);
    EXPECT_EQ(table.Add(inner), 1);
    EXPECT_EQ(table.Add(other), 2);
    // Deleting the frame: its own entry goes, its child's becomes a tombstone.
    table.RemoveAt(table.Find(f));
    base.FrameList.Remove(f);
    EXPECT_EQ(table.Count(), 2);
    EXPECT_THROW(table.Get(0), Scene3DError);
    EXPECT_EQ(table.Get(1), other);
    EXPECT_EQ(table.Find(other), 1);
    try {
        // An index past the end throws the same error.
        table.Get(5);
        FAIL();
    } catch (const Scene3DError& e) {
        EXPECT_STREQ(e.what(), "Invalid Handle.");
    }
    table.Clear();
    // Clear drops every handle the table held on its objects.
    EXPECT_EQ(other->FHandleCount, 0);
}

TEST(Texture, ManualCoordinates)
{
    TGLObjectTexture t;
    t.FScale = {2, 3};
    t.FOffset = {0.5, 0.25};
    const std::vector<T3DVector> quad{{1, 2, 0}, {-1, 0, 5}, {0, 0, 1}};
    // Position * scale - offset gives (1 * 2 - 0.5, 2 * 3 - 0.25) = (1.5, 5.75).
    auto uv = SetupTextureVertices(t, quad);
    EXPECT_NEAR(uv[0].X, 1.5, 1e-12);
    EXPECT_NEAR(uv[0].Y, 5.75, 1e-12);

    // A triangle across the -X axis crosses the seam: its upper corners move
    // from near +0.5 to near -0.5 so that the triangle does not span the texture.
    const std::vector<T3DVector> seam{{-1, 0.1, 0}, {-1, -0.1, 0}, {-1, 0.1, 1}};
    const std::vector<T3DVector> plain{{1, 0.1, 0}, {1, -0.1, 0}, {1, 0.1, 1}};
    t.FScale = {1, 1};
    t.FOffset = {0, 0};
    for (TManualTextureMap mode : {mmCylindrical, mmSpherical}) {
        t.FManualTextureMap = mode;
        uv = SetupTextureVertices(t, seam);
        // Corners at atan2(0.1, -1) give u of about 0.484 and are moved down by 1 to about -0.516.
        // The corner at atan2(-0.1, -1), about -0.484, stays. The +X triangle is not shifted.
        EXPECT_NEAR(uv[0].X, std::atan2(0.1, -1) / (2 * M_PI) - 1, 1e-12) << mode;
        EXPECT_NEAR(uv[1].X, std::atan2(-0.1, -1) / (2 * M_PI), 1e-12);
        uv = SetupTextureVertices(t, plain);
        EXPECT_NEAR(uv[0].X, std::atan2(0.1, 1) / (2 * M_PI), 1e-12);
    }
    t.FManualTextureMap = mmCylindrical;
    // In cylindrical mode, v follows z here: the corner at z = 1 gets v = 1.
    EXPECT_NEAR(SetupTextureVertices(t, seam)[2].Y, 1, 1e-12);
    t.FManualTextureMap = mmToroidal;
    uv = SetupTextureVertices(t, seam);
    // Toroidal mode adds pi before dividing, so the seam corner at about 0.016 stays. The corner
    // at about 0.984 is moved down by 1.
    EXPECT_NEAR(uv[1].X, (std::atan2(-0.1, -1) + M_PI) / (2 * M_PI), 1e-12); // 0.016: stays
    EXPECT_NEAR(uv[0].X, (std::atan2(0.1, -1) + M_PI) / (2 * M_PI) - 1, 1e-12);
}

TEST(Lines, AddLineAndColours)
{
    TGLLines l;
    l.AddLine({{1, 1, 1}, {2, -1, 0}}, 0xAA, 3);
    EXPECT_EQ(l.Properties[0], (TLineProperty{3, false, 0, 1}));
    ExpectVec(l.FExtentMin, {1, -1, 0});
    ExpectVec(l.FExtentMax, {2, 1, 1});
    // A zero-length line with the default width is accepted and widens the extents to include the
    // origin.
    l.AddLine({{0, 0, 0}, {0, 0, 0}}, 0xBB);
    // SetColor recolours every line.
    l.SetColor(0xCC);
    EXPECT_EQ(l.LineColor, (std::vector<TGLColor>{0xCC, 0xCC}));
    ExpectVec(l.FExtentMin, {0, -1, 0});
}
