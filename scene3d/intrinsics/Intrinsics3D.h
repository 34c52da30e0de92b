#pragma once
// The 3D intrinsics (150 to 195, and 170 RGBToColor): programs build and steer
// the scene of the console's viewer by handles. None of them needs a GL
// context; hosts that show the viewer draw it on their own.
#include "console/PixelBuffer.h"
#include "scene3d/Viewer.h"

#include <functional>
#include <string>

namespace atov::scene3d {

// The console's viewer, the one programs steer.
TGLViewer& ConsoleViewer();

// Binds intrinsics 150..195 and hooks the viewer's start into every run
// (Intialize3DGraphics). Call once, after InstallIntrinsicHooks().
void Register3DIntrinsics();

// Mouse steering asked for by the program (Mouse3DControl).
struct TMouse3DState {
    bool Mouse3DCntrl = false, GLAutoUpdate = false, GLAutoAnimate = false;
};
TMouse3DState& Mouse3D();

// Where bitmaps come from instead of the console's bitmap manager (handle -1
// the screen); false when the handle names none.
using TBitmapSource = std::function<bool(int handle, PixelBuffer& out)>;
void SetBitmapSource(TBitmapSource source);
// The font Set3DText copies instead of the screen bitmap's current one.
struct TScreenFont {
    std::string Name = "Arial";
    int Size = 16;
    unsigned Style = 1; // fsBold
    unsigned Color = 0xFF0000;
    int Charset = 1;
};
using TFontSource = std::function<TScreenFont()>;
void SetFontSource(TFontSource source);

// Progress of Load3DFile / Save3DFile: a caption ("Loading: NAME",
// "Initializing", "Done") and a percentage; the IDE shows a progress dialog.
using TProgressSink = std::function<void(const std::string& caption, int percent)>;
void SetProgressSink(TProgressSink sink);

// Blend settings from Set3DObjectAlpha's Flags (exposed for tests).
void ApplyBlendFlags(TGLRenderer& r, std::uint32_t flags);

} // namespace atov::scene3d
