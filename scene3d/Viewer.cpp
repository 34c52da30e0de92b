/*
 * Holds the viewer's operations that need no GL: resetting camera, lights and base frame, placing
 * the drawing area at a zoom, passing mouse input and hit tests to the base frame, fitting the
 * scene into view, and building the demonstration meshes. Set3DWindow stores unscaled bounds and
 * SetScaleFactor derives Left, Top, Width, Height and the pixel size from them. The host learns of
 * placement and repaint needs through OnPlacementChange and OnRepaint, and each call site checks
 * that the callback is set before calling it.
 */
#include "scene3d/Viewer.h"

#include <algorithm>
#include <cmath>

namespace atov::scene3d {

void TGLLightSource::ResetParams()
{
    // The light's number is kept across the reset to defaults, and only light 0 comes on, so every
    // reset leaves exactly one point light at (8, 8, 16).
    const int n = LightNumber;
    *this = {};
    LightNumber = n;
    FEnabled = n == 0;
}

TGLViewer::TGLViewer()
{
    // The numbers must be set before ResetLights, because ResetParams keeps each light's number
    // and turns on only number 0.
    for (int i = 0; i < 8; ++i)
        Lights[static_cast<std::size_t>(i)].LightNumber = i;
    ResetLights();
}

void TGLViewer::ResetLights()
{
    for (TGLLightSource& l : Lights)
        l.ResetParams();
}

void TGLViewer::Reset()
{
    Camera.Reset();
    BaseFrame.Clear();
    ResetLights();
    BaseFrame.ResetTransforms();
    FScreenColor = 0x000000;
}

void TGLViewer::AddBaseObjects()
{
    BaseFrame.StringList3D.Add()->FName = "BaseString";
    BaseFrame.MeshList.Add()->FName = "BaseMesh";
    BaseFrame.FastMeshList.Add()->FName = "BaseFastMesh";
    BaseFrame.LineList.Add()->FName = "BaseLines";
}

void TGLViewer::BuildDefaultScene()
{
    // Nothing is added unless FDefaultScene is set. The mesh is added to MeshList first and then
    // filled in place.
    if (!FDefaultScene)
        return;
    TGLMesh* m = BaseFrame.MeshList.Add();
    if (FSceneType == stSoccerBall) {
        m->FName = "SoccerBall";
        BuildSoccerBall(*m, 0xFFFFFF);
    } else {
        m->FName = "Torus";
        BuildTorus(*m, 0xFFFFFF);
    }
    m->SetAllNormals(true, 89);
}

void TGLViewer::SetPixelSize(int w, int h)
{
    // Negative sizes clamp to 0, which FitTo3DWindow rejects with an error.
    PixelWidth = std::max(0, w);
    PixelHeight = std::max(0, h);
}

void TGLViewer::SetFrameTime(double seconds)
{
    // A zero or negative duration becomes one microsecond, so the division never divides by zero:
    // 0 gives FrameTime 1e-6 and 1,000,000 frames a second.
    FrameTime = std::max(seconds, 1e-6);
    FramesPerSec = 1 / FrameTime;
}

namespace {
// Maps a device pixel back to the unzoomed picture, rounding to the nearest pixel: at zoom 2,
// pixel 101 gives 50.5, which rounds to 51.
int Unzoom(int v, double zoom) { return static_cast<int>(std::lround(v / zoom)); }
} // namespace

void TGLViewer::MouseDown(int x, int y)
{
    // The matrices are refreshed first, so the base frame steers with the current camera.
    UpdateMatrices();
    BaseFrame.HandleMouseDown(Unzoom(x, Zoom()), Unzoom(y, Zoom()));
}

void TGLViewer::MouseMove(unsigned shift, int x, int y)
{
    UpdateMatrices();
    BaseFrame.HandleMouseMove(shift, Unzoom(x, Zoom()), Unzoom(y, Zoom()));
}

void TGLViewer::MouseUp() { BaseFrame.HandleMouseUp(); }

bool TGLViewer::FindNearestTriangle(int x, int y, TTriangleIntersect& best)
{
    return BaseFrame.FindNearestTriangle(x, y, PixelWidth, PixelHeight, ViewMatrix(), best, Zoom());
}

void TGLViewer::Intialize3DGraphics()
{
    Reset();
    BackTexture.Bitmap.ClearImage();
    BackTexture.Bitmap.FEnabled = false;
    FVisible = false;
    FEnabled = false;
    Objects.Clear();
    if (OnPlacementChange)
        OnPlacementChange();
}

void TGLViewer::ResetGLViewer()
{
    FVisible = false;
    BaseLeft = BaseTop = 0;
    BaseWidth = BaseHeight = 1;
    Left = Top = 0;
    Width = Height = 1;
    SetPixelSize(1, 1);
    if (OnPlacementChange)
        OnPlacementChange();
}

void TGLViewer::Enable3DViewer(bool enable)
{
    FVisible = enable;
    FEnabled = enable;
    if (OnPlacementChange)
        OnPlacementChange();
    if (enable)
        Repaint();
}

void TGLViewer::Set3DWindow(int left, int top, int width, int height)
{
    BaseLeft = left;
    BaseTop = top;
    BaseWidth = std::max(0, width);
    BaseHeight = std::max(0, height);
    const double f = FScaleFactor;
    // Setting FScaleFactor to -1 defeats SetScaleFactor's equality check, so a move at an
    // unchanged zoom is still placed again.
    FScaleFactor = -1; // place again
    SetScaleFactor(f);
}

void TGLViewer::SetScaleFactor(double f)
{
    // An equal factor changes nothing and sends no placement callback.
    if (f == FScaleFactor)
        return;
    FScaleFactor = f;
    // Each bound is scaled and rounded: BaseLeft 10 at 1.5 gives 15, and BaseWidth 101 gives
    // 151.5, which rounds to 152.
    Left = static_cast<int>(std::lround(BaseLeft * f));
    Top = static_cast<int>(std::lround(BaseTop * f));
    Width = static_cast<int>(std::lround(BaseWidth * f));
    Height = static_cast<int>(std::lround(BaseHeight * f));
    SetPixelSize(Width, Height);
    if (OnPlacementChange)
        OnPlacementChange();
}

void TGLViewer::Repaint()
{
    if (OnRepaint)
        OnRepaint();
}

void TGLViewer::Set3DAmbient(TGLColor c)
{
    // Each byte maps through byte / 127 - 1: 0 gives -1, 127 gives 0 and 254 gives 1. Alpha is
    // always 1.
    GlobalAmbientLight = {static_cast<float>((c & 255u) / 127.0 - 1), static_cast<float>(((c >> 8) & 255u) / 127.0 - 1),
                          static_cast<float>(((c >> 16) & 255u) / 127.0 - 1), 1.0f};
}

void TGLViewer::Set3DLights(int index, bool enable, int mode, double x, double y, double z)
{
    // An index outside 0..7 returns without any change or repaint.
    if (index < 0 || index > 7)
        return;
    TGLLightSource& l = Lights[static_cast<std::size_t>(index)];
    l.FEnabled = enable;
    // A mode outside the light types leaves the type as it was. The x, y, z values are written as
    // spot direction, direction (w 0) and position (w 1) whatever the type, so a later type change
    // keeps them.
    if (mode >= ltPoint && mode <= ltDirectional)
        l.LightType = static_cast<TLightType>(mode);
    l.SpotDirection = {x, y, z};
    l.DirectionalDir = {x, y, z, 0};
    l.Position = {x, y, z, 1};
    Repaint();
}

void TGLViewer::FitTo3DWindow(TGLObject* object, int index)
{
    if (PixelWidth <= 0 || PixelHeight <= 0)
        throw Scene3DError("Cannot fit/scale. Window Size = 0.");
    // The width in scene units is PixelWidth / zoom / 100: 800 pixels at zoom 1 give 8.
    const double w = RealWidth();
    TBox box;
    bool any = false;
    if (object) {
        box.Add(object->GetExtentMin());
        box.Add(object->GetExtentMax());
        any = true;
    } else {
        // For the whole scene the origin is always in the box. Only enabled objects that are
        // neither frames nor otOther count.
        box.Add({0, 0, 0});
        for (TGLObject* o : BaseFrame.MasterList())
            if (o->FEnabled && o->ObjType() != otFrame && o->ObjType() != otOther) {
                box.Add(o->GetExtentMin());
                box.Add(o->GetExtentMax());
                any = true;
            }
    }
    // s is the box's diagonal. With nothing counted, or a zero or non-finite diagonal, the call
    // returns without a repaint.
    const double s = Length(box.Max - box.Min);
    if (!any || !(s > 0) || !std::isfinite(s))
        return; // nothing to fit
    if (!object) {
        switch (index) {
        case 0:
            Camera.Reset();
            // The camera moves back by s / w * 10: a diagonal of 4 in a width of 8 puts the camera
            // at Z 5.
            Camera.CameraPos.Z = s / w * 10;
            break;
        case 1:
            for (TGLObject* o : BaseFrame.MasterList()) {
                o->ResetTransforms();
                // Every object in the master list, enabled or not, is placed s / w * 10 in front
                // of the camera. ResetPos records that spot, so a later reset returns there.
                o->Position.Z = -(s / w * 10 - Camera.CameraPos.Z);
                o->ResetPos = o->Position;
            }
            break;
        case 2:
            for (TGLObject* o : BaseFrame.MasterList())
                if (o->FEnabled) {
                    o->ResetTransforms();
                    // Only enabled objects are scaled, by w / s * sqrt 2: w 8 and s 4 give about
                    // 2.83.
                    o->SetScale(w / s * 1.41421356237);
                }
            break;
        default:
            return;
        }
    } else {
        switch (index) {
        case 0:
            // A single object is moved to Z -(s / w * 10), whatever the camera's position.
            object->Position.Z = -(s / w * 10);
            object->ResetPos = object->Position;
            break;
        case 1: object->SetScale(w / s * 1.414); break;
        default: return;
        }
    }
    Repaint();
}

bool TGLViewer::Test3DHit(int x, int y, TGLMesh*& mesh, int& triangle)
{
    TTriangleIntersect hit;
    // Console pixels are multiplied by FScaleFactor to get device pixels: (10, 20) at 1.5 becomes
    // (15, 30). On a miss, mesh is null and triangle is -1.
    const bool ok = FindNearestTriangle(static_cast<int>(std::lround(x * FScaleFactor)),
                                        static_cast<int>(std::lround(y * FScaleFactor)), hit);
    mesh = ok ? hit.Mesh : nullptr;
    triangle = ok ? hit.Index : -1;
    return ok;
}

bool TGLViewer::DrawSnapshotInto(PixelBuffer& screen) const
{
    // A hidden viewer, or one with empty bounds, counts as drawn.
    if (!FVisible || BaseWidth <= 0 || BaseHeight <= 0)
        return true;
    const PixelBuffer shot = OnSnapshot ? OnSnapshot(BaseWidth, BaseHeight) : PixelBuffer();
    if (shot.empty())
        return false;
    // The copy is clipped to the smaller of the picture and the bounds, and every pixel is made
    // opaque.
    const int w = std::min(shot.width(), BaseWidth), h = std::min(shot.height(), BaseHeight);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            screen.setPixel(BaseLeft + x, BaseTop + y, shot.pixel(x, y) | 0xFF000000u);
    return true;
}

namespace {
// Add the convex planar polygon pts (any order) as a fan facing away from the origin.
void AddFace(TGLMesh& mesh, std::vector<T3DVector> pts, TGLColor color)
{
    // c is the centroid. Its direction serves as the outward normal, so the face must not pass
    // through the origin.
    T3DVector c;
    for (const T3DVector& p : pts)
        c += p;
    c = c / static_cast<double>(pts.size());
    const T3DVector n = Normalize(c);
    const T3DVector u = Normalize(pts[0] - c);
    const T3DVector v = Cross(n, u);
    // The corners are sorted by angle around the centroid in the face's u, v basis, which orders
    // them around the polygon in the same turning sense seen from outside.
    std::sort(pts.begin(), pts.end(), [&](T3DVector a, T3DVector b) {
        return std::atan2(Dot(a - c, v), Dot(a - c, u)) < std::atan2(Dot(b - c, v), Dot(b - c, u));
    });
    // A fan from corner 0 turns n corners into n - 2 triangles: 3 for a pentagon, 4 for a hexagon.
    for (std::size_t i = 1; i + 1 < pts.size(); ++i)
        mesh.AddTriangle({pts[0], pts[i], pts[i + 1]}, color);
}
} // namespace

void BuildSoccerBall(TGLMesh& mesh, TGLColor color)
{
    // Cut each corner of an icosahedron at a third of its edges.
    const double phi = (1 + std::sqrt(5.0)) / 2;
    std::vector<T3DVector> ico;
    for (double a : {-1.0, 1.0})
        for (double b : {-phi, phi}) {
            // The cyclic permutations of (0, +-1, +-phi) give the 12 icosahedron corners, with
            // edge length 2.
            ico.push_back({0, a, b});
            ico.push_back({a, b, 0});
            ico.push_back({b, 0, a});
        }
    const double edge = 2;
    auto isEdge = [&](std::size_t i, std::size_t j) { return std::abs(Length(ico[i] - ico[j]) - edge) < 1e-9; };
    // By symmetry every cut point lies at the same distance from the origin, so scaling by this
    // one distance puts all of them on the unit sphere.
    const double scale = 1 / Length(ico[0] + (ico[1] - ico[0]) / 3.0); // unit circumradius
    auto cut = [&](std::size_t i, std::size_t j) { return (ico[i] + (ico[j] - ico[i]) / 3.0) * scale; };
    // Each icosahedron corner has 5 neighbours, so this loop yields 12 pentagons, made from the
    // cut points around that corner.
    for (std::size_t i = 0; i < ico.size(); ++i) {
        std::vector<T3DVector> pent;
        for (std::size_t j = 0; j < ico.size(); ++j)
            if (j != i && isEdge(i, j))
                pent.push_back(cut(i, j));
        AddFace(mesh, pent, color);
    }
    for (std::size_t i = 0; i < ico.size(); ++i)
        for (std::size_t j = i + 1; j < ico.size(); ++j)
            for (std::size_t k = j + 1; k < ico.size(); ++k)
                if (isEdge(i, j) && isEdge(j, k) && isEdge(i, k))
                    AddFace(mesh, {cut(i, j), cut(j, i), cut(j, k), cut(k, j), cut(k, i), cut(i, k)}, color);
}

void BuildTorus(TGLMesh& mesh, TGLColor color, int rings, int sides)
{
    constexpr double pi = 3.14159265358979323846;
    // A tube radius of 0.25 around a ring of 0.75 gives an outer radius of 1.
    const double big = 0.75, small = 0.25;
    auto at = [&](int i, int j) {
        const double a = 2 * pi * i / rings, b = 2 * pi * j / sides;
        const double r = big + small * std::cos(b);
        return T3DVector{r * std::cos(a), r * std::sin(a), small * std::sin(b)};
    };
    // at(rings, j) equals at(0, j) by periodicity, so the last quads close the seam. The mesh gets
    // rings * sides quads, 121 by default.
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sides; ++j)
            mesh.AddRectangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), color);
}

} // namespace atov::scene3d
