#pragma once
// The viewer's state without a toolkit: base frame, camera, lights, ambient
// light, background colour and bitmap, culling, wire-frame light, fog and the
// frame rate. The renderer (scene3d/gl/) draws it; hosts feed it size and mouse.
#include "console/PixelBuffer.h"
#include "scene3d/Scene.h"

#include <array>
#include <functional>

namespace atov::scene3d {

using TRGBA = std::array<float, 4>;

enum TLightType { ltPoint, ltSpot, ltDirectional };

struct TGLLightSource {
    bool FEnabled = false;
    TRGBA Ambient{0, 0, 0, 1}, Diffuse{1, 1, 1, 1}, Specular{1, 1, 1, 1};
    double SpotCutoff = 15;
    std::array<double, 4> Position{8, 8, 16, 1};
    std::array<double, 3> SpotDirection{0, 0, -1};
    std::array<double, 4> DirectionalDir{0, 0, 1, 0};
    int LightNumber = 0;
    TLightType LightType = ltPoint;
    double ConstantAttenuation = 1, LinearAttenuation = 0, QuadraticAttenuation = 0;
    void ResetParams();
};

struct TGLCamera {
    T3DVector CameraPos{0, 0, 10};
    T3DVector CameraTarget{0, 0, 0};
    T3DVector CameraOrientation{0, 1, 0};
    void Reset() { *this = {}; }
    TMatrix4 ViewMatrix() const { return TMatrix4::LookAt(CameraPos, CameraTarget, CameraOrientation); }
};

// A bitmap drawn behind the scene at a raster position, pixel-zoomed.
struct TGLBackTexture {
    TGLBaseBitmap Bitmap; // Bitmap.FEnabled: drawn or not
    T3DVector Position;
    T2DVector Zoom{1, 1};
};

enum TSceneType { stSoccerBall, stTorus };

class TGLViewer {
public:
    TGLViewer();

    bool FDefaultScene = false;
    TGLColor FScreenColor = 0x000000;
    bool FEnabled = true;
    bool FBackCulling = true;
    TRGBA FWireLighting{1, 1, 1, 1};
    bool FWireFrameLight = false;
    TSceneType FSceneType = stSoccerBall;
    double FScaleFactor = 1;
    bool FAntialias = false;
    TGLBaseFrame BaseFrame;
    // The program's handles to the objects of this scene. Declared after the
    // base frame, so it is destroyed first and the objects never reach back.
    TGLObjectTable Objects;
    double FrameTime = 0;
    double FramesPerSec = 0;
    std::array<TGLLightSource, 8> Lights;
    TRGBA GlobalAmbientLight{0.1f, 0.1f, 0.1f, 0.1f};
    TGLBackTexture BackTexture;
    TGLCamera Camera;
    TGLFog Fog;
    // Unscaled bounds in console pixels, and the drawing area in device pixels.
    int BaseLeft = 0, BaseTop = 0, BaseWidth = 0, BaseHeight = 0;
    int PixelWidth = 0, PixelHeight = 0;

    // Camera to defaults, base frame emptied and its transforms reset, light
    // parameters reset (only light 0 on), background colour black.
    void Reset();
    void ResetLights();
    // Demonstration objects, added to the base frame when FDefaultScene is on.
    void BuildDefaultScene();
    // Create-time objects: one empty string, mesh, fast mesh and line set.
    void AddBaseObjects();

    void SetPixelSize(int w, int h);
    // The console's zoom: the picture is drawn FScaleFactor times as large,
    // so sizes in scene units follow the unzoomed drawing area.
    double Zoom() const { return FScaleFactor > 0 ? FScaleFactor : 1; }
    double RealWidth() const { return PixelWidth / Zoom() / 100.0; }
    double RealHeight() const { return PixelHeight / Zoom() / 100.0; }
    TMatrix4 ViewMatrix() const { return Camera.ViewMatrix(); }
    // Matrices of every object for the current camera.
    void UpdateMatrices() { BaseFrame.UpdateMatrices(ViewMatrix()); }
    // Record a drawn frame's duration; the rate is capped at 1,000,000 frames a second.
    void SetFrameTime(double seconds);

    // Base-frame steering (pixels of the drawing area; steered as the
    // unzoomed picture, so a drag follows the picture at any zoom).
    void MouseDown(int x, int y);
    void MouseMove(unsigned shift, int x, int y);
    void MouseUp();
    bool FindNearestTriangle(int x, int y, TTriangleIntersect& best);

    // ---- what programs do with the viewer (no GL needed) ----
    // Shown on the console and placed at Left, Top (console pixels x zoom).
    bool FVisible = false;
    int Left = 0, Top = 0, Width = 1, Height = 1;
    // The host moves, shows or hides its window / draws again.
    std::function<void()> OnPlacementChange;
    std::function<void()> OnRepaint;
    // The host's picture of the drawing area as shown, brought to width x
    // height pixels; empty when it has none.
    std::function<PixelBuffer(int width, int height)> OnSnapshot;

    // Run start: Reset, background bitmap cleared, hidden and disabled, no handles.
    void Intialize3DGraphics();
    // Console reset: hidden, at (0, 0), 1 x 1.
    void ResetGLViewer();
    void Enable3DViewer(bool enable);
    // Unscaled bounds (console pixels); placed at them times the zoom.
    void Set3DWindow(int left, int top, int width, int height);
    void SetScaleFactor(double f);
    void Repaint();
    // Ambient light from a colour's bytes: byte / 127 - 1.
    void Set3DAmbient(TGLColor c);
    // Light index (0..7; others ignored): on/off, type, direction and position.
    void Set3DLights(int index, bool enable, int mode, double x, double y, double z);
    // Fit the scene (handle -2: index 0 by camera, 1 by distance, 2 by scaling)
    // or one object (index 0 by distance, 1 by scaling) into the drawing area.
    void FitTo3DWindow(TGLObject* object, int index);
    // Hit test at console pixel (x, y) of the viewer (scaled by the zoom).
    bool Test3DHit(int x, int y, TGLMesh*& mesh, int& triangle);
    // Draw the host's picture of a shown viewer into `screen` (the console's
    // own pixels) at its unzoomed bounds, as the user sees it. True when
    // nothing needed drawing or it was drawn; false when the host had no picture.
    bool DrawSnapshotInto(PixelBuffer& screen) const;
};

// A truncated icosahedron of size 1 and an 11 x 11 torus.
void BuildSoccerBall(TGLMesh& mesh, TGLColor color);
void BuildTorus(TGLMesh& mesh, TGLColor color, int rings = 11, int sides = 11);

} // namespace atov::scene3d
