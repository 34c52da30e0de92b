#pragma once
// Draws a TGLViewer's scene with fixed-function OpenGL 1.x and GLU into the
// current context. The caller makes the context current and owns the
// GLResources of that context.
#include "scene3d/Viewer.h"
#include "scene3d/gl/GLResources.h"

namespace atov::scene3d {

struct TRenderTarget {
    int DeviceWidth = 0, DeviceHeight = 0;   // viewport in device pixels
    int LogicalWidth = 0, LogicalHeight = 0; // projection from logical pixels
};

// One frame: viewport, projection, clear, state, lights, background, camera,
// the base frame. A target 0 pixels wide or high draws nothing. Records the
// frame time and the frame rate in the viewer.
void RenderAll(TGLViewer& viewer, GLResources& resources, const TRenderTarget& target);

// Extent of a 3D string's text in its own coordinates as last drawn (the
// font must have been built by a frame in this context); false when unknown.
bool StringExtents(const GLResources& resources, const class TGL3DString& s, T3DVector& mn, T3DVector& mx);

} // namespace atov::scene3d
