#pragma once
// The 3D intrinsics (150 to 195, and 170 RGBToColor): programs build and steer
// the scene of the console's viewer by handles. None of them needs a GL
// context; hosts that show the viewer draw it on their own.
//
// Each machine has its own viewer, scene, handle table, mouse steering and
// host sources (its Scene3D part, Scene3DState), created on first use.
#include "console/PixelBuffer.h"
#include "runtime/Machine.h"
#include "scene3d/Viewer.h"

#include <functional>
#include <string>

namespace atov::scene3d {

// Binds intrinsics 150..195 and hooks the viewer's start into every run
// (Intialize3DGraphics). Call once, after InstallIntrinsicHooks().
void Register3DIntrinsics();

// Mouse steering asked for by the program (Mouse3DControl).
struct TMouse3DState {
    bool Mouse3DCntrl = false, GLAutoUpdate = false, GLAutoAnimate = false;
};

// Where bitmaps come from instead of the console's bitmap manager (handle -1
// the screen); false when the handle names none.
using TBitmapSource = std::function<bool(int handle, PixelBuffer& out)>;
void SetBitmapSource(Machine& M, TBitmapSource source);
// The font Set3DText copies instead of the screen bitmap's current one.
struct TScreenFont {
    std::string Name = "Arial";
    int Size = 16;
    unsigned Style = 1; // fsBold
    unsigned Color = 0xFF0000;
    int Charset = 1;
};
using TFontSource = std::function<TScreenFont()>;
void SetFontSource(Machine& M, TFontSource source);

// Progress of Load3DFile / Save3DFile: a caption ("Loading: NAME",
// "Initializing", "Done") and a percentage; the IDE shows a progress dialog.
using TProgressSink = std::function<void(const std::string& caption, int percent)>;
void SetProgressSink(Machine& M, TProgressSink sink);

// The machine's 3D part.
struct Scene3DState : MachinePart {
    TGLViewer Viewer; // the console's viewer, the one the program steers
    TMouse3DState Mouse;
    TBitmapSource Bitmaps;
    TFontSource Fonts;
    TProgressSink Progress;
};
Scene3DState& SceneOf(Machine& M);
TGLViewer& ConsoleViewer(Machine& M);
TMouse3DState& Mouse3D(Machine& M);

// Blend settings from Set3DObjectAlpha's Flags (exposed for tests).
void ApplyBlendFlags(TGLRenderer& r, std::uint32_t flags);

} // namespace atov::scene3d
